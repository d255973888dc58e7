// An unattended run's verdict, exit status and report texts: the pass rules, the precedence of
// the exit statuses, what text from outside becomes in each format, and the figures the reports
// are made of (the nearest-rank p95, the reply buckets, a timeline that stays small).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/answer_timeline.h"
#include "capture/escaped_text.h"
#include "capture/poll_statistics.h"
#include "capture/report_formats.h"
#include "capture/run_report.h"

namespace {

using capture::Micros;
using capture::ReplyOutcome;

// Each address polled `polls` times, of which it answered `answers`.
struct Polled {
  // One address's script. An `answers` above `polls` would be cut to `polls`, since the loop in
  // Figures runs once per poll.
  uint8_t address;
  int polls, answers;
};

// Builds the statistics by replaying the polls: the first `answers` polls of an address get an
// empty reply after 3 ms, the rest time out. {1, 4, 3} thus gives three replies and one timeout, a
// loss of 25 %. The clock moves 1 ms per poll, independent of the reply time.
capture::PollStatistics Figures(const std::vector<Polled>& polled) {
  capture::PollStatistics s;
  s.Reset(0);
  Micros t = 0;
  for (const Polled& p : polled) {
    for (int i = 0; i < p.polls; ++i) {
      s.Poll(p.address);
      t += 1000;
      s.Reply(p.address, i < p.answers ? ReplyOutcome::kEmpty : ReplyOutcome::kTimeout,
              i < p.answers ? std::optional<Micros>(3000) : std::nullopt, t);
    }
  }
  return s;
}

TEST(RunVerdict, ThePassRules) {
  struct Case {
    const char* what;
    std::vector<Polled> polled;
    std::vector<uint8_t> expected;  // empty: --expect not given
    std::optional<double> maxLoss;
    bool passed;
    // Compared in order, so list the addresses as Judge returns them. A silent address gets a row
    // only when it was expected: address 1 in the first case has none, address 5 in the fourth has
    // one.
    std::vector<uint8_t> rows, missing, lossy;
  };
  const Case cases[] = {
      {"any answer passes", {{1, 2, 0}, {5, 2, 1}}, {}, {}, true, {5}, {}, {}},
      {"no answer fails", {{1, 2, 0}, {5, 2, 0}}, {}, {}, false, {}, {}, {}},
      {"every expected answered", {{1, 2, 2}, {5, 2, 2}}, {1, 5}, {}, true, {1, 5}, {}, {}},
      {"an expected silent", {{1, 2, 2}, {5, 2, 0}}, {1, 5}, {}, false, {1, 5}, {5}, {}},
      {"an unexpected one never fails", {{1, 2, 2}, {9, 2, 1}}, {1}, 10.0, true, {1, 9}, {}, {}},
      {"the loss of an answering one", {{1, 4, 3}, {5, 4, 4}}, {}, 20.0, false, {1, 5}, {}, {1}},
      {"loss at the limit passes", {{1, 4, 3}}, {}, 25.0, true, {1}, {}, {}},
      {"the loss of an expected one",
       {{1, 4, 4}, {5, 4, 0}},
       {1, 5},
       50.0,
       false,
       {1, 5},
       {5},
       {5}},
  };
  // The limit itself is allowed: one timeout in four polls is 25 %, which passes at 25.0 and fails
  // at 20.0. An expected address that stays silent has lost 100 %, so with a limit given it is
  // both missing and lossy.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture::RunFacts facts;
    // Derived from the list, so no case here can stand for --expect given with an empty list.
    facts.expectGiven = !c.expected.empty();
    facts.expected = c.expected;
    facts.maxLossPercent = c.maxLoss;
    const capture::PollStatistics s = Figures(c.polled);
    const capture::RunVerdict v = capture::Judge(facts, s);
    EXPECT_EQ(v.passed, c.passed);
    // Just 0 or 1, because these facts set no signal, port failure or output failure.
    EXPECT_EQ(v.exit, c.passed ? 0 : 1);
    std::vector<uint8_t> rows;
    for (const capture::AddressRow& row : v.rows) rows.push_back(row.address);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(v.missing, c.missing);
    EXPECT_EQ(v.lossy, c.lossy);
  }
}

TEST(RunVerdict, TheHighestExitStatusThatApplies) {
  struct Case {
    int signal;
    bool portFailed, passed, outputFailed;
    int exit;
  };
  // A signal wins with 128 plus its number (15 gives 143, 2 gives 130), even over a failed port.
  // Then a failed port gives 3, and a failed verdict or failed output gives 1. Failed output
  // therefore turns a passed run into 1.
  for (const Case& c : {Case{15, true, false, true, 143}, Case{2, false, true, false, 130},
                        Case{0, true, false, true, 3}, Case{0, false, false, false, 1},
                        Case{0, false, true, true, 1}, Case{0, false, true, false, 0}}) {
    capture::RunFacts facts;
    facts.complete = c.signal == 0;
    facts.endingSignal = c.signal;
    facts.portFailed = c.portFailed;
    facts.outputFailed = c.outputFailed;
    EXPECT_EQ(capture::RunExitStatus(facts, c.passed), c.exit) << c.signal << c.portFailed;
  }
}

