/*
 * Pairs one local wall time with one steady time at construction; Now() and SteadyAt() are inverse
 * conversions over that pair, and neither reads the wall clock again.
 */
#include "platform/host/capture_clock.h"

#include <time.h>

namespace host {

SteadyCaptureClock::SteadyCaptureClock() {
  using namespace std::chrono;
  steadyStart_ = steady_clock::now();
  const auto wall = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(wall / 1000000);
  tm local{};
  // If the conversion fails, the offset stays 0 and the capture runs in UTC.
  if (localtime_r(&seconds, &local) != nullptr)
    utcOffsetSeconds_ = static_cast<int32_t>(local.tm_gmtoff);
  startLocal_ = wall + static_cast<capture::Micros>(utcOffsetSeconds_) * 1000000;
}

capture::Micros SteadyCaptureClock::Now() {
  using namespace std::chrono;
  return startLocal_ + duration_cast<microseconds>(steady_clock::now() - steadyStart_).count();
}

std::chrono::steady_clock::time_point SteadyCaptureClock::SteadyAt(capture::Micros time) {
  return steadyStart_ + std::chrono::microseconds(time - startLocal_);
}

}  // namespace host
