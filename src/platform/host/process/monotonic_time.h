// The host's monotonic time, the one source of every wait's deadline and every time stamp.
#pragma once

#include <time.h>

#include <cstdint>

namespace host {

namespace detail {
inline uint64_t ReadClockNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
}
}  // namespace detail

// Inline: the look for a key reads a clock on every turn of the busiest loops.

// The monotonic clock in nanoseconds; read through the vDSO, so it costs no system call.
inline uint64_t MonotonicNs() { return detail::ReadClockNs(CLOCK_MONOTONIC); }
// The coarse monotonic clock (a tick of a few milliseconds), a third of the cost of the other:
// for gates that only need to know roughly how long ago something was done.
inline uint64_t CoarseMonotonicNs() { return detail::ReadClockNs(CLOCK_MONOTONIC_COARSE); }

}  // namespace host