TEST(RunVerdict, ACheckPassesOnlyWhenEveryCommandGotAByte) {
  capture::RunFacts facts;
  facts.kind = capture::RunKind::kCheck;
  facts.commandsPlanned = 2;
  facts.commands = {{"{00", true, 0x06, 12}};
  const capture::PollStatistics none;
  EXPECT_FALSE(capture::Judge(facts, none).passed);  // one not sent (an ended run)
  // Both planned commands are now sent, but the second got no reply, which must still fail.
  facts.commands.push_back({"[00", false, 0, 29});
  EXPECT_FALSE(capture::Judge(facts, none).passed);
  // Replaces the silent entry instead of adding one, so the count stays at the two planned.
  facts.commands.back() = {"[00", true, 0x15, 9};  // any byte counts
  const capture::RunReport report{facts, none, capture::Judge(facts, none)};
  EXPECT_TRUE(report.verdict.passed);
  EXPECT_EQ(capture::TableText(report),
            "{00  reply 06 after 12 ms\n[00  reply 15 after 9 ms\n"
            "check COM1 000: 2 of 2 commands replied; PASS\n");
}

TEST(RunReports, TextFromOutsideIsEscapedForEachFormat) {
  // A lone 0x81 is not valid UTF-8, while C3 BC is a whole character (ü): the first must become
  // visible text, the second must pass unchanged.
  const std::string path = std::string("/dev/a\"b<c>&'d#\\e\n") + "\x81" + "\xC3\xBC";
  std::string json, markup, tap;
  capture::AppendJsonString(json, path);
  capture::AppendMarkupText(markup, path);
  capture::AppendTapText(tap, path);
  // JSON escapes twice: the backslash is doubled as in the other formats, then each backslash is
  // doubled again for the JSON string, giving four. The newline's \x0A likewise gets two.
  EXPECT_EQ(json, R"("/dev/a\"b<c>&'d#\\\\e\\x0A\\x81ü")");
  EXPECT_EQ(markup, R"(/dev/a&quot;b&lt;c&gt;&amp;&#39;d#\\e\x0A\x81ü)");
  // TAP also needs the # escaped, since a bare one would start a directive.
  EXPECT_EQ(tap, R"(/dev/a"b<c>&'d\#\\e\x0A\x81ü)");

  capture::RunFacts facts;
  facts.path = path;
  const capture::PollStatistics s = Figures({{3, 2, 2}});
  const capture::RunReport report{facts, s, capture::Judge(facts, s)};
  struct Shown {
    capture::ReportFormat format;
    const char* as;
  };
  for (const Shown& shown : {Shown{capture::ReportFormat::kTap, tap.c_str()},
                             Shown{capture::ReportFormat::kJunit, markup.c_str()},
                             Shown{capture::ReportFormat::kJson, json.c_str()},
                             Shown{capture::ReportFormat::kHtml, markup.c_str()}}) {
    const std::string text = capture::ReportText(report, shown.format);
    // This searches for a byte, not a character: a report text with a character such as Á (C3 81)
    // would fail here too.
    EXPECT_EQ(text.find('\x81'), std::string::npos);
    EXPECT_EQ(text.find('\n' + path.substr(0, 6)), std::string::npos);
    EXPECT_NE(text.find(shown.as), std::string::npos) << text;
  }
}

TEST(RunReports, TheFiguresOfTheReports) {
  capture::ReplyTimes times;
  for (Micros t : {5, 1, 4, 2, 3, 10, 9, 8, 7, 6}) times.Add(t * 1000);
  // 95 % of 10 is 9.5, rounded up to rank 10, while 90 % is exactly rank 9. The times go in
  // unsorted, so the rank must come from their sorted order.
  EXPECT_EQ(times.NearestRank(95), 10000);  // rank 10 of 10
  EXPECT_EQ(times.NearestRank(50), 5000);
  EXPECT_EQ(times.NearestRank(90), 9000);

  capture::ReplyBuckets buckets;
  for (Micros t : {0, 1000, 1001, 5000, 6000000}) buckets.Add(t);
  EXPECT_EQ(buckets.In(0), 2u);    // up to 1 ms, 1 ms itself included
  EXPECT_EQ(buckets.In(1), 1u);    // up to 2 ms
  EXPECT_EQ(buckets.UpTo(2), 4u);  // up to 5 ms
  // The last bucket is open-ended and takes the 6 s reply, so the running total there equals the
  // number of times added.
  EXPECT_EQ(buckets.In(capture::ReplyBuckets::kBuckets - 1), 1u);
  EXPECT_EQ(buckets.UpTo(capture::ReplyBuckets::kBuckets - 1), 5u);
}

TEST(RunReports, AWeekLongTimelineStaysWithinItsBinsAndKeepsEveryCount) {
  capture::AnswerTimeline timeline;
  timeline.Start(1000);
  // Micros{7} makes the whole product Micros wide; 604,800,000,000 would overflow a 32-bit int.
  constexpr Micros kWeek = Micros{7} * 24 * 3600 * 1000000;
  uint64_t answered = 0, timeouts = 0;
  for (Micros t = 1000; t < kWeek; t += kWeek / 5000) {
    const bool ok = (t / 1000) % 3 != 0;
    timeline.Add(5, ok, t);
    ++(ok ? answered : timeouts);
  }
  timeline.Add(5, false, 0);  // before the start: the first bin
  ++timeouts;
  EXPECT_LE(timeline.BinCount(), capture::AnswerTimeline::kMostBins);
  // The lower bound guards the resolution: a timeline squeezed into a few wide bins would pass the
  // upper bound alone.
  EXPECT_GT(timeline.BinCount(), capture::AnswerTimeline::kMostBins / 2);
  uint64_t a = 0, t = 0;
  for (const capture::AnswerTimeline::Bin& bin : timeline.Of(5)) {
    a += bin.answered;
    t += bin.timeouts;
  }
  // The sums over the bins must match the counts kept beside them, so making room may merge bins
  // but not drop an entry.
  EXPECT_EQ(a, answered);
  EXPECT_EQ(t, timeouts);
  EXPECT_TRUE(timeline.Of(6).empty());
}

}  // namespace
