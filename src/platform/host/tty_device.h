// Finding and taking the serial device of COM1 or COM2: the path the environment names, the
// checks before it is used (a character device, a tty, not the system console), its exclusive
// use (flock and TIOCEXCL), and giving it back.
#pragma once

#include <string>

namespace host {

// The device path of COM1 or COM2: $QUILLMAR_COM1 or $QUILLMAR_COM2 as the environment names
// it now, by default /dev/ttyS0 and /dev/ttyS1.
std::string ComDevicePath(int com);

// Opens a tty for exclusive use (non-blocking, not as a controlling terminal), or returns -1.
// The path is looked at before it is opened, so that nothing but a character device that is not
// the system console is ever opened.
int OpenExclusive(const std::string& path);

// Ends the exclusive use, frees the lock and closes the device.
void GiveBack(int fd);
// The same from a signal handler (async-signal-safe; the lock goes with the close).
void GiveBackFromSignal(int fd);

}  // namespace host
