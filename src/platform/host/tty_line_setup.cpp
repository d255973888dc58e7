#include "platform/host/tty_line_setup.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include "platform/core/line_parameters.h"

namespace host {

namespace {

// The tty settings for the baud rate codes and data bits of the line parameter byte.
constexpr speed_t kSpeeds[8] = {B110, B150, B300, B600, B1200, B2400, B4800, B9600};
constexpr tcflag_t kDataBits[4] = {CS5, CS6, CS7, CS8};

void SetLowLatency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;  // ENOTTY, EINVAL: not offered
  serial.flags |= ASYNC_LOW_LATENCY;
  ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace

std::optional<termios> SetUpLine(int fd, uint8_t parameters) {
  termios line{};
  if (tcgetattr(fd, &line) != 0) return std::nullopt;
  cfmakeraw(&line);
  line.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CSTOPB);
  line.c_cflag |= CLOCAL | CREAD | kDataBits[parameters & kLineDataBitsMask];
  line.c_iflag &= ~(IXON | IXOFF | IXANY);
  const uint8_t parity = parameters & kLineParityMask;
  if (parity == kLineOddParity) line.c_cflag |= PARENB | PARODD;
  if (parity == kLineEvenParity) line.c_cflag |= PARENB;
  if (parameters & kLineTwoStopBits) line.c_cflag |= CSTOPB;
  cfsetispeed(&line, kSpeeds[parameters >> kLineBaudShift]);
  cfsetospeed(&line, kSpeeds[parameters >> kLineBaudShift]);
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  // A pseudo-terminal keeps CS8 without parity and may answer EINVAL: what took is read back.
  tcsetattr(fd, TCSANOW, &line);
  termios took{};
  const bool readBack = tcgetattr(fd, &took) == 0;
  SetLowLatency(fd);
  tcflush(fd, TCIFLUSH);  // what came before the port was set up is not received
  if (!readBack) return std::nullopt;
  return took;
}

}  // namespace host
