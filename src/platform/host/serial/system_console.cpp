#include "platform/host/serial/system_console.h"

#include <sys/sysmacros.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/regular_file.h"
#include "platform/host/process/system_text_file.h"

namespace host {

namespace {

// Far more than the consoles list or an attribute file of sysfs holds; what lies past it is
// not read.
constexpr size_t kReadBound = 16384;

// The start of a small file of the system; empty when it cannot be read.
std::string ReadBounded(const std::string& path) {
  return platform::ReadRegularFile(path, kReadBound, false).value_or(std::string());
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The blank-separated words of a text.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    const size_t start = at;
    while (at < text.size() && !IsBlank(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// A decimal number at the start of `text`, consumed; nullopt when there is none or it is
// larger than a device number part can be.
std::optional<unsigned> TakeNumber(std::string_view& text) {
  constexpr unsigned kLargest = 1u << 20;  // a minor number has 20 bits, a major 12
  unsigned value = 0;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[digits] - '0');
    if (value > kLargest) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

// "major:minor", as /proc/consoles and sysfs write a device number.
std::optional<dev_t> ParseDeviceNumber(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  const auto major = TakeNumber(text);
  if (!major || text.empty() || text.front() != ':') return std::nullopt;
  text.remove_prefix(1);
  const auto minor = TakeNumber(text);
  if (!minor) return std::nullopt;
  return makedev(*major, *minor);
}

// The device number of a tty that sysfs names.
std::optional<dev_t> SysfsTtyDevice(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  return ParseDeviceNumber(ReadBounded("/sys/class/tty/" + std::string(name) + "/dev"));
}

// Every line of /proc/consoles ends with the console's device number.
bool ListedInProcConsoles(dev_t device) {
  const std::string consoles = ReadBounded("/proc/consoles");
  std::string_view rest = consoles;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t last = line.find_last_of(' ');
    const auto number =
        ParseDeviceNumber(line.substr(last == std::string_view::npos ? 0 : last + 1));
    if (number && *number == device) return true;
  }
  return false;
}

bool IsTtyNamed(std::string_view name, dev_t device) {
  const auto number = SysfsTtyDevice(name);
  return number && *number == device;
}

// The active console devices of sysfs; "tty0" there is the foreground virtual terminal.
bool ActiveConsole(dev_t device) {
  const std::string active = ReadBounded("/sys/class/tty/console/active");
  for (const std::string_view name : Words(active)) {
    if (IsTtyNamed(name, device)) return true;
    if (name != "tty0") continue;
    const std::string terminal = ReadBounded("/sys/class/tty/tty0/active");
    for (const std::string_view vt : Words(terminal)) {
      if (IsTtyNamed(vt, device)) return true;
    }
  }
  return false;
}

}  // namespace

bool IsSystemConsole(dev_t device) {
  if (device == makedev(5, 1) || device == makedev(5, 0)) return true;  // /dev/console, /dev/tty
  return ListedInProcConsoles(device) || ActiveConsole(device);
}

}  // namespace host
