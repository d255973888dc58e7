#include "platform/host/byte_arrivals.h"

#include <chrono>

namespace host {

void ByteArrivals::Note() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++arrivals_;
  }
  arrival_.notify_all();
}

void ByteArrivals::WaitUpTo1ms() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (arrivals_ == seen_) {
    arrival_.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(1),
                        [this] { return arrivals_ != seen_; });
  }
  seen_ = arrivals_;
}

}  // namespace host
