/*
 * Reads the kernel's monotonic clocks as 64-bit nanoseconds and builds the console's pauses on
 * absolute deadlines in that unit, which the wait loop sleeps out.
 */
#include "platform/host/host_clock.h"

#include <sys/prctl.h>
#include <time.h>

#include "platform/core/screen_presenter.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_wait.h"

namespace host {

namespace {
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kNsPerSecond = 1'000'000'000;
}  // namespace

uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t CoarseMonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

// One nanosecond is the least slack that can be asked for; 0 would put the thread's default back.
void UseExactTimers() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

HostClock::HostClock() : startNs_(MonotonicNs()) {}

void HostClock::PauseMs(uint32_t ms) {
  // Taken before signals and drawing, so their time counts towards the pause: of 50 ms asked with
  // 8 spent presenting, 42 are slept.
  const uint64_t deadlineNs = MonotonicNs() + ms * kNsPerMs;
  ActOnSignals();
  platform::PresentScreen();
  WaitUntilNs(deadlineNs);
}

uint64_t HostClock::NowMs() { return (MonotonicNs() - startNs_) / kNsPerMs; }

}  // namespace host
