// The line of a Linux tty device (a USB adapter, a PCI card, a pseudo-terminal): the first kind
// of line under the 8250 emulation (line.h).
//  - Opening: the device is looked at, checked and taken for exclusive use (tty_device.h); a
//    failure is kClosed with its cause. It opens at once: there is no kOpening.
//  - Settings: raw termios (tty_line_setup.h), applied at once and read back, never pending.
//  - Modem lines: DTR/RTS set where they changed, CTS/DSR/RI/DCD read with TIOCMGET; a device
//    without modem lines (a pseudo-terminal answers ENOTTY or EINVAL) has them unknown.
//  - Direction: the kernel's RS485 mode where the driver has it (rs485_direction.h), with RTS
//    the kernel's while it is on; USB adapters switch direction themselves.
//  - Latency: the USB adapter's latency timer where sysfs shows it (usb_latency.h).
//  - A device that goes away (hang-up, I/O error, end of file) is closed at once, so that the
//    kernel may give the returning adapter the same name, and its path is looked at again every
//    250 ms; back, it is set up with the same settings, modem lines and direction.
//  - Closing puts the device's own modes and RS485 settings back and ends its exclusive use.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/serial/line.h"
#include "platform/host/serial/rs485_direction.h"
#include "platform/host/serial/tty_device.h"

namespace host {

// How the program's ttys meet their drivers: the RS485 calls (nullptr: the kernel's) and the
// root below which sysfs is read ("/" on the machine, a fixture tree in the tests).
struct TtyLineSetup {
  Rs485Calls* rs485 = nullptr;
  std::string sysfsRoot = "/";
};

class TtyLine : public Line {
 public:
  static constexpr int kReplugLookMs = 250;  // between two looks for a device that went away

  // Opens the device at `path`.
  TtyLine(std::string path, const TtyLineSetup& setup);
  ~TtyLine() override;
  TtyLine(const TtyLine&) = delete;
  TtyLine& operator=(const TtyLine&) = delete;

  LineState State() const override { return state_; }
  const PortFailure& Failure() const override { return failure_; }
  std::string Resolved() const override;

  int Descriptor() const override { return fd_; }
  short Events() const override { return 0; }
  uint64_t DeadlineNs() const override;
  void Service(short asked, short revents, uint64_t nowNs) override;
  // What the line discipline holds (FIONREAD), and the output taken unless the last write found
  // it full: a poll of a tty waits for the bytes still on their way to the line discipline (the
  // kernel's flush of its receive buffer), which a look between the waits need not.
  short Look(short asked) override;
  bool EdgeTriggered() const override { return true; }

  size_t Read(uint8_t* bytes, size_t room) override;
  bool WriteReady() const override { return writable_; }
  bool Drained() const override { return writable_; }
  size_t Write(const uint8_t* bytes, size_t count) override;

  void Apply(const capture::LineSettings& asked) override;
  bool SettingsPending() const override { return false; }
  std::optional<capture::LineSettings> Applied() const override { return applied_; }

  void SetModemLines(bool dtr, bool rts) override;
  std::optional<ModemLines> ModemStatus() override;

  void UseDirection(bool multidrop) override;
  LineDirection Direction() const override;
  int LatencyMs() const override { return latencyMs_; }

  void Close() override;
  void CloseFromSignal() override;

  // The device's termios as read back after the last Apply.
  const std::optional<termios>& Termios() const { return termios_; }

 private:
  // The device at path_ taken: the state of a device just opened.
  bool Take();
  void SetUp();
  // The device went away: closed at once, with nothing of it to put back.
  void Gone(int error);
  // One look for a device that went away: back with its settings and direction, or not yet.
  void LookAgain();
  Rs485Calls& Calls() const;

  std::string path_;
  TtyLineSetup setup_;
  // Atomic so that a signal handler closes it at most once.
  std::atomic<int> fd_{-1};
  FoundModes found_;
  LineState state_ = LineState::kClosed;
  PortFailure failure_;
  // A pseudo-terminal slave named by its own path is not looked for again once gone: another
  // program's new pseudo-terminal may get its number.
  bool reopenable_ = true;
  bool writable_ = false;      // the last look or poll that asked for POLLOUT found it
  bool writeBlocked_ = false;  // the last write found the output full
  bool hungUp_ = false;        // hung up with bytes still to read
  std::optional<capture::LineSettings> asked_;
  std::optional<capture::LineSettings> applied_;
  std::optional<termios> termios_;
  bool noModemLines_ = false;
  bool dtrOn_ = false;  // DTR and RTS as last set on the device
  bool rtsOn_ = false;
  bool multidrop_ = false;
  Rs485Direction rs485_;
  int latencyMs_ = -1;
  uint64_t nowNs_ = 0;       // as the last Service was told
  uint64_t nextLookNs_ = 0;  // the next look for a device that went away
};

// The maker of tty lines with `setup` (UartEmulation::UseLineMaker).
LineMaker TtyLineMaker(const TtyLineSetup& setup);

}  // namespace host
