// What a real adapter adds to one port's line, kept out of the register meanings: the 2-wire
// echo removed before the receive ring, the RS485 direction switched by the kernel where the
// driver can, the adapter's latency read where the device shows it, and a device that goes
// away closed at once and opened again at the same path with the same settings when it is back
// (but for a pseudo-terminal slave named by its own path, whose number another program may get).
// The echo removal and the RS485 direction act only with the 485/422 protocol on.
//
// The foreground opens, sends and closes; the receive thread runs the ReceivePath. One lock
// keeps a byte sent and its echo in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/port_io.h"
#include "platform/host/adapter_events.h"
#include "platform/host/echo_filter.h"
#include "platform/host/rs485_direction.h"
#include "platform/host/tty_device.h"
#include "platform/host/tty_receiver.h"

namespace host {

// How every port meets its adapter, set once for the program.
struct AdapterSetup {
  EchoMode echo = EchoMode::kAuto;
  Rs485Calls* rs485 = nullptr;  // nullptr: the kernel's
  std::string sysfsRoot = "/";
};

class AdapterLine : public ReceivePath {
 public:
  // The port's number and the record of the device's own modes, which a return refills.
  void Attach(int com, FoundModes* found) {
    com_ = com;
    found_ = found;
  }

  void Configure(const AdapterSetup& setup);
  // The use of the next opening (from the mode's port bracket).
  void Announce(const platform::LineUse& use) { announced_ = use; }

  // The device at `path` was opened on `fd` and its line set up with `parameters`: the RS485
  // direction, the latency and the echo removal of this opening.
  void Opened(int fd, const std::string& path, uint8_t parameters);
  // Tells the events what Opened found (after the port's opening itself was reported).
  void ReportOpened() const;
  // Writes `byte` to `fd` (the echo filter learns it under the lock); true when written.
  bool Send(int fd, uint8_t byte);
  // Before the device on `fd` is given back: its own RS485 settings go back.
  void Closing(int fd);
  void ClosingFromSignal(int fd);

  // The kernel moves RTS: the driver's MCR writes leave it alone.
  bool KernelDrivesRts() const { return kernelRts_; }
  // Counts up each time the device came back, so the foreground sets its lines again.
  uint32_t Returns() const { return returns_; }

  // State, for tests and diagnostics.
  AdapterFacts Facts() const;
  bool EchoRemoving() const;
  uint64_t EchoBytesRemoved() const { return removed_; }
  uint64_t Collisions() const { return collisions_; }

  // ReceivePath.
  bool PassesUnchanged() override { return !Filtering(); }
  void Arrived(std::string_view bytes, uint64_t ns, std::string& out) override;
  void Expired(uint64_t ns, std::string& out) override;
  std::optional<uint64_t> DeadlineNs() override;
  void DeviceGone(int fd, std::string& out) override;
  bool DeviceBack(int fd) override;

 private:
  Rs485Calls& Calls() const;
  // The direction, latency and warning of the device on `fd`.
  void Meet(int fd, const std::string& path);
  // Takes the filter's outcomes: removed bytes and collisions counted and reported, passed
  // bytes into `out`. With the lock held.
  void Deliver(std::string& out);
  bool Filtering() const { return use_.multidrop && setup_.echo != EchoMode::kOff; }

  int com_ = 1;
  FoundModes* found_ = nullptr;
  AdapterSetup setup_;
  // Foreground while the receive thread does not run; the thread's while it looks for the
  // device again.
  platform::LineUse announced_;  // foreground only
  platform::LineUse use_;
  std::string path_;
  bool reopenable_ = true;  // looked for again once gone (not a pseudo-terminal slave by name)
  uint8_t parameters_ = 0;
  Rs485Direction rs485_;
  int latencyMs_ = -1;
  std::string warning_;
  std::atomic<bool> kernelRts_{false};
  std::atomic<uint32_t> returns_{0};

  mutable std::mutex lock_;  // the filter and its outcomes
  std::optional<EchoFilter> filter_;
  bool reportedDecision_ = false;
  std::vector<EchoOutcome> outcomes_;
  std::atomic<uint64_t> removed_{0};
  std::atomic<uint64_t> collisions_{0};
};

}  // namespace host
