// The clock of the host: pauses wait (after presenting the screen) and the time is the
// monotonic clock.
#pragma once

#include <cstdint>

#include "platform/core/clock.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"

namespace host {

// Sets the process's timer slack to the least there is (1 ns), so that a sleep ends when it was
// asked to and not up to 50 us later; threads started afterwards inherit it.
void UseExactTimers();

// When (monotonic ns) the millisecond clock will have advanced by `ms`: the start of its
// millisecond that is `ms` after the current one.
uint64_t MsTicksFromNowNs(uint64_t ms);

// Waits in the loop (host_wait.h) until `deadlineNs`, or less for what `endOn` names. A change of
// the grid that the 16 ms rule holds back is presented when it falls due meanwhile, so that a
// long wait wakes no more often than what it waits for and the presentations ask.
WaitEnd SleepPresentingUntil(uint64_t deadlineNs, unsigned endOn);

class HostClock : public platform::ClockDevice {
 public:
  HostClock();
  // Waits until `ms` after the call (host_wait.h): a request to end is acted on at once, keys
  // are read as they come, and the pause ends on time. A change of the grid is presented as
  // the 16 ms rule allows: at once after a quiet spell, else as soon as the last presentation is
  // that old, during the pause or at a later one; so a loop whose pauses are short or 0 (a poll
  // mode at polling delay 0) is presented at most every 16 ms.
  void PauseMs(uint32_t ms) override;
  // Milliseconds since the clock was made.
  uint64_t NowMs() override;

 private:
  uint64_t startNs_;
};

}  // namespace host
