/*
 * Sorts a character device number into pseudo-terminal slave, other tty or no tty, using text from
 * /proc and sysfs rather than the device itself. The drivers table is read once and searched for
 * up to two driver types, with the sysfs link looked at in between. A field that does not parse as
 * a number matches no device, so a malformed line is passed over.
 */
#include "platform/host/serial/tty_class.h"

#include <sys/sysmacros.h>

#include <optional>
#include <vector>

#include "platform/core/regular_file.h"
#include "platform/host/process/system_text_file.h"

namespace host {

namespace {

constexpr std::size_t kDriversBound = 64 * 1024;  // a few dozen lines on any machine

std::optional<unsigned long> Number(std::string_view text) {
  // Nine digits keep the value below 1,000,000,000, so the sum cannot overflow even a 32-bit
  // unsigned long.
  if (text.empty() || text.size() > 9) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value;
}

// The words are views into `line`, valid only as long as its text is.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

// "MINOR" or "FIRST-LAST" holds `minor`.
bool RangeHolds(std::string_view range, unsigned long minor) {
  const size_t dash = range.find('-');
  // Without a dash this takes the whole text, so "64" gives 64 to 64, while "64-111" gives 64 and
  // 111, both included.
  const auto first = Number(range.substr(0, dash));
  const auto last = dash == std::string_view::npos ? first : Number(range.substr(dash + 1));
  return first && last && *first <= minor && minor <= *last;
}

// The last part of the sysfs link `path` names: "tty" for ../../class/tty.
std::string LinkBasename(const std::string& path) {
  const std::string named = ReadSystemLink(path).value_or(std::string());
  const size_t slash = named.rfind('/');
  return slash == std::string::npos ? named : named.substr(slash + 1);
}

std::string Below(const std::string& root, const std::string& path) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

}  // namespace

bool DriversListHolds(std::string_view drivers, std::string_view type, dev_t device) {
  while (!drivers.empty()) {
    const size_t end = drivers.find('\n');
    const std::vector<std::string_view> words = Words(drivers.substr(0, end));
    // Moved on before the line is judged, so that `continue` cannot meet the same line again.
    drivers = end == std::string_view::npos ? std::string_view() : drivers.substr(end + 1);
    // name, node, major, minor range, type
    if (words.size() < 5 || words[4] != type) continue;
    const auto driverMajor = Number(words[2]);
    if (driverMajor && *driverMajor == major(device) && RangeHolds(words[3], minor(device)))
      return true;
  }
  return false;
}

TtyClass ClassifyCharDevice(dev_t device, const std::string& root) {
  const auto drivers =
      platform::ReadRegularFile(Below(root, "/proc/tty/drivers"), kDriversBound, false);
  // Asked first, so that a slave gets its own class and not the general kTty. An unreadable table
  // leaves the decision to sysfs.
  if (drivers && DriversListHolds(*drivers, "pty:slave", device)) return TtyClass::kPtySlave;
  const std::string entry = "/sys/dev/char/" + std::to_string(major(device)) + ":" +
                            std::to_string(minor(device)) + "/subsystem";
  if (LinkBasename(Below(root, entry)) == "tty") return TtyClass::kTty;
  if (drivers && DriversListHolds(*drivers, "serial", device)) return TtyClass::kTty;
  return TtyClass::kNotTty;
}

}  // namespace host
