// Whether a character device is a tty, told from the file system alone, so that a device that is
// not one (a watchdog, which an open arms; memory; /dev/zero) is never opened as a serial port.
// A device is a tty when its sysfs entry (/sys/dev/char/MAJOR:MINOR/subsystem) is the tty class,
// or when its numbers fall in a range that /proc/tty/drivers gives to a driver of type "serial"
// or "pty:slave" (pseudo-terminal slaves have no sysfs entry). Every path is read below `root`
// ("/" on the machine itself, a fixture tree in the tests); nothing but text files is read.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace host {

enum class TtyClass {
  kNotTty,    // refused unopened
  kTty,       // a tty of the sysfs tty class or of a serial driver
  kPtySlave,  // a pseudo-terminal slave (/dev/pts/N)
};

TtyClass ClassifyCharDevice(dev_t device, const std::string& root = "/");

// The device numbers /proc/tty/drivers gives to drivers of `type` (a line of that file:
// "pty_slave  /dev/pts  136 0-1048575 pty:slave"); pure, for the tests.
bool DriversListHolds(std::string_view drivers, std::string_view type, dev_t device);

}  // namespace host
