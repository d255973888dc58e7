#include "platform/host/serial/tty_line_setup.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cstdint>

namespace host {

namespace {

// The tty's speeds with their baud rates, read both ways: to set a line up and to name what a
// device took.
struct Speed {
  uint32_t baud;
  speed_t speed;
};
constexpr Speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

speed_t SpeedOf(uint32_t baud) {
  for (const Speed& s : kSpeeds)
    if (s.baud == baud) return s.speed;
  return B9600;
}

uint32_t BaudOf(speed_t speed) {
  for (const Speed& s : kSpeeds)
    if (s.speed == speed) return s.baud;
  return 0;
}

tcflag_t DataBitsFlag(uint8_t dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

void SetLowLatency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;  // ENOTTY, EINVAL: not offered
  serial.flags |= ASYNC_LOW_LATENCY;
  ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace

std::optional<termios> SetUpLine(int fd, const capture::LineSettings& asked) {
  termios line{};
  if (tcgetattr(fd, &line) != 0) return std::nullopt;
  cfmakeraw(&line);
  line.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CSTOPB);
  line.c_cflag |= CLOCAL | CREAD | DataBitsFlag(asked.dataBits);
  line.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (asked.parity == 'O') line.c_cflag |= PARENB | PARODD;
  if (asked.parity == 'E') line.c_cflag |= PARENB;
  if (asked.stopBits == 2) line.c_cflag |= CSTOPB;
  cfsetispeed(&line, SpeedOf(asked.baud));
  cfsetospeed(&line, SpeedOf(asked.baud));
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

capture::LineSettings SettingsOfTermios(const termios& line) {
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
  s.parity = !(line.c_cflag & PARENB) ? 'N' : (line.c_cflag & PARODD) ? 'O' : 'E';
  s.stopBits = (line.c_cflag & CSTOPB) ? 2 : 1;
  return s;
}

}  // namespace host
