// The interrupt flag of the emulated PC: held by the foreground while it has interrupts disabled,
// and by whichever thread runs the receive handler while it does, so that the two exclude each
// other as on the PC. The foreground takes it around every byte it takes from the receive ring,
// so it is a lock of one atomic word: taken and given back with one atomic operation each when
// nobody waits for it (no trip through the thread library), and a thread that finds it held
// sleeps on the word (a futex) until it is given back.
#pragma once

#include <atomic>

namespace host {

class InterruptFlag {
 public:
  // BasicLockable, for std::lock_guard.
  void lock() {
    int expected = kFree;
    if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      WaitAndTake();
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor) state_.notify_one();
  }

 private:
  // Out of line, so that the way without waiting stays a few instructions.
  void WaitAndTake();

  static constexpr int kFree = 0;
  static constexpr int kHeld = 1;
  static constexpr int kWaitedFor = 2;  // held, and another thread waits or has waited for it
  std::atomic<int> state_{kFree};
};

}  // namespace host
