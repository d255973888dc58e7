// The USB adapter's latency timer on the simulator's clock: when the bytes it holds reach the
// console, which of them go together, and that an idle adapter has no tick to wake for.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "latency_timer.h"

namespace qmsim {
namespace {

using namespace std::string_literals;

constexpr Micros kMs = kMicrosPerMs;

TEST(SimLatencyTimer, BytesGoTogetherAtTheNextTick) {
  const struct {
    const char* name;
    Micros period;
    std::vector<std::pair<Micros, std::string>> holds;  // time, bytes put on the line
    Micros tick;
    Micros held;  // how long the oldest byte waited
  } cases[] = {
      {"an answer waits for the next tick",
       16 * kMs,
       {{3 * kMs, "\x81\x02\0\x03"s}},
       16 * kMs,
       13 * kMs},
      {"echo and answer put on the line before a tick go as one chunk",
       16 * kMs,
       {{3 * kMs, "\x81\x02?\x03"}, {3 * kMs, "\x81\x02\0\x03"s}, {15 * kMs + 999, "\x06"}},
       16 * kMs,
       13 * kMs},
      {"a byte that comes at a tick has missed it",
       16 * kMs,
       {{32 * kMs, "A"}},
       48 * kMs,
       16 * kMs},
      {"at the start of the clock", 16 * kMs, {{0, "A"}}, 16 * kMs, 16 * kMs},
      {"low latency: a tick every millisecond", 1 * kMs, {{2500, "AB"}}, 3 * kMs, 500},
      {"paced bytes a character apart, all before the tick",
       16 * kMs,
       {{17 * kMs, "A"}, {18042, "B"}, {19084, "C"}},
       32 * kMs,
       15 * kMs},
  };
  for (const auto& c : cases) {
    LatencyTimer timer(c.period);
    std::string all;
    for (const auto& [at, bytes] : c.holds) {
      EXPECT_EQ(timer.Hold(bytes, at), bytes.size()) << c.name;
      all += bytes;
    }
    EXPECT_EQ(timer.NextTick(), c.tick) << c.name;
    EXPECT_TRUE(timer.Release(c.tick - 1).bytes.empty()) << c.name << ": before the tick";
    EXPECT_TRUE(timer.Ready().empty()) << c.name;
    const LatencyTimer::Chunk chunk = timer.Release(c.tick);
    EXPECT_EQ(chunk.bytes, all) << c.name;
    EXPECT_EQ(chunk.tick, c.tick) << c.name;
    EXPECT_EQ(chunk.held, c.held) << c.name;
    EXPECT_EQ(timer.Ready(), all) << c.name;
    EXPECT_EQ(timer.NextTick(), kNever) << c.name << ": nothing left to wait for";
  }
}

TEST(SimLatencyTimer, AnIdleAdapterHasNoTick) {
  LatencyTimer timer(1 * kMs);
  EXPECT_EQ(timer.NextTick(), kNever);
  EXPECT_TRUE(timer.Release(5 * kMs).bytes.empty());
  timer.Hold("AB", 5 * kMs);
  EXPECT_EQ(timer.Release(6 * kMs).bytes, "AB");
  timer.Written(2);
  EXPECT_TRUE(timer.Empty());
  EXPECT_EQ(timer.NextTick(), kNever);
  EXPECT_TRUE(timer.Release(100 * kMs).bytes.empty());
}

TEST(SimLatencyTimer, BytesAfterATickWaitForTheNextWhileTheLastChunkIsStillBeingWritten) {
  LatencyTimer timer(16 * kMs);
  timer.Hold("ABC", 3 * kMs);
  ASSERT_EQ(timer.Release(16 * kMs).bytes, "ABC");
  timer.Written(1);  // the line took one byte
  timer.Hold("DE", 20 * kMs);
  EXPECT_EQ(timer.Ready(), "BC");  // D and E are not released with them
  EXPECT_EQ(timer.NextTick(), 32 * kMs);
  const LatencyTimer::Chunk late = timer.Release(40 * kMs);  // the loop woke late
  EXPECT_EQ(late.bytes, "DE");
  EXPECT_EQ(late.tick, 32 * kMs);
  EXPECT_EQ(late.held, 12 * kMs);
  EXPECT_EQ(timer.Ready(), "BCDE");
  timer.Written(10);  // more than is ready: only what is ready goes
  EXPECT_TRUE(timer.Empty());
}

TEST(SimLatencyTimer, AFullAdapterTakesNoMoreUntilTheConsoleReads) {
  LatencyTimer timer(16 * kMs);
  const std::string flood(LatencyTimer::kCapacity + 10, 'x');
  EXPECT_EQ(timer.Hold(flood, 1 * kMs), LatencyTimer::kCapacity);
  EXPECT_EQ(timer.Hold("y", 2 * kMs), 0u);
  ASSERT_EQ(timer.Release(16 * kMs).bytes.size(), LatencyTimer::kCapacity);
  EXPECT_EQ(timer.Hold("y", 17 * kMs), 0u);  // released but not yet written: still full
  timer.Written(100);
  EXPECT_EQ(timer.Hold(flood, 18 * kMs), 100u);
  EXPECT_EQ(timer.NextTick(), 32 * kMs);
}

}  // namespace
}  // namespace qmsim
