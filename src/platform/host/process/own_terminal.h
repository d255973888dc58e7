// The terminal the console itself runs in, whatever path names it: standard input, output or
// error, or the controlling terminal (/dev/tty included). The serial port never takes it.
#pragma once

#include <sys/types.h>

namespace host {

bool IsOwnTerminal(dev_t device);

}  // namespace host
