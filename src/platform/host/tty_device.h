// Finding and taking the serial device of COM1 or COM2: the path the environment names, the
// checks before it is used (a character device, a tty, not the system console, not the
// console's own terminal, not the pseudo-terminal multiplexer), its exclusive use (flock and
// TIOCEXCL), and giving it back with the modes it was found in.
#pragma once

#include <termios.h>

#include <atomic>
#include <string>
#include <string_view>

namespace host {

// The device path of COM1 or COM2: the one the command line named, else $QUILLMAR_COM1 or
// $QUILLMAR_COM2 as the environment names it now, by default /dev/ttyS0 and /dev/ttyS1.
std::string ComDevicePath(int com);
// The path the command line names for COM1 or COM2 (empty: none, the environment's holds).
void NameComDevice(int com, std::string_view path);

// The device's modes as it was taken, put back when it is given back. `saved` is atomic so that
// a signal handler gives them back at most once.
struct FoundModes {
  termios modes{};
  std::atomic<bool> saved{false};
};

// Opens a tty for exclusive use (non-blocking, not as a controlling terminal) and keeps its
// modes in `found`, or returns -1. The path is looked at before it is opened, so that nothing
// but a character device that passes the checks is ever opened.
int OpenExclusive(const std::string& path, FoundModes& found);

// Puts the device's modes back, ends the exclusive use, frees the lock and closes the device.
void GiveBack(int fd, FoundModes& found);
// The same from a signal handler (async-signal-safe; the lock goes with the close).
void GiveBackFromSignal(int fd, FoundModes& found);

}  // namespace host
