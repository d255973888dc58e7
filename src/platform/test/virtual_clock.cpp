/*
 * Moves a simulated time forward and runs queued callbacks on the way, ordered by due time and
 * then by order of scheduling.
 */
#include "platform/test/virtual_clock.h"

namespace platform {

void VirtualClock::PauseMs(uint32_t ms) {
  paused_ += ms;
  ++pauses_;
  AdvanceTo(now_ + ms);
}

void VirtualClock::Schedule(uint64_t atMs, std::function<void()> event) {
  events_.emplace(std::make_pair(atMs, sequence_++), std::move(event));
}

void VirtualClock::AdvanceTo(uint64_t atMs) {
  while (!events_.empty() && events_.begin()->first.first <= atMs) {
    auto it = events_.begin();
    if (it->first.first > now_) now_ = it->first.first;
    std::function<void()> event = std::move(it->second);
    // Removed before it runs, since the event may itself schedule others or advance the clock.
    events_.erase(it);
    event();
  }
  if (atMs > now_) now_ = atMs;
}

}  // namespace platform
