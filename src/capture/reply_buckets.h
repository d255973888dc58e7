// The reply times of one address counted in the fixed buckets that the run reports and the
// metrics share: up to 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000 and 5000 ms, and above.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "capture/frame.h"

namespace capture {

class ReplyBuckets {
 public:
  // The upper bounds, inclusive; a last bucket (+Inf) takes every longer time.
  static constexpr std::array<uint32_t, 12> kBoundsMs = {1,   2,   5,   10,   20,   50,
                                                         100, 200, 500, 1000, 2000, 5000};
  static constexpr size_t kBuckets = kBoundsMs.size() + 1;

  void Add(Micros time);
  // The times in bucket `bucket` alone, and those in it and every bucket below it.
  uint64_t In(size_t bucket) const { return counts_[bucket]; }
  uint64_t UpTo(size_t bucket) const;
  uint64_t Count() const { return count_; }
  Micros Sum() const { return sum_; }

 private:
  std::array<uint64_t, kBuckets> counts_{};
  uint64_t count_ = 0;
  Micros sum_ = 0;
};

}  // namespace capture
