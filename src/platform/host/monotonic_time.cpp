/*
 * Folds a kernel clock's seconds and nanoseconds into one 64-bit count.
 */
#include "platform/host/monotonic_time.h"

#include <time.h>

namespace host {

namespace {
constexpr uint64_t kNsPerSecond = 1'000'000'000;

uint64_t Read(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  // Seconds are widened before the multiplication: 2 s and 5 ns give 2000000005.
  return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}
}  // namespace

uint64_t MonotonicNs() { return Read(CLOCK_MONOTONIC); }

uint64_t CoarseMonotonicNs() { return Read(CLOCK_MONOTONIC_COARSE); }

}  // namespace host
