// The echo filter from scripts of bytes sent and received with their times: what is removed,
// passed and counted as a collision, when auto decides, and that nothing received is ever lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/serial/echo_filter.h"

namespace {

using host::EchoFilter;
using host::EchoMode;
using host::EchoOutcome;
using Kind = EchoOutcome::Kind;

// Plays made-up serial traffic to host::EchoFilter on an invented clock, so no port is opened and
// nothing really waits. In the table cases Play hands the steps to a single filter, sent bytes one
// by one and received bytes in whole chunks, and turns the collected outcomes into one string to
// compare. The tests after the table call the filter directly for what that string can't show: its
// deadline, the names of its modes, and the balance of received bytes over a long pseudo-random
// exchange.
constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kWindow = EchoFilter::kBaseWindowNs;

// One step of a script: bytes sent ('>') or received ('<') at a time in ms, or the time passing
// to a moment with nothing read ('.').
struct Step {
  char what;
  // Counted from the start of the script, not from the step before.
  uint64_t ms;
  std::string bytes;
};

// The outcomes as text: "-abc" removed, "+abc" passed, "!" a collision, in order.
std::string Play(EchoFilter& filter, const std::vector<Step>& steps) {
  // One list serves the whole script because the filter extends the last outcome when the next is
  // of the same kind: "POxy" at 2 ms and "ACK" at 11 ms come out as the single "+POxyACK".
  std::vector<EchoOutcome> out;
  for (const Step& step : steps) {
    if (step.what == '>') {
      for (char c : step.bytes) filter.Sent(static_cast<uint8_t>(c), step.ms * kMs);
    } else if (step.what == '<') {
      filter.Received(step.bytes, step.ms * kMs, out);
    } else {
      filter.Expire(step.ms * kMs, out);
    }
  }
  std::string text;
  for (const EchoOutcome& o : out) {
    // A collision is expected as a bare "!": the bytes involved follow in a passed outcome, as in
    // "! +POZZmore".
    text += o.kind == Kind::kRemoved ? "-" : o.kind == Kind::kPassed ? "+" : "!";
    text += o.bytes;
    text += ' ';
  }
  // Drops the space after the last outcome; the test for empty is needed because pop_back on an
  // empty string is undefined.
  if (!text.empty()) text.pop_back();
  return text;
}

struct Case {
  const char* name;
  EchoMode mode;
  std::vector<Step> steps;
  std::string outcomes;
  bool removingAfter;
};

class EchoFilterCases : public ::testing::TestWithParam<Case> {};

TEST_P(EchoFilterCases, RemovesPassesAndCounts) {
  const Case& c = GetParam();
  EchoFilter filter(c.mode, kWindow);
  EXPECT_EQ(Play(filter, c.steps), c.outcomes);
  // Asked after the script has run, since in auto mode the traffic itself settles the answer.
  EXPECT_EQ(filter.Removing(), c.removingAfter);
}

// The window runs from the last byte sent and includes its end: with "OLL" sent at 15 ms an echo
// at 35 ms still counts, while one at 21 ms for bytes sent at 0 is late. A partial echo "PO" shows
// how the modes differ when the window closes: auto gives it back as "+PO" and stays off, on
// removes it as "-PO" and passes the late "LL".
const Case kCases[] = {
    {"AutoFindsTheEchoAndTheReplyPasses",
     EchoMode::kAuto,
     {{'>', 0, "POLL"}, {'<', 1, "POLL"}, {'<', 5, "data"}},
     "-POLL +data",
     true},
    {"AutoFindsAnEchoThatComesInPiecesWithTheReplyInTheLastOne",
     EchoMode::kAuto,
     {{'>', 0, "PO"}, {'<', 0, "P"}, {'>', 1, "LL"}, {'<', 3, "OLLdata"}},
     "-POLL +data",
     true},
    {"AutoKeepsEverythingWhenTheReplyDiffers",
     EchoMode::kAuto,
     {{'>', 0, "POLL"}, {'<', 2, "POxy"}, {'>', 10, "ACK"}, {'<', 11, "ACK"}},
     "+POxyACK",
     false},
    {"AutoKeepsWhatCameWhenTheWindowClosesOnAPartialEcho",
     EchoMode::kAuto,
     {{'>', 0, "POLL"}, {'<', 1, "PO"}, {'.', 21, ""}, {'>', 30, "ACK"}, {'<', 31, "ACK"}},
     "+POACK",
     false},
    {"AutoDecidesOffWhenNothingComesBackInTheWindow",
     EchoMode::kAuto,
     {{'>', 0, "POLL"}, {'<', 21, "POLL"}},
     "+POLL",
     false},
    {"AnEchoJustInsideTheWindowAfterTheLastByteCounts",
     EchoMode::kAuto,
     {{'>', 0, "P"}, {'>', 15, "OLL"}, {'<', 35, "POLL"}},
     "-POLL",
     true},
    {"OnRemovesEveryEchoAndLetsTheRepliesThrough",
     EchoMode::kOn,
     {{'>', 0, "POLL"}, {'<', 1, "POLLdata"}, {'>', 10, "ACK"}, {'<', 10, "ACK"}, {'<', 50, "ACK"}},
     "-POLL +data -ACK +ACK",
     true},
    {"OnCountsACollisionAndKeepsTheHeldBytesAndTheDifferingOne",
     EchoMode::kOn,
     {{'>', 0, "POLL"}, {'<', 1, "POZZ"}, {'<', 2, "more"}},
     "! +POZZmore",
     true},
    {"OnRemovesAPartialEchoWhenTheWindowCloses",
     EchoMode::kOn,
     {{'>', 0, "POLL"}, {'<', 1, "PO"}, {'.', 21, ""}, {'<', 22, "LL"}},
     "-PO +LL",
     true},
    {"OffPassesEverything",
     EchoMode::kOff,
     {{'>', 0, "POLL"}, {'<', 1, "POLLdata"}},
     "+POLLdata",
     false},
};

INSTANTIATE_TEST_SUITE_P(Scripts, EchoFilterCases, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(EchoFilter, HeldBytesAreWaitedForOnlyUntilTheWindowCloses) {
  EchoFilter filter(EchoMode::kOn, kWindow);
  EXPECT_FALSE(filter.Deadline()) << "nothing held, nothing to wait for";
  filter.Sent('P', 0);
  filter.Sent('O', 2 * kMs);
  EXPECT_FALSE(filter.Deadline()) << "removal on, nothing held: no wake-up needed";
  std::vector<EchoOutcome> out;
  filter.Received("P", 3 * kMs, out);
  ASSERT_TRUE(filter.Deadline());
  // The window counts from the 'O' at 2 ms, not from the 'P'; the extra nanosecond makes this the
  // first instant outside it.
  EXPECT_EQ(*filter.Deadline(), 2 * kMs + kWindow + 1);
  filter.Expire(2 * kMs + kWindow, out);
  EXPECT_TRUE(out.empty()) << "the window is still open at its last instant";
  filter.Expire(*filter.Deadline(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, "P");
  EXPECT_FALSE(filter.Deadline());

  EchoFilter undecided(EchoMode::kAuto, kWindow);
  undecided.Sent('P', 0);
  // Silence decides too: without a wake-up, auto could not settle on off when nothing comes back.
  EXPECT_TRUE(undecided.Deadline()) << "auto waits for its first echo";
}

TEST(EchoFilter, ModeNamesRoundTrip) {
  for (EchoMode mode : {EchoMode::kAuto, EchoMode::kOn, EchoMode::kOff})
    EXPECT_EQ(host::ParseEchoMode(host::EchoModeName(mode)), mode);
  // Names match exactly: capitals, a trailing space and a cut-off name are all refused.
  for (const char* bad : {"", "ON", "yes", "auto ", "of"}) EXPECT_FALSE(host::ParseEchoMode(bad));
}

// Nothing received is lost or doubled: every byte comes out once, removed or passed, in order.
TEST(EchoFilter, EveryReceivedByteComesOutOnceInOrder) {
  for (EchoMode mode : {EchoMode::kAuto, EchoMode::kOn, EchoMode::kOff}) {
    EchoFilter filter(mode, kWindow);
    std::vector<EchoOutcome> out;
    std::string received;
    uint32_t seed = 7;
    for (uint64_t t = 0; t < 2000; ++t) {
      // The fixed seed makes each run the same, and unsigned overflow wraps by definition. The
      // first step gives 3429651764: bits 16 and 17 are 0, so 'a', and bit 8 is 1, so it is sent.
      seed = seed * 1103515245 + 12345;
      const char byte = static_cast<char>('a' + (seed >> 16) % 4);
      if ((seed >> 8) & 1) {
        filter.Sent(static_cast<uint8_t>(byte), t * kMs);
      } else {
        filter.Received(std::string(1, byte), t * kMs, out);
        received += byte;
      }
    }
    // Closes any window still open, so that bytes held at the end come out before the comparison.
    filter.Expire(UINT64_MAX, out);
    std::string back;
    for (const EchoOutcome& o : out) back += o.bytes;
    EXPECT_EQ(back, received) << host::EchoModeName(mode);
  }
}

}  // namespace
