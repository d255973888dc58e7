#include "platform/host/process/own_terminal.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/regular_file.h"
#include "platform/host/process/system_text_file.h"

namespace host {

namespace {

constexpr std::size_t kStatBound = 4096;  // /proc/self/stat is one line of a few hundred bytes

// The next blank-separated field of `text`, consumed.
std::string_view TakeField(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const size_t end = text.find(' ');
  const std::string_view field = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  return field;
}

// The controlling terminal's device number from /proc/self/stat (field 7, tty_nr), if any.
std::optional<dev_t> ControllingTerminal() {
  const auto stat = platform::ReadRegularFile("/proc/self/stat", kStatBound, false);
  if (!stat) return std::nullopt;
  const size_t end = stat->rfind(')');  // the command name may hold blanks and parentheses
  if (end == std::string::npos) return std::nullopt;
  std::string_view fields = std::string_view(*stat).substr(end + 1);
  for (int skipped = 0; skipped < 4; ++skipped) TakeField(fields);  // state, parent, group, session
  const std::string ttyField(TakeField(fields));
  if (ttyField.empty() || ttyField.size() > 12) return std::nullopt;
  char* last = nullptr;
  const long ttyNumber = std::strtol(ttyField.c_str(), &last, 10);
  if (*last != '\0' || ttyNumber == 0) return std::nullopt;
  const auto number = static_cast<unsigned long>(ttyNumber);
  return makedev((number >> 8) & 0xFFF, (number & 0xFF) | ((number >> 12) & 0xFFF00));
}

}  // namespace

bool IsOwnTerminal(dev_t device) {
  // /dev/tty is the controlling terminal of whoever opens it, whatever that terminal is.
  if (device == makedev(5, 0)) return true;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device && isatty(fd))
      return true;
  }
  const auto controlling = ControllingTerminal();
  return controlling && *controlling == device;
}

}  // namespace host
