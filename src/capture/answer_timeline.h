// When each address answered and timed out over a run, in at most kMostBins bins of equal
// length: the bins start 10 ms long and double (two neighbours merged) whenever the run outgrows
// them, so a run of a week keeps at most 200 bins an address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/frame.h"

namespace capture {

class AnswerTimeline {
 public:
  static constexpr size_t kMostBins = 200;
  static constexpr Micros kFirstWidth = 10000;

  struct Bin {
    uint32_t answered = 0;
    uint32_t timeouts = 0;
  };

  // Empty, the run starting at `start`.
  void Start(Micros start);
  // A reply (`answered`) or a time-out of `address` at `time`.
  void Add(uint8_t address, bool answered, Micros time);

  Micros StartTime() const { return start_; }
  Micros Width() const { return width_; }
  // The bins the run has reached so far (the same for every address).
  size_t BinCount() const { return used_; }
  // The address's bins; shorter than BinCount where it had nothing in the last ones.
  const std::vector<Bin>& Of(uint8_t address) const { return bins_[address]; }

 private:
  void Widen();

  Micros start_ = 0;
  Micros width_ = kFirstWidth;
  size_t used_ = 0;
  std::array<std::vector<Bin>, 256> bins_;
};

}  // namespace capture
