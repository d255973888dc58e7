/*
 * Gathers times one by one and answers rank queries on them. Add fills exact_ up to its limit; the
 * next time moves them all into the histogram, and whether bins_ is empty tells the queries which
 * store to read. They order a copy of exact_, or walk the bins through ValueAtRank, which turns a
 * bin back into a time.
 */
#include "capture/reply_times.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace capture {

namespace {

constexpr Micros kUnit = 10;             // microseconds of one linear bin
constexpr uint32_t kLinearBits = 12;     // kLinearBins = 2^12
constexpr uint32_t kSubBinBits = 8;      // kBinsPerOctave = 2^8
constexpr Micros kLargest = UINT32_MAX;  // about 71 minutes

}  // namespace

void ReplyTimes::Add(Micros time) {
  time = std::clamp<Micros>(time, 0, kLargest);
  min_ = count_ == 0 ? time : std::min(min_, time);
  max_ = count_ == 0 ? time : std::max(max_, time);
  ++count_;
  if (bins_.empty() && exact_.size() < kExactLimit) {
    exact_.push_back(static_cast<uint32_t>(time));
    return;
  }
  if (bins_.empty()) {
    bins_.assign(kBins, 0);
    for (uint32_t t : exact_) Bin(t);
    exact_ = {};
  }
  Bin(time);
}

// 50000 us is 5000 units, so octave 12; 5000 >> 4 is 312, which leaves sub 56 and gives bin 4152.
// ValueOfBin turns that back into 50000, the middle of units 4992 to 5007.
uint32_t ReplyTimes::BinOf(Micros time) {
  const uint32_t units = static_cast<uint32_t>(time / kUnit);
  if (units < kLinearBins) return units;
  const uint32_t octave = static_cast<uint32_t>(std::bit_width(units)) - 1;  // >= 12
  const uint32_t sub = (units >> (octave - kSubBinBits)) & (kBinsPerOctave - 1);
  return kLinearBins + (octave - kLinearBits) * kBinsPerOctave + sub;
}

// The middle of a bin's range.
Micros ReplyTimes::ValueOfBin(uint32_t bin) {
  if (bin < kLinearBins) return Micros{bin} * kUnit + kUnit / 2;
  const uint32_t octave = (bin - kLinearBins) / kBinsPerOctave + kLinearBits;
  const uint32_t sub = (bin - kLinearBins) % kBinsPerOctave;
  const uint32_t shift = octave - kSubBinBits;
  const Micros low = Micros{kBinsPerOctave + sub} << shift;  // in units
  return (low * 2 + (Micros{1} << shift)) * kUnit / 2;
}

void ReplyTimes::Bin(Micros time) {
  uint32_t& n = bins_[BinOf(time)];
  if (n < UINT32_MAX) ++n;
}

Micros ReplyTimes::ValueAtRank(uint64_t rank) const {
  uint64_t seen = 0;
  for (uint32_t bin = 0; bin < kBins; ++bin) {
    seen += bins_[bin];
    // A bin's middle can lie outside the times seen: if all are 20000 us, bin 2000 has its middle
    // at 20005, and the clamp returns 20000.
    if (seen > rank) return std::clamp(ValueOfBin(bin), min_, max_);
  }
  return max_;
}

Micros ReplyTimes::MedianTimesTwo() const {
  if (count_ == 0) return 0;
  // Ranks count from 0: four times give 1 and 2, five give 2 twice.
  const uint64_t low = (count_ - 1) / 2, high = count_ / 2;
  if (bins_.empty()) {
    std::vector<uint32_t> sorted = exact_;
    std::sort(sorted.begin(), sorted.end());
    return Micros{sorted[low]} + Micros{sorted[high]};
  }
  return ValueAtRank(low) + ValueAtRank(high);
}

Micros ReplyTimes::NearestRank(uint32_t percent) const {
  if (count_ == 0) return 0;
  uint64_t rank = (count_ * percent + 99) / 100;  // 1-based
  if (rank == 0) rank = 1;
  if (rank > count_) rank = count_;
  if (bins_.empty()) {
    std::vector<uint32_t> sorted = exact_;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(rank - 1),
                     sorted.end());
    return Micros{sorted[rank - 1]};
  }
  return ValueAtRank(rank - 1);
}

}  // namespace capture
