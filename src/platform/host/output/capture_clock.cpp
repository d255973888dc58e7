/*
 * Ties one wall clock reading to one monotonic reading at construction, then converts either way
 * by the distance from that pair.
 */
#include "platform/host/output/capture_clock.h"

#include <time.h>

#include <chrono>

#include "platform/host/process/monotonic_time.h"

namespace host {

SteadyCaptureClock::SteadyCaptureClock() {
  using namespace std::chrono;
  startNs_ = MonotonicNs();
  const auto wall = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(wall / 1000000);
  tm local{};
  // On failure the offset stays 0 and the capture runs in UTC.
  if (localtime_r(&seconds, &local) != nullptr)
    utcOffsetSeconds_ = static_cast<int32_t>(local.tm_gmtoff);
  // Widened before multiplying: 7200 s is 7,200,000,000 us, too much for 32 bits.
  startLocal_ = wall + static_cast<capture::Micros>(utcOffsetSeconds_) * 1000000;
}

capture::Micros SteadyCaptureClock::Now() {
  return startLocal_ + static_cast<capture::Micros>((MonotonicNs() - startNs_) / 1000);
}

uint64_t SteadyCaptureClock::MonotonicNsAt(capture::Micros time) {
  if (time <= startLocal_) return startNs_;
  return startNs_ + static_cast<uint64_t>(time - startLocal_) * 1000;
}

capture::Micros SteadyCaptureClock::AtMonotonicNs(uint64_t ns) {
  // Earlier times clamp to the start, as the unsigned subtraction below would wrap.
  if (ns <= startNs_) return startLocal_;
  return startLocal_ + static_cast<capture::Micros>((ns - startNs_) / 1000);
}

}  // namespace host
