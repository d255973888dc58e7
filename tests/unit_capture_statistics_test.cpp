// The poll statistics: reply times in bounded memory with their median, and the summary block
// and CSV text of a poll mode, never-answered addresses included.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "capture/poll_statistics.h"
#include "capture/reply_times.h"

namespace {

using capture::Micros;
using capture::ReplyOutcome;
using capture::ReplyTimes;

TEST(CaptureReplyTimes, MinMedianMaxOfExactTimes) {
  struct Case {
    std::vector<Micros> times;
    Micros min, twiceMedian, max;
  };
  const Case cases[] = {
      {{20000}, 20000, 40000, 20000},
      {{30000, 10000}, 10000, 40000, 30000},  // even: the mean of the two
      {{5, 1, 4, 2}, 1, 6, 5},                // 3 us: 2 and 4
      {{7, 7, 7}, 7, 14, 7},
      {{100, -50, 300}, 0, 200, 300},                       // negative counts as 0
      {{20011, 20000, 90000, 20002}, 20000, 40013, 90000},  // 20.0065 ms
  };
  for (const Case& c : cases) {
    ReplyTimes t;
    for (Micros v : c.times) t.Add(v);
    EXPECT_EQ(t.Count(), c.times.size());
    EXPECT_EQ(t.Min(), c.min);
    EXPECT_EQ(t.MedianTimesTwo(), c.twiceMedian);
    EXPECT_EQ(t.Max(), c.max);
  }
}

// Past the exact limit the median comes from the histogram: within 5 us below 40.96 ms, within
// 0.2 % above; the minimum and maximum stay exact.
TEST(CaptureReplyTimes, TheHistogramKeepsTheMedianClose) {
  struct Case {
    Micros low, high;  // uniform spread of the times
    Micros tolerance;
  };
  const Case cases[] = {
      {18000, 24000, 5}, {100, 900, 5}, {150000, 450000, 600}, {2000000, 9000000, 11000}};
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    ReplyTimes t;
    std::vector<Micros> all;
    std::uniform_int_distribution<Micros> spread(c.low, c.high);
    for (size_t i = 0; i < ReplyTimes::kExactLimit * 5 + 1; ++i) {
      all.push_back(spread(random));
      t.Add(all.back());
    }
    all.push_back(c.low - 1);  // an even count
    t.Add(c.low - 1);
    std::sort(all.begin(), all.end());
    const Micros twice = all[all.size() / 2 - 1] + all[all.size() / 2];
    EXPECT_NEAR(static_cast<double>(t.MedianTimesTwo()), static_cast<double>(twice),
                2.0 * static_cast<double>(c.tolerance));
    EXPECT_EQ(t.Min(), all.front());
    EXPECT_EQ(t.Max(), all.back());
    EXPECT_EQ(t.Count(), all.size());
  }
}

TEST(CaptureReplyTimes, HugeAndManyTimesStayBounded) {
  ReplyTimes t;
  for (int i = 0; i < 200000; ++i) t.Add(i % 2 ? 0 : Micros{1} << 40);
  EXPECT_EQ(t.Max(), Micros{UINT32_MAX});
  EXPECT_EQ(t.Min(), 0);
  EXPECT_LE(t.MedianTimesTwo(), 2 * t.Max());
}

TEST(CaptureMilliseconds, TwoDecimalsRounded) {
  struct Case {
    Micros micros;
    const char* ms;
    const char* fromTwice;  // the same number of microseconds given twice over
  };
  const Case cases[] = {
      {0, "0.00", "0.00"},
      {4, "0.00", "0.00"},
      {5, "0.01", "0.00"},
      {20125, "20.13", "10.06"},
      {20124, "20.12", "10.06"},
      {999995, "1000.00", "500.00"},
      {123456789, "123456.79", "61728.39"},
  };
  for (const Case& c : cases) {
    std::string a, b;
    capture::AppendMilliseconds(a, c.micros);
    capture::AppendHalfMilliseconds(b, c.micros);
    EXPECT_EQ(a, c.ms) << c.micros;
    EXPECT_EQ(b, c.fromTwice) << c.micros;
  }
}

TEST(CapturePollStatistics, SummaryAndCsvText) {
  capture::PollStatistics s;
  // Address 1 answers with data, an empty packet and a late packet; 5 never answers; 0 once
  // with a packet whose time is unknown; 31 answers twice (even count).
  for (int cycle = 0; cycle < 3; ++cycle)
    for (uint8_t a : {uint8_t{0}, uint8_t{1}, uint8_t{5}, uint8_t{31}}) s.Poll(a);
  s.Reply(1, ReplyOutcome::kData, 20120);
  s.Reply(1, ReplyOutcome::kEmpty, 21000);
  s.Reply(1, ReplyOutcome::kData, 25555);
  s.Reply(0, ReplyOutcome::kData, std::nullopt);
  s.Reply(0, ReplyOutcome::kTimeout, std::nullopt);
  s.Reply(0, ReplyOutcome::kTimeout, std::nullopt);
  for (int i = 0; i < 3; ++i) s.Reply(5, ReplyOutcome::kTimeout, std::nullopt);
  s.Reply(31, ReplyOutcome::kData, 30000);
  s.Reply(31, ReplyOutcome::kData, 30015);
  s.Reply(31, ReplyOutcome::kTimeout, std::nullopt);
  s.Collision();
  s.Collision();

  std::string summary;
  s.AppendSummary(summary, "Poll Mode - All Addresses");
  EXPECT_EQ(summary,
            "# poll summary: Poll Mode - All Addresses\n"
            "# a=000 polls=3 data=1 empty=0 timeouts=2 reply_ms=-\n"
            "# a=001 polls=3 data=2 empty=1 timeouts=0 reply_ms=20.12/21.00/25.56\n"
            "# a=005 polls=3 data=0 empty=0 timeouts=3 reply_ms=-\n"
            "# a=031 polls=3 data=2 empty=0 timeouts=1 reply_ms=30.00/30.01/30.02\n"
            "# collisions: 2\n");
  EXPECT_EQ(s.Csv(),
            "address,polls,data,empty,timeouts,reply_ms_min,reply_ms_median,reply_ms_max\n"
            "0,3,1,0,2,,,\n"
            "1,3,2,1,0,20.12,21.00,25.56\n"
            "5,3,0,0,3,,,\n"
            "31,3,2,0,1,30.00,30.01,30.02\n");

  s.Reset();
  summary.clear();
  s.AppendSummary(summary, "Poll Mode - Current Address");
  EXPECT_EQ(summary, "# poll summary: Poll Mode - Current Address\n# collisions: 0\n");
  EXPECT_EQ(s.Csv(),
            "address,polls,data,empty,timeouts,reply_ms_min,reply_ms_median,reply_ms_max\n");
}

}  // namespace
