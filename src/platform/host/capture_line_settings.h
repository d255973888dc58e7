// The line settings as the capture names them ("9600 8N1"): those asked for, from the serial
// BIOS line parameter byte, and those the device took, from its termios as read back.
#pragma once

#include <termios.h>

#include <cstdint>

#include "capture/line_settings.h"

namespace host {

capture::LineSettings AskedLineSettings(uint8_t parameters);
capture::LineSettings AppliedLineSettings(const termios& line);

}  // namespace host
