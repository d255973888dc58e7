/*
 * Counts replies and time-outs per address in bins of one shared width, which Add doubles through
 * Widen until the time falls below kMostBins.
 */
#include "capture/answer_timeline.h"

namespace capture {

void AnswerTimeline::Start(Micros start) {
  start_ = start;
  width_ = kFirstWidth;
  used_ = 0;
  for (std::vector<Bin>& bins : bins_) bins.clear();
}

void AnswerTimeline::Add(uint8_t address, bool answered, Micros time) {
  // A time before the start counts in bin 0; a negative difference would turn into a huge index.
  const Micros since = time > start_ ? time - start_ : 0;
  while (static_cast<size_t>(since / width_) >= kMostBins) Widen();
  const size_t at = static_cast<size_t>(since / width_);
  std::vector<Bin>& bins = bins_[address];
  if (bins.size() <= at) bins.resize(at + 1);
  Bin& bin = bins[at];
  if (answered)
    ++bin.answered;
  else
    ++bin.timeouts;
  if (used_ <= at) used_ = at + 1;
}

// Twice as long: bins 2i and 2i + 1 become bin i.
void AnswerTimeline::Widen() {
  width_ *= 2;
  for (std::vector<Bin>& bins : bins_) {
    // Rounded up so that an odd last bin is kept: 5 bins become 3.
    const size_t merged = (bins.size() + 1) / 2;
    for (size_t i = 0; i < merged; ++i) {
      Bin bin = bins[2 * i];
      if (2 * i + 1 < bins.size()) {
        bin.answered += bins[2 * i + 1].answered;
        bin.timeouts += bins[2 * i + 1].timeouts;
      }
      bins[i] = bin;
    }
    bins.resize(merged);
  }
  used_ = (used_ + 1) / 2;
}

}  // namespace capture
