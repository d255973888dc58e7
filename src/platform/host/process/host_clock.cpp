#include "platform/host/process/host_clock.h"

#include <sys/prctl.h>

#include "platform/core/screen_presenter.h"
#include "platform/host/process/host_signals.h"
#include "platform/host/process/host_wait.h"

namespace host {

namespace {
constexpr uint64_t kNsPerMs = 1'000'000;
}  // namespace

void UseExactTimers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

// Started on a whole millisecond of the monotonic clock, so that a millisecond of this clock
// ends where one of the monotonic clock does (MsTicksFromNowNs).
HostClock::HostClock() : startNs_(MonotonicNs() / kNsPerMs * kNsPerMs) {}

uint64_t MsTicksFromNowNs(uint64_t ms) { return (MonotonicNs() / kNsPerMs + ms) * kNsPerMs; }

WaitEnd SleepPresentingUntil(uint64_t deadlineNs, unsigned endOn) {
  const uint64_t dueMs = platform::MsUntilPresentationDue();
  if (dueMs != platform::kNothingToPresent) {
    const uint64_t dueNs = MsTicksFromNowNs(dueMs);
    if (dueNs < deadlineNs) {  // a change waits for the 16 ms rule: present it on the way
      const WaitEnd end = WaitFor(dueNs, endOn);
      if (end != WaitEnd::Deadline) return end;
      platform::PresentScreenWhenDue();
    }
  }
  return WaitFor(deadlineNs, endOn);
}

void HostClock::PauseMs(uint32_t ms) {
  const uint64_t deadlineNs = MonotonicNs() + ms * kNsPerMs;
  ActOnSignals();
  platform::PresentScreenWhenDue();
  SleepPresentingUntil(deadlineNs, 0);
}

uint64_t HostClock::NowMs() { return (MonotonicNs() - startNs_) / kNsPerMs; }

}  // namespace host
