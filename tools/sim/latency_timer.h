// A USB adapter's latency timer: the bytes the reader puts on the line wait in the adapter and
// reach the console together at the timer's next tick. The ticks fall every period on the
// simulator's clock, but only while bytes wait: with nothing held there is no tick to wake for.
// No I/O: the event loop writes what a tick released.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "event_log.h"

namespace qmsim {

class LatencyTimer {
 public:
  // Bytes the adapter holds at most; beyond that the line waits for the console to read.
  static constexpr std::size_t kCapacity = 4096;

  explicit LatencyTimer(Micros period) : period_(period > 0 ? period : 1) {}

  Micros Period() const { return period_; }
  // Takes bytes that reached the adapter at now; returns how many it took (fewer when full).
  std::size_t Hold(std::string_view bytes, Micros now);
  // The tick at which the bytes held and not yet released go; kNever when there are none.
  Micros NextTick() const;

  // What one tick released: the bytes, the tick, and how long the oldest of them waited.
  struct Chunk {
    std::string bytes;
    Micros tick = kNever;
    Micros held = 0;
  };
  // At or after NextTick(): every byte held is released for writing. Returns the chunk, empty
  // when no tick has come.
  Chunk Release(Micros now);

  // The released bytes not yet written, oldest first.
  std::string_view Ready() const { return std::string_view(held_).substr(0, ready_); }
  // The first count bytes of Ready() were written.
  void Written(std::size_t count);
  bool Empty() const { return held_.empty(); }

 private:
  Micros period_;
  std::string held_;       // released bytes first, then the ones waiting for a tick
  std::size_t ready_ = 0;  // released bytes at the front of held_
  Micros oldestWaiting_ = 0;
};

}  // namespace qmsim
