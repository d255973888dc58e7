// The line set-up of a tty: raw termios (no echo, no translation, no flow control of the tty's
// own, CLOCAL and CREAD) with the baud rate, parity, data and stop bits asked for, and low-latency
// mode where the driver offers it; and the settings a tty's termios hold.
#pragma once

#include <termios.h>

#include <optional>

#include "capture/line_settings.h"

namespace host {

// Sets the line of the tty `fd` up and drops what it received before. Returns the termios as
// read back (a pseudo-terminal keeps 8 data bits without parity), or nothing when the device has
// no line settings to give. A baud rate the tty has no speed for is set as 9600.
std::optional<termios> SetUpLine(int fd, const capture::LineSettings& asked);

// The line settings of `line`; a baud rate of 0 when its speed is none of the standard ones.
capture::LineSettings SettingsOfTermios(const termios& line);

}  // namespace host
