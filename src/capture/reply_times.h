// The reply times of one address in bounded memory, with their minimum, median and maximum.
//
// The first kExactLimit times are kept as they are, so the median of those is exact. Past
// that they go into a histogram: bins of 10 us up to 40.96 ms, and above that 256 bins for
// every doubling, so a median read from it is within 5 us below 40.96 ms and within 0.2 %
// above. The minimum and the maximum are always exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/frame.h"

namespace capture {

class ReplyTimes {
 public:
  static constexpr size_t kExactLimit = 1024;
  static constexpr uint32_t kLinearBins = 4096;  // 10 us each
  static constexpr uint32_t kBinsPerOctave = 256;
  static constexpr uint32_t kOctaves = 17;  // up to 2^29 x 10 us, past the longest time kept
  static constexpr uint32_t kBins = kLinearBins + kOctaves * kBinsPerOctave;

  // A reply time in microseconds; negative times count as 0, times past 2^32 us (71 minutes)
  // as 2^32 - 1.
  void Add(Micros time);

  uint64_t Count() const { return count_; }
  Micros Min() const { return min_; }
  Micros Max() const { return max_; }
  // Twice the median in microseconds: the sum of the two middle values of an even count, twice
  // the middle value of an odd one (so that no half microsecond is lost). 0 when empty.
  Micros MedianTimesTwo() const;
  // The nearest-rank percentile: the smallest time that at least `percent` % of the times do not
  // exceed (exact while the times are kept, the middle of its bin after). 0 when empty.
  Micros NearestRank(uint32_t percent) const;

 private:
  static uint32_t BinOf(Micros time);
  static Micros ValueOfBin(uint32_t bin);
  void Bin(Micros time);
  Micros ValueAtRank(uint64_t rank) const;

  std::vector<uint32_t> exact_;  // microseconds, while count_ <= kExactLimit
  std::vector<uint32_t> bins_;   // counts, once past kExactLimit
  uint64_t count_ = 0;
  Micros min_ = 0;
  Micros max_ = 0;
};

}  // namespace capture
