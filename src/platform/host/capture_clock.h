// The capture's time: the local wall time at the start of the run plus the steady time since, in
// microseconds, so that the deltas and reply times of the capture never jump with the wall
// clock. The writer takes it as an interface, so that its tests move a clock of their own.
#pragma once

#include <chrono>
#include <cstdint>

#include "capture/frame.h"

namespace host {

class CaptureClock {
 public:
  virtual ~CaptureClock() = default;
  virtual capture::Micros Now() = 0;
  // East of UTC, as at the start of the run.
  virtual int32_t UtcOffsetSeconds() const = 0;
  // The steady time at which Now() reaches `time`, for the writer's one timer to wait until.
  virtual std::chrono::steady_clock::time_point SteadyAt(capture::Micros time) = 0;
};

class SteadyCaptureClock : public CaptureClock {
 public:
  // Reads the wall clock, its UTC offset and the steady clock once.
  SteadyCaptureClock();
  capture::Micros Now() override;
  std::chrono::steady_clock::time_point SteadyAt(capture::Micros time) override;

  int32_t UtcOffsetSeconds() const override { return utcOffsetSeconds_; }

 private:
  capture::Micros startLocal_ = 0;
  int32_t utcOffsetSeconds_ = 0;
  std::chrono::steady_clock::time_point steadyStart_;
};

}  // namespace host
