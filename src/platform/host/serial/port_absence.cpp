#include "platform/host/serial/port_absence.h"

#include <algorithm>

#include "platform/host/process/monotonic_time.h"

namespace host {

void PortAbsence::DeviceGone(int /*com*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!goneSinceNs_) goneSinceNs_ = MonotonicNs();
}

void PortAbsence::DeviceBack(int /*com*/, std::string_view /*path*/, std::string_view /*device*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (goneSinceNs_) longestNs_ = std::max(longestNs_, MonotonicNs() - *goneSinceNs_);
  goneSinceNs_.reset();
}

bool PortAbsence::Gone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return goneSinceNs_.has_value();
}

uint64_t PortAbsence::LongestMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t longest = longestNs_;
  if (goneSinceNs_) longest = std::max(longest, MonotonicNs() - *goneSinceNs_);
  return longest / 1'000'000;
}

}  // namespace host
