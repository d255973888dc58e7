/*
 * Hands an RS485 line's direction over to the device's driver where it can take it, and undoes
 * that at close. SwitchRs485On saves the device's settings, applies Rs485Request and reads the
 * result back, and KindName and Describe turn what it recorded into text. PutRs485Back works from
 * that same record, so it needs the Rs485Direction that SwitchRs485On filled.
 */
#include "platform/host/serial/rs485_direction.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

class KernelCalls : public Rs485Calls {
 public:
  int Get(int fd, serial_rs485& settings) override {
    return ioctl(fd, TIOCGRS485, &settings) == 0 ? 0 : errno;
  }
  int Set(int fd, const serial_rs485& settings) override {
    // The ioctl takes a writable struct and the kernel may write the applied settings into it, so
    // it gets a copy and the caller's stays const.
    serial_rs485 copy = settings;
    return ioctl(fd, TIOCSRS485, &copy) == 0 ? 0 : errno;
  }
};

constexpr uint32_t kShownFlags =
    SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX;

// Flags outside kShownFlags are masked off, so an extra bit there does not count as a difference.
// SER_RS485_RX_DURING_TX is inside the mask and not asked for, so a driver that sets it gets the
// long text of Settings.
bool SameAsAsked(const serial_rs485& applied) {
  const serial_rs485 asked = Rs485Request();
  return (applied.flags & kShownFlags) == asked.flags &&
         applied.delay_rts_before_send == asked.delay_rts_before_send &&
         applied.delay_rts_after_send == asked.delay_rts_after_send;
}

std::string Settings(const serial_rs485& s) {
  // With both delays at 4294967295 the longest text is 101 characters, so 160 holds it.
  char text[160];
  std::snprintf(text, sizeof text, "RTS %s on send, %s after send, %u ms before, %u ms after%s",
                (s.flags & SER_RS485_RTS_ON_SEND) ? "high" : "low",
                (s.flags & SER_RS485_RTS_AFTER_SEND) ? "high" : "low", s.delay_rts_before_send,
                s.delay_rts_after_send,
                (s.flags & SER_RS485_RX_DURING_TX) ? ", receiving while sending" : "");
  return text;
}

}  // namespace

Rs485Calls& KernelRs485Calls() {
  static KernelCalls calls;
  return calls;
}

serial_rs485 Rs485Request() {
  serial_rs485 asked{};
  // SER_RS485_RTS_AFTER_SEND stays clear, which is what makes RTS low after sending; the zeroed
  // struct gives the delays of 0.
  asked.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  return asked;
}

std::string_view Rs485Direction::KindName() const {
  switch (kind) {
    case Kind::kKernel:
      return "kernel";
    case Kind::kAdapter:
      return "adapter";
    case Kind::kOff:
      break;
  }
  return "off";
}

std::string Rs485Direction::Describe() const {
  switch (kind) {
    case Kind::kKernel:
      if (SameAsAsked(applied)) return "kernel, RTS high on send, low after send, no delays";
      return "kernel, as the driver applied it: " + Settings(applied);
    case Kind::kAdapter:
      if (error == 0) return "adapter";
      return std::string("adapter (the driver refused RS485 mode: ") + std::strerror(error) + ")";
    case Kind::kOff:
      break;
  }
  return "off";
}

void SwitchRs485On(int fd, Rs485Calls& calls, Rs485Direction& direction) {
  direction.kind = Rs485Direction::Kind::kAdapter;
  direction.error = 0;
  direction.applied = serial_rs485{};
  direction.previous = serial_rs485{};
  direction.restore = false;
  int error = calls.Get(fd, direction.previous);
  if (error != 0) {
    // ENOTTY leaves error at 0, which Describe prints as plain "adapter"; another error is kept
    // and printed as a refusal.
    if (error != ENOTTY) direction.error = error;
    return;
  }
  error = calls.Set(fd, Rs485Request());
  if (error != 0) {
    direction.error = error;
    return;
  }
  // Set before the read-back, so the old settings still go back when that check fails.
  direction.restore = true;
  if (calls.Get(fd, direction.applied) != 0 || !(direction.applied.flags & SER_RS485_ENABLED)) {
    // The driver took the call but left the mode off: the direction is not the kernel's.
    direction.error = error != 0 ? error : EINVAL;
    return;
  }
  direction.kind = Rs485Direction::Kind::kKernel;
}

void PutRs485Back(int fd, Rs485Calls& calls, Rs485Direction& direction) {
  // The exchange lets one caller through, so a second call does nothing.
  if (direction.restore.exchange(false)) calls.Set(fd, direction.previous);
}

}  // namespace host
