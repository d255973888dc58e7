// The capture's time: the local wall time at the start of the run plus the monotonic time since, in
// microseconds, so that the deltas and reply times of the capture never jump with the wall
// clock. The writer takes it as an interface, so that its tests move a clock of their own.
#pragma once

#include <cstdint>

#include "capture/frame.h"

namespace host {

class CaptureClock {
 public:
  virtual ~CaptureClock() = default;
  virtual capture::Micros Now() = 0;
  // East of UTC, as at the start of the run.
  virtual int32_t UtcOffsetSeconds() const = 0;
  // The monotonic time (ns, monotonic_time.h) at which Now() reaches `time`: the deadline the
  // writer gives the loop.
  virtual uint64_t MonotonicNsAt(capture::Micros time) = 0;
  // The other way: Now() as it read at the monotonic time `ns`.
  virtual capture::Micros AtMonotonicNs(uint64_t ns) = 0;
};

class SteadyCaptureClock : public CaptureClock {
 public:
  // Reads the wall clock, its UTC offset and the monotonic clock once.
  SteadyCaptureClock();
  capture::Micros Now() override;
  uint64_t MonotonicNsAt(capture::Micros time) override;
  capture::Micros AtMonotonicNs(uint64_t ns) override;

  int32_t UtcOffsetSeconds() const override { return utcOffsetSeconds_; }

 private:
  capture::Micros startLocal_ = 0;
  int32_t utcOffsetSeconds_ = 0;
  uint64_t startNs_ = 0;
};

}  // namespace host
