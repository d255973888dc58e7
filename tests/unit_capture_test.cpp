// The capture as the host and the logic drive it: whole output texts of a poll exchange, lines
// in time order whatever order their frames end in, the one deadline, the end of a run, and a
// poll mode played against a reader that answers late or not at all, whose lines and summary
// add up to the mode's counters.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture.h"

namespace {

using namespace std::string_literals;
using capture::Capture;
using capture::Micros;
using capture::PortUse;
using capture::ReplyOutcome;

constexpr Micros kStart = 1798107302LL * 1000000;  // 2026-12-24T10:15:02 local

capture::PortOpening Pty() {
  capture::PortOpening port;
  port.path = "/tmp/reader";
  port.device = "/dev/pts/7";
  port.asked = {9600, 8, 'N', 1};
  port.applied = port.asked;
  return port;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line of a drained capture, the header of the run left out.
std::vector<std::string> Drain(Capture& c) {
  std::vector<std::string> lines = Lines(c.Output());
  c.OutputWritten(c.Output().size());
  return lines;
}

TEST(Capture, OnePollExchangeWhole) {
  Capture c({"1.0.0", kStart, 3600});
  c.ModeOpensPort("Poll Mode - Current Address", PortUse::kPolling, kStart);
  c.PortOpened(Pty(), kStart + 100);
  c.Transmitted("\x81\x02?\x03", kStart + 1000);
  c.PollSent(1, kStart + 1001);
  c.Received("\x81\x02", kStart + 21000);
  c.Received("12345\x03", kStart + 27546);
  c.Transmitted("\x06", kStart + 38000);
  c.ReplyCounted(1, ReplyOutcome::kData, 8, kStart + 38001);
  c.PollModeEnded(kStart + 50000);
  c.PortClosed(kStart + 50001);
  EXPECT_EQ(Drain(c),
            (std::vector<std::string>{
                "# quillmar: 1.0.0",
                "# started: 2026-12-24T10:15:02.000000 +01:00",
                "# open: COM1 /tmp/reader -> /dev/pts/7 9600 8N1 Poll Mode - Current Address",
                "2026-12-24T10:15:02.001000 +0.000000 TX POLL a=001 81 02 3F 03 |\u00FC^B?^C|",
                "2026-12-24T10:15:02.027546 +0.026546 RX DATA a=001 81 02 31 32 33 34 35 03 "
                "|\u00FC^B12345^C|",
                "2026-12-24T10:15:02.038000 +0.010454 TX ACK 06 |^F|",
                "# poll summary: Poll Mode - Current Address",
                "# a=001 polls=1 data=1 empty=0 timeouts=0 reply_ms=26.55/26.55/26.55",
                "# collisions: 0",
            }));
  EXPECT_EQ(c.TakeCsv(),
            "address,polls,data,empty,timeouts,reply_ms_min,reply_ms_median,reply_ms_max\n"
            "1,1,1,0,0,26.55,26.55,26.55\n");
  EXPECT_EQ(c.TakeCsv(), std::nullopt);
}

// The reply time runs from the poll frame's last byte written to the reply's ETX read, however
// the logic's event and the written bytes fall; a packet that came before its poll has none.
TEST(Capture, ReplyTimeRunsFromThePollFramesLastByte) {
  struct Case {
    const char* name;
    bool eventFirst, frameWritten, replyEarly;
    const char* replyMs;
  };
  const Case cases[] = {
      {"the event after the frame", false, true, false, "19.00/19.00/19.00"},
      {"the event before the frame", true, true, false, "19.00/19.00/19.00"},
      {"the frame's bytes dropped: from the event", false, false, false, "18.00/18.00/18.00"},
      {"a packet from before the poll", false, true, true, "-"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Capture c({"1.0.0", kStart, 0});
    c.ModeOpensPort("Poll Mode - Current Address", PortUse::kPolling, kStart);
    c.PortOpened(Pty(), kStart);
    if (k.replyEarly)
      c.Received(
          "\x81\x02"
          "A\x03",
          kStart + 500);
    if (k.eventFirst) c.PollSent(1, kStart + 100);
    if (k.frameWritten) c.Transmitted("\x81\x02?\x03", kStart + 1000);
    if (!k.eventFirst) c.PollSent(1, kStart + 2000);
    if (!k.replyEarly)
      c.Received(
          "\x81\x02"
          "A\x03",
          kStart + 20000);
    c.ReplyCounted(1, ReplyOutcome::kData, 4, kStart + 21000);
    c.PollModeEnded(kStart + 30000);
    const std::string out(c.Output());
    EXPECT_NE(out.find("# a=001 polls=1 data=1 empty=0 timeouts=0 reply_ms="s + k.replyMs + "\n"),
              std::string::npos)
        << out;
  }
}

TEST(Capture, LinesComeOutInTimeOrder) {
  Capture c({"1.0.0", kStart, 0});
  Drain(c);
  c.ModeOpensPort("Terminal Mode", PortUse::kTerminal, kStart);
  c.PortOpened(Pty(), kStart);
  Drain(c);
  c.Received("ab", kStart + 1000);  // open until the line has been quiet
  c.Transmitted("x", kStart + 1500);
  c.EchoRemoved("x", kStart + 1600);
  EXPECT_TRUE(Drain(c).empty()) << "the typed key waits for the text before it";
  const Micros silence = 2 * 1042;  // two characters of 10 bits at 9600
  ASSERT_EQ(c.NextDeadline(), kStart + 1000 + silence);
  c.Tick(kStart + 1000 + silence - 1);
  EXPECT_TRUE(c.Output().empty());
  c.Tick(kStart + 1000 + silence);
  EXPECT_EQ(Drain(c), (std::vector<std::string>{
                          "2026-12-24T10:15:02.001000 +0.000000 RX TEXT 61 62 |ab|",
                          "2026-12-24T10:15:02.001500 +0.000500 TX TEXT 78 |x|",
                          "2026-12-24T10:15:02.001600 +0.000100 RX ECHO 78 |x|",
                      }));
  c.DeviceGone(kStart + 5000);
  c.Rs485("adapter", kStart + 5001);
  c.Latency(16, kStart + 5002);
  c.Warning("reply time-out 20 ms is short", kStart + 5003);
  c.DeviceBack("/tmp/reader", "/dev/pts/9", kStart + 6000);
  c.Received("z", kStart + 6500);
  c.PortClosed(kStart + 6900);
  c.PortOpenFailed(2, "/dev/ttyUSB1", "not a tty", kStart + 6950);
  c.Finish(kStart + 7000);
  EXPECT_EQ(Drain(c), (std::vector<std::string>{
                          "# device gone",
                          "# rs485: adapter",
                          "# latency: 16 ms",
                          "# warning: reply time-out 20 ms is short",
                          "# device back: /tmp/reader -> /dev/pts/9",
                          "2026-12-24T10:15:02.006500 +0.004900 RX TEXT 7A |z|",
                          "# open failed: COM2 /dev/ttyUSB1 Terminal Mode: not a tty",
                      }));
}

TEST(Capture, OneDeadlineForTheSilenceAndTheOutput) {
  Capture c({"1.0.0", kStart, 0});
  // The header waits at most kOutputDelay.
  EXPECT_EQ(c.NextDeadline(), kStart + Capture::kOutputDelay);
  EXPECT_FALSE(c.OutputDue(kStart + Capture::kOutputDelay - 1));
  EXPECT_TRUE(c.OutputDue(kStart + Capture::kOutputDelay));
  c.OutputWritten(c.Output().size());
  EXPECT_EQ(c.NextDeadline(), std::nullopt) << "idle: no timer";
  capture::PortOpening port = Pty();
  port.applied = {1200, 7, 'E', 2};  // 11 bits: 9167 us a character
  port.extraSilence = 16000;         // the adapter's latency
  c.ModeOpensPort("Terminal Mode", PortUse::kTerminal, kStart);
  c.PortOpened(port, kStart);
  c.OutputWritten(c.Output().size());
  c.Received("q", kStart + 10);
  EXPECT_EQ(c.NextDeadline(), kStart + 10 + 2 * 9167 + 16000);
  c.Tick(kStart + 10 + 2 * 9167 + 16000);
  EXPECT_EQ(c.NextDeadline(), kStart + 10 + 2 * 9167 + 16000 + Capture::kOutputDelay);
  // A large backlog is due at once.
  c.Transmitted(std::string(Capture::kOutputHighWater / 30, 'k'), kStart + 100000);
  EXPECT_TRUE(c.OutputDue(kStart + 100000));
}

TEST(Capture, EndOfRunMidPollKeepsEveryFrameAndTheSummary) {
  Capture c({"1.0.0", kStart, 0});
  c.ModeOpensPort("Poll Mode - All Addresses", PortUse::kPolling, kStart);
  c.PortOpened(Pty(), kStart);
  c.Transmitted("\x80\x02?\x03", kStart + 10);
  c.PollSent(0, kStart + 11);
  c.EchoRemoved("\x80\x02?\x03", kStart + 300);
  c.Collision(kStart + 400);
  c.Received("\x80\x02", kStart + 2000);  // the run ends while the reply comes in
  c.Finish(kStart + 3000);
  const std::vector<std::string> lines = Drain(c);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 7, lines.end()),
            (std::vector<std::string>{
                "2026-12-24T10:15:02.000010 +0.000000 TX POLL a=000 80 02 3F 03 |\u00C7^B?^C|",
                "2026-12-24T10:15:02.000300 +0.000290 RX ECHO a=000 80 02 3F 03 |\u00C7^B?^C|",
                "# collision",
                "2026-12-24T10:15:02.002000 +0.001700 RX TEXT a=000 80 02 |\u00C7^B|",
                "# poll summary: Poll Mode - All Addresses",
                "# a=000 polls=1 data=0 empty=0 timeouts=0 reply_ms=-",
                "# collisions: 1",
            }));
  EXPECT_TRUE(c.TakeCsv().has_value());
}

// The figures belong to a poll mode whose port opened: one whose port failed writes no summary
// and leaves the last poll mode's CSV alone, whatever mode opens the port next.
TEST(Capture, APollModeWhosePortFailedHasNoSummary) {
  Capture c({"1.0.0", kStart, 0});
  c.ModeOpensPort("Poll Mode - All Addresses", PortUse::kPolling, kStart);
  c.ModeOpensPort("Terminal Mode", PortUse::kTerminal, kStart + 10);
  c.PortOpened(Pty(), kStart + 20);
  c.Transmitted("x", kStart + 30);
  c.PortClosed(kStart + 40);
  c.Finish(kStart + 50);
  for (const std::string& line : Drain(c))
    EXPECT_EQ(line.find("# poll summary"), std::string::npos);
  EXPECT_FALSE(c.TakeCsv().has_value());
}

// The poll mode's loop played against a reader that answers on time, late, in part or not at
// all, with a ring between them as the host has it: whatever happens, the lines of each kind
// and the summary say what the counters count, and every received byte is on exactly one line.
TEST(Capture, ThePollModesCountersAndTheLinesAddUp) {
  std::mt19937 random(15);
  Capture c({"1.0.0", kStart, 0});
  c.ModeOpensPort("Poll Mode - All Addresses", PortUse::kPolling, kStart);
  c.PortOpened(Pty(), kStart);
  struct Arrival {
    Micros time;
    char byte;
  };
  std::deque<Arrival> line;  // bytes on their way, in time order
  std::deque<char> ring;
  Micros now = kStart;
  uint32_t data = 0, empty = 0, timeouts = 0;
  size_t received = 0;
  std::string allLines;
  auto deliverUntil = [&](Micros until) {
    while (!line.empty() && line.front().time <= until) {
      c.Received(std::string(1, line.front().byte), line.front().time);
      ring.push_back(line.front().byte);
      line.pop_front();
      ++received;
    }
    c.Tick(until);
  };
  const Micros timeout = 50000;
  for (int poll = 0; poll < 400; ++poll) {
    const uint8_t address = static_cast<uint8_t>(poll % 8);
    c.Transmitted(std::string{static_cast<char>(0x80 + address), 2, '?', 3}, now);
    c.PollSent(address, now);
    const int answer = static_cast<int>(random() % 5);  // 0 on time, 1 late, 2 part, 3 none
    Micros at = std::max(now, line.empty() ? now : line.back().time) + 3000;
    const std::string reply = answer == 2 ? std::string{static_cast<char>(0x80 + address), 2}
                                          : std::string{static_cast<char>(0x80 + address), 2,
                                                        random() % 2 ? 'D' : '\0', 3};
    if (answer != 3) {
      if (answer == 1) at += timeout + 5000;
      for (char b : reply) line.push_back({at += 1000, b});
    }
    // CollectReply: each byte with the whole time-out, up to ETX.
    std::string taken;
    bool timedOut = false;
    for (;;) {
      if (ring.empty()) {
        const Micros deadline = now + timeout;
        if (line.empty() || line.front().time > deadline) {
          deliverUntil(deadline);
          now = deadline;
          timedOut = true;
          break;
        }
        now = line.front().time;
        deliverUntil(now);
      }
      taken += ring.front();
      ring.pop_front();
      if (taken.back() == 3) break;
    }
    if (timedOut) {
      ++timeouts;
      c.ReplyCounted(address, ReplyOutcome::kTimeout, taken.size(), now);
    } else {
      c.Transmitted("\x06", now += 100);
      const bool isEmpty = taken.size() < 3 || taken[2] == 0;
      ++(isEmpty ? empty : data);
      c.ReplyCounted(address, isEmpty ? ReplyOutcome::kEmpty : ReplyOutcome::kData, taken.size(),
                     now);
    }
    allLines += c.Output();
    c.OutputWritten(c.Output().size());
  }
  c.PollModeEnded(now);
  deliverUntil(now + 10 * timeout);
  c.PortClosed(now + 10 * timeout);
  c.Finish(now + 10 * timeout);
  allLines += c.Output();

  uint32_t dataLines = 0, emptyLines = 0, polls = 0, acks = 0;
  size_t rxBytes = 0;
  std::string previousTime;
  for (const std::string& l : Lines(allLines)) {
    if (l.starts_with("#")) continue;
    const std::string time = l.substr(0, 26);
    EXPECT_LE(previousTime, time) << l;
    previousTime = time;
    EXPECT_EQ(l[27], '+') << l;
    dataLines += l.find(" RX DATA ") != std::string::npos;
    emptyLines += l.find(" RX EMPTY ") != std::string::npos;
    polls += l.find(" TX POLL ") != std::string::npos;
    acks += l.find(" TX ACK ") != std::string::npos;
    if (l.find(" RX ") != std::string::npos) {
      const std::string hex = l.substr(0, l.find(" |"));
      for (size_t i = hex.find(" RX ") + 4; i + 3 <= hex.size(); ++i)
        if (hex[i] == ' ' && isxdigit(hex[i + 1]) && isxdigit(hex[i + 2]) &&
            (i + 3 == hex.size() || hex[i + 3] == ' '))
          ++rxBytes;
    }
  }
  EXPECT_EQ(polls, 400u);
  EXPECT_EQ(dataLines, data);
  EXPECT_EQ(emptyLines, empty);
  EXPECT_EQ(acks, data + empty);
  EXPECT_EQ(rxBytes, received);
  uint32_t sumData = 0, sumEmpty = 0, sumTimeouts = 0, sumPolls = 0;
  for (int a = 0; a < 8; ++a) {
    const auto& f = c.Statistics().Of(static_cast<uint8_t>(a));
    sumData += f.data;
    sumEmpty += f.empty;
    sumTimeouts += f.timeouts;
    sumPolls += f.polls;
    EXPECT_EQ(f.polls, f.data + f.empty + f.timeouts);
    EXPECT_LE(f.replyTimes.Max(), 2 * timeout);
  }
  EXPECT_EQ(sumPolls, 400u);
  EXPECT_EQ(sumData, data);
  EXPECT_EQ(sumEmpty, empty);
  EXPECT_EQ(sumTimeouts, timeouts);
  EXPECT_GT(timeouts, 0u);
  EXPECT_GT(data, 0u);
  EXPECT_GT(empty, 0u);
}

}  // namespace
