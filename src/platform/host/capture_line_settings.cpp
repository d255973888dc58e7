/*
 * Builds one form of line settings from two sources: the bits of the BIOS parameter byte, and the
 * flags and speed code of a termios.
 */
#include "platform/host/capture_line_settings.h"

#include "platform/core/line_parameters.h"

namespace host {

namespace {

// The position is the baud code in the parameter byte, so the order must stay.
constexpr uint32_t kBauds[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};

// The B constants are codes rather than rates on Linux, so the number is looked up; 0 marks a
// speed not listed.
uint32_t BaudOf(speed_t speed) {
  switch (speed) {
    case B50:
      return 50;
    case B75:
      return 75;
    case B110:
      return 110;
    case B134:
      return 134;
    case B150:
      return 150;
    case B200:
      return 200;
    case B300:
      return 300;
    case B600:
      return 600;
    case B1200:
      return 1200;
    case B1800:
      return 1800;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    case B230400:
      return 230400;
    default:
      return 0;  // none the console asks for
  }
}

}  // namespace

// For example 0xE3, bits 111 00 0 11: index 7 gives 9600, then no parity, one stop bit and 5 + 3 =
// 8 data bits.
capture::LineSettings AskedLineSettings(uint8_t parameters) {
  capture::LineSettings s;
  s.baud = kBauds[parameters >> kLineBaudShift];
  s.dataBits = static_cast<uint8_t>(5 + (parameters & kLineDataBitsMask));
  const uint8_t parity = parameters & kLineParityMask;
  s.parity = parity == kLineOddParity ? 'O' : parity == kLineEvenParity ? 'E' : 'N';
  s.stopBits = (parameters & kLineTwoStopBits) ? 2 : 1;
  return s;
}

capture::LineSettings AppliedLineSettings(const termios& line) {
  capture::LineSettings s;
  s.baud = BaudOf(cfgetospeed(&line));
  switch (line.c_cflag & CSIZE) {
    case CS5:
      s.dataBits = 5;
      break;
    case CS6:
      s.dataBits = 6;
      break;
    case CS7:
      s.dataBits = 7;
      break;
    default:
      s.dataBits = 8;
      break;
  }
  // PARODD has a meaning only while PARENB is set, so PARENB is tested first.
  s.parity = !(line.c_cflag & PARENB) ? 'N' : (line.c_cflag & PARODD) ? 'O' : 'E';
  s.stopBits = (line.c_cflag & CSTOPB) ? 2 : 1;
  return s;
}

}  // namespace host
