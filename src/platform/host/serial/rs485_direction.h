// The RS485 direction of a multidrop line: where the device's driver has the kernel's RS485
// mode (TIOCGRS485/TIOCSRS485), it is switched on with RTS high while sending and low after,
// without delays, and the settings the driver applied are read back and used as they are. A
// device without it (USB adapters answer ENOTTY: they switch the direction themselves) is left
// as it is. The previous settings go back when the port closes.
//
// The two calls go through Rs485Calls, so that tests answer them.
#pragma once

#include <linux/serial.h>

#include <atomic>
#include <string>

namespace host {

class Rs485Calls {
 public:
  virtual ~Rs485Calls() = default;
  // TIOCGRS485 and TIOCSRS485 on `fd`: 0, or the error number.
  virtual int Get(int fd, serial_rs485& settings) = 0;
  virtual int Set(int fd, const serial_rs485& settings) = 0;
};

// The kernel's calls (ioctl; async-signal-safe).
Rs485Calls& KernelRs485Calls();

// The settings asked for: SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND, no delays.
serial_rs485 Rs485Request();

struct Rs485Direction {
  enum class Kind : uint8_t { kOff, kKernel, kAdapter };
  Kind kind = Kind::kOff;
  serial_rs485 applied{};            // as read back, for kKernel
  serial_rs485 previous{};           // the device's own settings, put back at close
  std::atomic<bool> restore{false};  // previous is to be put back (at most once)
  int error = 0;                     // why the kernel's mode was not used (kAdapter); 0 ENOTTY

  // "kernel", "adapter" or "off", as the status line shows it.
  std::string_view KindName() const;
  // The text of the capture's "# rs485: ..." line.
  std::string Describe() const;
  // The kernel moves RTS: the driver's MCR writes leave it alone.
  bool KernelDrivesRts() const { return kind == Kind::kKernel; }
};

// Switches the kernel's RS485 mode on for the device on `fd`; `direction` says what was done.
void SwitchRs485On(int fd, Rs485Calls& calls, Rs485Direction& direction);
// Puts the device's own settings back if they were changed (async-signal-safe with the
// kernel's calls).
void PutRs485Back(int fd, Rs485Calls& calls, Rs485Direction& direction);

}  // namespace host
