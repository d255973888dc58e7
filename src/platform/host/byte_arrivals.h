// The news that bytes arrived, from the receive threads to the foreground: the port io's 1 ms
// pauses end early when bytes arrive during one or arrived since the last. The receive threads
// count the reads that brought bytes; while the foreground waits they also write an eventfd,
// which ends its wait.
#pragma once

#include <atomic>
#include <cstdint>

namespace host {

class ByteArrivals {
 public:
  ByteArrivals();
  ~ByteArrivals();
  ByteArrivals(const ByteArrivals&) = delete;
  ByteArrivals& operator=(const ByteArrivals&) = delete;

  // Receive thread: bytes were handed over.
  void Note();
  // Foreground: waits (host_wait.h) until the monotonic clock reads `deadlineNs`, or less when
  // bytes arrive meanwhile or arrived since the last wait; with `orKey`, also less when a key is
  // decided.
  void WaitUntil(uint64_t deadlineNs, bool orKey = false);

 private:
  std::atomic<uint64_t> arrivals_{0};
  std::atomic<bool> foregroundWaiting_{false};
  int fd_ = -1;
  uint64_t seen_ = 0;  // foreground only
};

}  // namespace host
