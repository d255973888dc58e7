/*
 * Forwards pauses and time reads to the one bound device, which is not owned here. Without a
 * device both abort the program, so code that may run unbound asks ClockBound first.
 */
#include "platform/core/clock.h"

#include "platform/core/program_end.h"

namespace platform {

namespace {
ClockDevice* boundClock = nullptr;
}

void BindClock(ClockDevice* device) { boundClock = device; }

bool ClockBound() { return boundClock != nullptr; }

void PauseMs(uint32_t ms) {
  if (!boundClock) FatalPlatformError("no clock");
  boundClock->PauseMs(ms);
}

uint64_t NowMs() {
  if (!boundClock) FatalPlatformError("no clock");
  return boundClock->NowMs();
}

}  // namespace platform
