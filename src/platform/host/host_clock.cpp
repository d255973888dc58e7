#include "platform/host/host_clock.h"

#include <time.h>

#include <cerrno>

#include "platform/core/screen_presenter.h"
#include "platform/host/host_signals.h"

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

HostClock::HostClock() : startNs_(MonotonicNs()) {}

void HostClock::PauseMs(uint32_t ms) {
  uint64_t deadlineNs = MonotonicNs() + ms * kNsPerMs;
  ActOnSignals();
  platform::PresentScreen();
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineNs / kNsPerSecond);
  deadline.tv_nsec = static_cast<long>(deadlineNs % kNsPerSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
    ActOnSignals();
}

uint64_t HostClock::NowMs() { return (MonotonicNs() - startNs_) / kNsPerMs; }

}  // namespace host
