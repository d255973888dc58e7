// The clock of the host: pauses sleep (after presenting the screen) and the time is the
// monotonic clock.
#pragma once

#include <cstdint>

#include "platform/core/clock.h"

namespace host {

// The monotonic clock in nanoseconds; read through the vDSO, so it costs no system call.
uint64_t MonotonicNs();
// The coarse monotonic clock (a tick of a few milliseconds), a third of the cost of the other:
// for gates that only need to know roughly how long ago something was done.
uint64_t CoarseMonotonicNs();

class HostClock : public platform::ClockDevice {
 public:
  HostClock();
  // Presents the screen, then sleeps until `ms` after the call; a signal in between is acted
  // on and the sleep goes on to the same deadline.
  void PauseMs(uint32_t ms) override;
  // Milliseconds since the clock was made.
  uint64_t NowMs() override;

 private:
  uint64_t startNs_;
};

}  // namespace host
