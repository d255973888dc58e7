// Which devices are the system console: /dev/console and /dev/tty, the consoles the kernel
// lists (/proc/consoles), the active console devices of sysfs, and the foreground virtual
// terminal when the console follows it. The console's serial port never takes one of them.
#pragma once

#include <sys/types.h>

namespace host {

bool IsSystemConsole(dev_t device);

}  // namespace host
