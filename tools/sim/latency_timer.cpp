#include "latency_timer.h"

#include <algorithm>

namespace qmsim {

std::size_t LatencyTimer::Hold(std::string_view bytes, Micros now) {
  const std::size_t room = kCapacity - std::min(kCapacity, held_.size());
  const std::size_t taken = std::min(room, bytes.size());
  if (taken == 0) return 0;
  if (held_.size() == ready_) oldestWaiting_ = now;
  held_.append(bytes.substr(0, taken));
  return taken;
}

Micros LatencyTimer::NextTick() const {
  if (held_.size() == ready_) return kNever;
  // The first tick after the oldest waiting byte came: a byte that comes at a tick has missed it.
  return (std::max<Micros>(oldestWaiting_, 0) / period_ + 1) * period_;
}

LatencyTimer::Chunk LatencyTimer::Release(Micros now) {
  const Micros tick = NextTick();
  if (tick == kNever || now < tick) return {};
  Chunk chunk{held_.substr(ready_), tick, tick - oldestWaiting_};
  ready_ = held_.size();
  return chunk;
}

void LatencyTimer::Written(std::size_t count) {
  count = std::min(count, ready_);
  held_.erase(0, count);
  ready_ -= count;
}

}  // namespace qmsim
