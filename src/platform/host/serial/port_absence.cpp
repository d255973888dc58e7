/*
 * Turns loss and return reports into durations: a loss stores a start time, and the return folds
 * the elapsed time into the maximum.
 */
#include "platform/host/serial/port_absence.h"

#include <algorithm>

#include "platform/host/process/monotonic_time.h"

namespace host {

void PortAbsence::DeviceGone(int /*com*/) {
  // A repeated loss report keeps the first start, so the absence is measured whole.
  if (!goneSinceNs_) goneSinceNs_ = MonotonicNs();
}

void PortAbsence::DeviceBack(int /*com*/, std::string_view /*path*/, std::string_view /*device*/) {
  if (goneSinceNs_) longestNs_ = std::max(longestNs_, MonotonicNs() - *goneSinceNs_);
  goneSinceNs_.reset();
}

bool PortAbsence::Gone() const { return goneSinceNs_.has_value(); }

uint64_t PortAbsence::LongestMs() const {
  uint64_t longest = longestNs_;
  if (goneSinceNs_) longest = std::max(longest, MonotonicNs() - *goneSinceNs_);
  // Rounds down: 1,999,999 ns gives 1 ms.
  return longest / 1'000'000;
}

}  // namespace host
