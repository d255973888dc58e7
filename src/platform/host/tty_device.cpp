/*
 * Picks the path of a serial port, opens it for exclusive use and later gives it back. The path
 * comes from the command line, the environment or a default, in that order. Opening records the
 * terminal modes in the caller's FoundModes, which both ways of giving back use to restore them
 * before the descriptor closes.
 */
#include "platform/host/tty_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/own_terminal.h"
#include "platform/host/system_console.h"

namespace host {

namespace {

// The multiplexer that makes a new pseudo-terminal on every open (/dev/ptmx, /dev/pts/ptmx).
bool IsPtyMultiplexer(dev_t device) { return device == makedev(5, 2); }

bool IsRefused(dev_t device) {
  return IsSystemConsole(device) || IsOwnTerminal(device) || IsPtyMultiplexer(device);
}

void PutModesBack(int fd, FoundModes& found) {
  // The exchange clears the flag before the modes are written, so a signal arriving in between
  // does not restore them twice.
  if (found.saved.exchange(false)) tcsetattr(fd, TCSANOW, &found.modes);
}

// The paths of COM1 and COM2 from the command line.
std::string namedOnCommandLine[2];

}  // namespace

void NameComDevice(int com, std::string_view path) {
  namedOnCommandLine[com == 2 ? 1 : 0] = std::string(path);
}

std::string ComDevicePath(int com) {
  const std::string& given = namedOnCommandLine[com == 2 ? 1 : 0];
  if (!given.empty()) return given;
  const char* named = std::getenv(com == 2 ? "QUILLMAR_COM2" : "QUILLMAR_COM1");
  // A variable set to nothing still wins over the default; OpenExclusive then refuses the empty
  // path.
  if (named) return named;
  return com == 2 ? "/dev/ttyS1" : "/dev/ttyS0";
}

int OpenExclusive(const std::string& path, FoundModes& found) {
  struct stat named {};
  if (path.empty() || stat(path.c_str(), &named) != 0 || !S_ISCHR(named.st_mode)) return -1;
  if (IsRefused(named.st_rdev)) return -1;
  // Without O_NONBLOCK the open could wait for carrier on a serial line.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // The path may lead to another device since the stat, so the descriptor's own device number is
  // compared.
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || opened.st_rdev != named.st_rdev || !isatty(fd) ||
      tcgetsid(fd) >= 0 ||  // it is the controlling terminal after all
      flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    close(fd);
    return -1;
  }
  found.saved = tcgetattr(fd, &found.modes) == 0;
  return fd;
}

void GiveBack(int fd, FoundModes& found) {
  PutModesBack(fd, found);
  ioctl(fd, TIOCNXCL);
  flock(fd, LOCK_UN);
  close(fd);
}

void GiveBackFromSignal(int fd, FoundModes& found) {
  PutModesBack(fd, found);
  ioctl(fd, TIOCNXCL);
  close(fd);
}

}  // namespace host
