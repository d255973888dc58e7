// The host's monotonic time, the one source of every wait's deadline and every time stamp.
#pragma once

#include <cstdint>

namespace host {

// The monotonic clock in nanoseconds; read through the vDSO, so it costs no system call.
uint64_t MonotonicNs();
// The coarse monotonic clock (a tick of a few milliseconds), a third of the cost of the other:
// for gates that only need to know roughly how long ago something was done.
uint64_t CoarseMonotonicNs();

}  // namespace host
