// The news that bytes arrived, from the receive threads to the foreground: the port io's 1 ms
// pause ends early when bytes arrive during it or arrived since the last pause.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace host {

class ByteArrivals {
 public:
  // Receive thread: bytes were handed over.
  void Note();
  // Foreground: waits 1 ms at most (as the system's sleep allows), less when bytes arrive.
  void WaitUpTo1ms();

 private:
  std::mutex mutex_;
  std::condition_variable arrival_;
  uint64_t arrivals_ = 0;  // guarded by mutex_
  uint64_t seen_ = 0;      // guarded by mutex_
};

}  // namespace host
