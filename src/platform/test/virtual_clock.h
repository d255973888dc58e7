// A virtual clock for tests: a pause advances the time and runs the events that fall due.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/core/clock.h"

namespace platform {

class VirtualClock : public ClockDevice {
 public:
  void PauseMs(uint32_t ms) override;
  uint64_t NowMs() override { return now_; }

  // Runs `event` when the time reaches `atMs` (at once, at the next advance, if it already has).
  void Schedule(uint64_t atMs, std::function<void()> event);
  // Advances to `atMs`, running every due event in time order.
  void AdvanceTo(uint64_t atMs);
  uint64_t TotalPausedMs() const { return paused_; }
  uint64_t PauseCount() const { return pauses_; }

 private:
  uint64_t now_ = 0;
  uint64_t paused_ = 0;
  uint64_t pauses_ = 0;
  uint64_t sequence_ = 0;
  std::multimap<std::pair<uint64_t, uint64_t>, std::function<void()>> events_;
};

}  // namespace platform
