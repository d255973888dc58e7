// The clock: millisecond pauses and the time now. On the host it sleeps (presenting the
// screen first); in tests it is virtual and a pause only advances it.
#pragma once

#include <cstdint>

namespace platform {

class ClockDevice {
 public:
  virtual ~ClockDevice() = default;
  virtual void PauseMs(uint32_t ms) = 0;
  virtual uint64_t NowMs() = 0;
};

void BindClock(ClockDevice* device);
bool ClockBound();
void PauseMs(uint32_t ms);
uint64_t NowMs();

}  // namespace platform
