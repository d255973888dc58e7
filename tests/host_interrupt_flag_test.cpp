// The interrupt flag keeps the foreground and the receive handler apart: a count both raise under
// it comes out whole, and a thread that finds it held waits until it is given back. Under
// ThreadSanitizer a flag that let the two overlap shows as a race on the count.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/host/interrupt_flag.h"

namespace {

TEST(InterruptFlagTest, ThreadsThatTakeItInTurnNeverOverlap) {
  host::InterruptFlag flag;
  long count = 0;  // guarded by the flag alone
  constexpr int kTakes = 100'000;
  auto raise = [&] {
    for (int i = 0; i < kTakes; ++i) {
      const std::lock_guard<host::InterruptFlag> held(flag);
      ++count;
    }
  };
  std::thread a(raise);
  std::thread b(raise);
  raise();
  a.join();
  b.join();
  EXPECT_EQ(count, 3L * kTakes);
}

TEST(InterruptFlagTest, AWaiterSleepsUntilTheFlagIsGivenBackAndThenTakesIt) {
  host::InterruptFlag flag;
  std::atomic<bool> taken{false};
  flag.lock();
  std::thread waiter([&] {
    flag.lock();
    taken = true;
    flag.unlock();
  });
  // The waiter cannot have it while it is held, however long that is.
  for (int i = 0; i < 50 && !taken; ++i) std::this_thread::yield();
  EXPECT_FALSE(taken);
  flag.unlock();
  waiter.join();
  EXPECT_TRUE(taken);
  // Given back by the waiter: free again for the next one.
  flag.lock();
  flag.unlock();
}

}  // namespace
