// The serial BIOS line set-up on a tty: raw termios (no echo, no translation, no flow control
// of the tty's own, CLOCAL and CREAD) with the baud rate, parity, data and stop bits of the line
// parameter byte, and low-latency mode where the driver offers it.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace host {

// Sets the line of the tty `fd` up and drops what it received before. Returns the line
// settings as read back (a pseudo-terminal keeps 8 data bits without parity), or nothing when
// the device has no line settings to give.
std::optional<termios> SetUpLine(int fd, uint8_t parameters);

}  // namespace host
