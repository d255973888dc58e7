// Flows of the two poll modes against a scripted reader on the simulated line: the poll frames
// and ACKs with their virtual times, the reply collection and its counting, the output area and
// its scrolling, the address stepping, the hold, Esc, the refusals and the port failure.
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "flow_routine_support.h"
#include "modes/poll_modes.h"
#include "serial/command_frame.h"
#include "settings/interface_settings.h"
#include "shell/main_menu.h"
#include "support/console_fixture.h"
#include "support/line_event_recorder.h"
#include "toolkit/keys.h"

namespace {

// A constructor rather than member defaults: gcc 12 at -O3 takes an aggregate with defaults,
// built inside a table of temporaries, for one that may be destroyed uninitialized.
struct Reply {
  Reply(std::string text = {}, uint64_t delay = 0, uint64_t gap = 0)
      : bytes(std::move(text)), delayMs(delay), gapMs(gap) {}
  std::string bytes;
  uint64_t delayMs;  // after the poll frame's ETX
  uint64_t gapMs;    // between two bytes of the reply
};

// The far end of the line: cuts what the console sends into poll frames and ACKs, and answers
// each poll with the next reply of its script (none once the script is used up).
class ScriptedReader {
 public:
  ScriptedReader(platform::SimUart& sim, platform::ScriptedKeys& keys) : sim_(sim), keys_(keys) {
    sim_.SetResponder([this](uint8_t byte, uint64_t atMs) { Take(byte, atMs); });
  }
  void Queue(Reply reply) { replies_.push_back(std::move(reply)); }
  // Every poll gets the reply this gives for its 1-based number and its address.
  void AnswerWith(std::function<Reply(int, uint8_t)> answer) { answer_ = std::move(answer); }
  // Types Esc as poll `n` goes out; the mode notices it at the end of that cycle. Until then a
  // far-off Esc keeps the key script from running out; keys still waiting at poll `n` are
  // dropped, so it is called after the test's own keys, which are all read by then.
  void EscAtPoll(int n) {
    escAtPoll_ = n;
    keys_.Esc(kNeverMs);
  }
  // Runs at every poll, before the reply.
  void OnPoll(std::function<void(int)> hook) { onPoll_ = std::move(hook); }

  const std::vector<uint8_t>& Addresses() const { return addresses_; }
  const std::vector<uint64_t>& PollTimes() const { return pollTimes_; }
  const std::vector<uint64_t>& AckTimes() const { return ackTimes_; }
  int Polls() const { return static_cast<int>(addresses_.size()); }
  const std::string& Unexpected() const { return unexpected_; }

 private:
  static constexpr uint64_t kNeverMs = uint64_t{1} << 40;

  void Take(uint8_t byte, uint64_t atMs) {
    if (frame_.empty() && byte == kAck) {
      ackTimes_.push_back(atMs);
      return;
    }
    if (frame_.empty()) frameStart_ = atMs;
    frame_.push_back(static_cast<char>(byte));
    if (byte != kEtx) return;
    if (frame_.size() == 4 && static_cast<uint8_t>(frame_[0]) >= 0x80 &&
        frame_.substr(1) == "\x02?\x03")
      Polled(static_cast<uint8_t>(frame_[0] - 0x80), frameStart_);
    else
      unexpected_ += frame_;
    frame_.clear();
  }

  void Polled(uint8_t address, uint64_t atMs) {
    addresses_.push_back(address);
    pollTimes_.push_back(atMs);
    const int n = Polls();
    if (onPoll_) onPoll_(n);
    if (n == escAtPoll_) {
      keys_.Clear();
      keys_.Esc(atMs);
    }
    Reply reply;
    if (answer_) {
      reply = answer_(n, address);
    } else if (!replies_.empty()) {
      reply = replies_.front();
      replies_.pop_front();
    }
    for (size_t i = 0; i < reply.bytes.size(); ++i) {
      const uint64_t at = atMs + reply.delayMs + i * reply.gapMs;
      if (at == atMs)
        sim_.Arrive(reply.bytes.substr(i, 1));
      else
        sim_.Arrive(reply.bytes.substr(i, 1), at);
    }
  }

  platform::SimUart& sim_;
  platform::ScriptedKeys& keys_;
  std::deque<Reply> replies_;
  std::function<Reply(int, uint8_t)> answer_;
  std::function<void(int)> onPoll_;
  int escAtPoll_ = 0;
  std::string frame_;
  uint64_t frameStart_ = 0;
  std::vector<uint8_t> addresses_;
  std::vector<uint64_t> pollTimes_;
  std::vector<uint64_t> ackTimes_;
  std::string unexpected_;
};

std::string CounterLine(unsigned polls, unsigned timeouts, unsigned data, unsigned empty) {
  char line[100];
  std::snprintf(line, sizeof line,
                "Polls:%6u Timeouts:%6u Data Packets Received:%6u Empty Packets:%6u", polls,
                timeouts, data, empty);
  return line;
}

struct Counters {
  unsigned polls = 0, timeouts = 0, data = 0, empty = 0;
};

// Reads the counter line back from row 7.
Counters ShownCounters() {
  Counters c;
  std::string row(platform::RowText(7, 2, 78));
  std::sscanf(row.c_str(), "Polls:%u Timeouts:%u Data Packets Received:%u Empty Packets:%u",
              &c.polls, &c.timeouts, &c.data, &c.empty);
  return c;
}

constexpr const char* kHelp = "<F1>  Hold Screen   <ESCAPE> Exit Polling Mode";

class PollModeFlow : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    interfaceSelected = true;
    InterfaceSettings.protocol.Assign("Yes");
    InterfaceSettings.unitAddress = 5;
    unitAddressText = RebuildNumberText(5, 3);
    currentAddress = 1;
  }
  bool RunCurrent() {
    return RunUntilIdle([] {
      DrawMainMenu();
      PollCurrentAddress();
    });
  }
  bool RunAll() {
    return RunUntilIdle([] {
      DrawMainMenu();
      PollAllAddresses();
    });
  }
  // A line of the output area, columns 2 to 79.
  std::string OutputRow(int row) const { return Row(row, 2, 78); }
  static std::string Padded(std::string text) {
    text.resize(78, ' ');
    return text;
  }

  ScriptedReader reader{sim, keys};
};

TEST_F(PollModeFlow, CurrentAddressScreenCellByCellAfterOneEmptyPacket) {
  InterfaceSettings.colourScreen = true;
  reader.Queue({std::string("\x85\x02\x00\x03", 4)});
  reader.EscAtPoll(1);
  ASSERT_TRUE(RunCurrent());
  flow::WorkScreen expected;
  expected.Put(21, 5, "QUILLMARCH POLLING ROUTINE - ADDRESS: 005")
      .Put(2, 7, CounterLine(1, 0, 0, 1))
      .Put(2, 9, "\x85^B^@^C")
      .Put(20, 25, kHelp);
  expected.ExpectOnScreen();
  flow::ExpectAttributes(4, 24, 0x1F);
  flow::ExpectAttributes(25, 25, 0x4F);  // row 25 cleared and written in the highlight colours
  EXPECT_EQ(Row(2, 2, 28), " Quillmarch Test System V1.0");
  // Poll at 0; the reply is waiting at once; ACK after 10 ms; the pause; Esc noticed at 110.
  EXPECT_EQ(reader.PollTimes(), std::vector<uint64_t>{0});
  EXPECT_EQ(reader.AckTimes(), std::vector<uint64_t>{10});
  EXPECT_EQ(clock.NowMs(), 110u);
  EXPECT_EQ(reader.Unexpected(), "");
  EXPECT_FALSE(sim.IsOpen());
  EXPECT_EQ(sim.OpenCount(), 1);
  EXPECT_EQ(sim.CloseCount(), 1);
  EXPECT_EQ(currentAddress, 5);
}

TEST_F(PollModeFlow, MonochromeHelpLineInTheMonochromeHighlight) {
  reader.EscAtPoll(1);
  ASSERT_TRUE(RunCurrent());
  flow::ExpectAttributes(25, 25, 0x10);
  flow::ExpectAttributes(6, 24, 0x07);
  for (int column = 21; column < 21 + 41; ++column) EXPECT_EQ(Attr(column, 5), 0x0F) << column;
}

struct ReplyCase {
  const char* name;
  Reply reply;
  bool displayAllPolls;
  Counters counters;  // after the one poll
  std::vector<uint64_t> ackTimes;
  std::string line;  // row 9, columns 2 on; "" when no line
  uint64_t endMs;    // when Esc is noticed, after the pause of 100 ms
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class PollReplies : public PollModeFlow, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(PollReplies, CountAcknowledgeAndShowTheReply) {
  const ReplyCase& c = GetParam();
  InterfaceSettings.displayAllPolls = c.displayAllPolls;
  reader.Queue(c.reply);
  reader.EscAtPoll(1);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(OutputRow(7),
            CounterLine(c.counters.polls, c.counters.timeouts, c.counters.data, c.counters.empty));
  EXPECT_EQ(reader.AckTimes(), c.ackTimes);
  EXPECT_EQ(OutputRow(9), Padded(c.line));
  EXPECT_EQ(OutputRow(10), Padded(""));
  EXPECT_EQ(outputRow, c.line.empty() ? 8 : 9);
  EXPECT_EQ(clock.NowMs(), c.endMs);
  EXPECT_EQ(PollCounters.pollsSent,
            PollCounters.timeouts + PollCounters.dataPackets + PollCounters.emptyPackets);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PollReplies,
    ::testing::Values(
        ReplyCase{"EmptyPacket",
                  {std::string("\x85\x02\x00\x03", 4)},
                  true,
                  {1, 0, 0, 1},
                  {10},
                  "\x85^B^@^C",
                  110},
        ReplyCase{"DataPacket",
                  {"\x85\x02"
                   "0123456789\x03"},
                  true,
                  {1, 0, 1, 0},
                  {10},
                  "\x85^B0123456789^C",
                  110},
        // Each byte has the whole time-out: four bytes 90 ms apart make one complete reply.
        ReplyCase{"SlowDataPacket",
                  {"\x85\x02"
                   "A\x03",
                   90, 90},
                  true,
                  {1, 0, 1, 0},
                  {370},
                  "\x85^BA^C",
                  470},
        // Cut off by a time-out: counted as a time-out, not acknowledged, still shown.
        ReplyCase{"CutOffReply",
                  {"\x85\x02"
                   "AB"},
                  true,
                  {1, 1, 0, 0},
                  {},
                  "\x85^BAB",
                  199},
        ReplyCase{"CutOffReplyWithoutDisplayAllPolls",
                  {"\x85\x02"
                   "AB"},
                  false,
                  {1, 1, 0, 0},
                  {},
                  "\x85^BAB",
                  199},
        // Ended by ETX but too short to carry a data byte: an empty packet.
        ReplyCase{"LoneEtx", {"\x03"}, true, {1, 0, 0, 1}, {10}, "^C", 110},
        ReplyCase{"TwoByteReply", {"\x85\x03"}, true, {1, 0, 0, 1}, {10}, "\x85^C", 110},
        ReplyCase{"NoReply", {}, true, {1, 1, 0, 0}, {}, "timeout", 199},
        ReplyCase{"NoReplyWithoutDisplayAllPolls", {}, false, {1, 1, 0, 0}, {}, "", 199},
        // A late reply: the time-out counts, the bytes wait in the ring for the next poll.
        ReplyCase{"LateReply",
                  {std::string("\x85\x02\x00\x03", 4), 150},
                  true,
                  {1, 1, 0, 0},
                  {},
                  "timeout",
                  199}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PollModeFlow, AllAddressesModeSendsItsAckWithoutTheWait) {
  InterfaceSettings.pollRange = 5;
  InterfaceSettings.machineSpeed = 3;
  reader.Queue({std::string("\xA0\x02\x00\x03", 4)});
  reader.EscAtPoll(1);
  ASSERT_TRUE(RunAll());
  EXPECT_EQ(reader.AckTimes(), std::vector<uint64_t>{0});
  EXPECT_EQ(clock.NowMs(), 300u);
  EXPECT_EQ(OutputRow(9), Padded(" 32-->\xA0^B^@^C"));
}

TEST_F(PollModeFlow, CurrentAddressAckWaitScalesWithMachineSpeed) {
  InterfaceSettings.machineSpeed = 3;
  reader.Queue(
      {"\x85\x02"
       "X\x03"});
  reader.EscAtPoll(1);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(reader.AckTimes(), std::vector<uint64_t>{30});
  EXPECT_EQ(clock.NowMs(), 30u + 300);
}

TEST_F(PollModeFlow, LateReplyIsTakenAsTheNextReply) {
  reader.Queue({std::string("\x85\x02\x00\x03", 4), 150});
  reader.EscAtPoll(2);
  ASSERT_TRUE(RunCurrent());
  // Poll 1 at 0 times out at 99 and pauses to 199; its reply came at 150 and answers poll 2.
  EXPECT_EQ(reader.PollTimes(), (std::vector<uint64_t>{0, 199}));
  EXPECT_EQ(reader.AckTimes(), std::vector<uint64_t>{209});
  EXPECT_EQ(OutputRow(7), CounterLine(2, 1, 0, 1));
  EXPECT_EQ(OutputRow(9), Padded("timeout"));
  EXPECT_EQ(OutputRow(10), Padded("\x85^B^@^C"));
}

TEST_F(PollModeFlow, PollTimeoutZeroChecksTheRingOnce) {
  InterfaceSettings.pollTimeout = 0;
  // Poll 1: the reply is there at once. Poll 2: it comes 1 ms late and is taken by poll 3.
  reader.Queue({std::string("\x85\x02\x00\x03", 4)});
  reader.Queue(
      {"\x85\x02"
       "D\x03",
       1});
  reader.EscAtPoll(3);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(reader.PollTimes(), (std::vector<uint64_t>{0, 110, 210}));
  EXPECT_EQ(OutputRow(7), CounterLine(3, 1, 1, 1));
  EXPECT_EQ(OutputRow(9), Padded("\x85^B^@^C"));
  EXPECT_EQ(OutputRow(10), Padded("timeout"));
  EXPECT_EQ(OutputRow(11), Padded("\x85^BD^C"));
}

TEST_F(PollModeFlow, SixteenthLineScrollsTheOutputAreaInsideTheFrame) {
  InterfaceSettings.colourScreen = true;
  InterfaceSettings.pollingDelay = 1;
  reader.AnswerWith([](int n, uint8_t) {
    char text[16];
    std::snprintf(text, sizeof text, "\x85\x02L%02d\x03", n);
    return Reply{text};
  });
  std::vector<std::string> after15;
  std::vector<std::string> after16;
  reader.OnPoll([&](int n) {
    if (n != 16 && n != 17) return;
    std::vector<std::string>& rows = n == 16 ? after15 : after16;
    for (int row = 1; row <= 25; ++row) rows.push_back(Row(row));
  });
  reader.EscAtPoll(17);
  ASSERT_TRUE(RunCurrent());
  auto line = [](int n) {
    char text[16];
    std::snprintf(text, sizeof text, "\x85^BL%02d^C", n);
    return std::string(text);
  };
  ASSERT_EQ(after15.size(), 25u);
  ASSERT_EQ(after16.size(), 25u);
  for (int row = 9; row <= 23; ++row) {
    EXPECT_EQ(after15[row - 1].substr(1, 78), Padded(line(row - 8))) << row;
    EXPECT_EQ(after16[row - 1].substr(1, 78), Padded(line(row - 7))) << row;
    EXPECT_EQ(OutputRow(row), Padded(line(row - 6))) << row;
    EXPECT_EQ(Row(row, 1, 1), "\xB3");
    EXPECT_EQ(Row(row, 80, 1), "\xB3");
  }
  EXPECT_EQ(Row(8), flow::Framed('\xC3', '\xC4', '\xB4'));
  EXPECT_EQ(Row(24), flow::Framed('\xC0', '\xC4', '\xD9'));
  EXPECT_EQ(OutputRow(7), CounterLine(17, 0, 17, 0));
  EXPECT_EQ(Row(25, 20, 46), kHelp);
  EXPECT_EQ(outputRow, 23);
  flow::ExpectAttributes(6, 24, 0x1F);
}

TEST_F(PollModeFlow, ScrolledRowIsBlankedInTheMonochromeAttribute) {
  InterfaceSettings.pollingDelay = 1;
  reader.AnswerWith([](int, uint8_t) { return Reply{"\x85\x02Z\x03"}; });
  reader.EscAtPoll(16);
  ASSERT_TRUE(RunCurrent());
  flow::ExpectAttributes(9, 23, 0x07);
  EXPECT_EQ(OutputRow(23), Padded("\x85^BZ^C"));
}

TEST_F(PollModeFlow, RangeFiveStepsFrom32To63AndBack) {
  InterfaceSettings.pollRange = 5;
  InterfaceSettings.pollTimeout = 1;
  InterfaceSettings.pollingDelay = 1;
  reader.EscAtPoll(34);
  ASSERT_TRUE(RunAll());
  std::vector<uint8_t> expected;
  for (int a = 32; a <= 63; ++a) expected.push_back(static_cast<uint8_t>(a));
  expected.push_back(32);
  expected.push_back(33);
  EXPECT_EQ(reader.Addresses(), expected);
  EXPECT_EQ(Row(5), std::string(18, ' ') + "QUILLMARCH POLLING ROUTINE - ADDRESSES 032 thru 063" +
                        std::string(11, ' '));
  EXPECT_EQ(OutputRow(23), Padded(" 33-->timeout"));
  EXPECT_EQ(OutputRow(22), Padded(" 32-->timeout"));
  EXPECT_EQ(OutputRow(21), Padded(" 63-->timeout"));
  EXPECT_EQ(OutputRow(7), CounterLine(34, 34, 0, 0));
  // The last address polled stays the address of the other modes.
  EXPECT_EQ(currentAddress, 33);
}

TEST_F(PollModeFlow, RangeOneSendsAddressBytes80ToFF) {
  InterfaceSettings.pollRange = 1;
  InterfaceSettings.pollTimeout = 1;
  InterfaceSettings.pollingDelay = 1;
  InterfaceSettings.displayAllPolls = false;
  reader.EscAtPoll(129);
  ASSERT_TRUE(RunAll());
  std::string firstBytes;
  for (size_t i = 0; i < sim.SentBytes().size(); i += 4)
    firstBytes.push_back(static_cast<char>(sim.SentBytes()[i].byte));
  std::string expected;
  for (int b = 0x80; b <= 0xFF; ++b) expected.push_back(static_cast<char>(b));
  expected.push_back('\x80');
  EXPECT_EQ(firstBytes, expected);
  EXPECT_EQ(currentAddress, 0);
  EXPECT_EQ(OutputRow(9), Padded(""));
}

TEST_F(PollModeFlow, CurrentAddressIsTheUnitAddressModulo256) {
  InterfaceSettings.unitAddress = 300;
  unitAddressText = RebuildNumberText(300, 3);
  currentAddress = 9;
  reader.EscAtPoll(2);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(reader.Addresses(), (std::vector<uint8_t>{44, 44}));
  EXPECT_EQ(Row(5, 21, 41), "QUILLMARCH POLLING ROUTINE - ADDRESS: 300");
  EXPECT_EQ(currentAddress, 44);
}

TEST_F(PollModeFlow, HoldFreezesPollingUntilF1AndIgnoresEveryOtherKey) {
  InterfaceSettings.colourScreen = true;
  keys.F(1, 50);
  keys.Esc(300);
  keys.Char('x', 400);
  keys.F(2, 450);
  keys.F(1, 1000);
  std::string heldRow;
  std::vector<uint8_t> heldAttrs;
  clock.Schedule(500, [&] {
    heldRow = Row(25);
    for (int column = 1; column <= 80; ++column) heldAttrs.push_back(Attr(column, 25));
  });
  reader.EscAtPoll(2);
  ASSERT_TRUE(RunCurrent());
  // Poll 1 at 0 times out and pauses to 199, where F1 holds; F1 again at 1000 releases.
  EXPECT_EQ(reader.PollTimes(), (std::vector<uint64_t>{0, 1000}));
  EXPECT_EQ(heldRow,
            std::string(19, ' ') + "Display on Hold - hit F1 to Release" + std::string(26, ' '));
  EXPECT_EQ(heldAttrs, std::vector<uint8_t>(80, 0x4F));
  EXPECT_EQ(Row(25), std::string(19, ' ') + kHelp + std::string(15, ' '));
  flow::ExpectAttributes(25, 25, 0x4F);
  EXPECT_EQ(Attr(2, 7), 0x1F);  // normal colours again after the release
  EXPECT_EQ(OutputRow(7), CounterLine(2, 2, 0, 0));
  EXPECT_EQ(clock.NowMs(), 1199u);
}

TEST_F(PollModeFlow, EscIsNoticedOnlyAfterThePause) {
  InterfaceSettings.pollingDelay = 500;
  keys.Esc(5);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(reader.Polls(), 1);
  EXPECT_EQ(clock.NowMs(), 99u + 500);
  EXPECT_FALSE(sim.IsOpen());
}

// An Esc typed during the pause is seen by the look after it: nothing more goes on the line.
TEST_F(PollModeFlow, EscDuringThePauseEndsTheModeWithNoFrameAfterIt) {
  InterfaceSettings.pollingDelay = 1000;
  reader.Queue({std::string("\x85\x02\x00\x03", 4)});
  keys.Esc(600);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(reader.Polls(), 1);
  ASSERT_FALSE(sim.SentBytes().empty());
  EXPECT_LT(sim.SentBytes().back().timeMs, 600u) << "a byte sent after the Esc";
  EXPECT_EQ(clock.NowMs(), 10u + 1000);
  EXPECT_FALSE(sim.IsOpen());
}

// A line that keeps sending without an ETX: each reply ends when it fills the 255-byte buffer,
// counts as a time-out, is not acknowledged and is shown; the pause and the key look follow, so
// Esc leaves within the cycle it was typed in.
TEST_F(PollModeFlow, BabblingLineIsCutAt255BytesAndEscStillLeaves) {
  const std::string babble = "RS232 12345\r";
  reader.AnswerWith([&](int, uint8_t) {
    std::string bytes;
    while (bytes.size() < 2000) bytes += babble;
    return Reply{bytes, 0, 1};  // a byte a millisecond, for two seconds
  });
  std::vector<Counters> shown;
  reader.OnPoll([&](int n) {
    if (n > 1) shown.push_back(ShownCounters());
  });
  keys.Esc(300);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(reader.Polls(), 1);
  EXPECT_TRUE(reader.AckTimes().empty());
  EXPECT_EQ(clock.NowMs(), 254u + 100) << "255 bytes a ms apart, then the pause";
  EXPECT_EQ(OutputRow(7), CounterLine(1, 1, 0, 0));
  std::string cut;
  while (cut.size() < 255) cut += babble;
  cut.resize(255);
  EXPECT_EQ(OutputRow(9), std::string(MakePrintable(cut).View()).substr(0, 78));
  EXPECT_EQ(OutputRow(10), Padded(""));
}

// Cut replies leave the rest of the stream in the ring; every cycle still ends, and counts.
TEST_F(PollModeFlow, EveryCutReplyCountsAsATimeOut) {
  reader.AnswerWith([](int, uint8_t) { return Reply{std::string(600, 'b')}; });
  reader.EscAtPoll(4);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(reader.Polls(), 4);
  EXPECT_TRUE(reader.AckTimes().empty());
  EXPECT_EQ(OutputRow(7), CounterLine(4, 4, 0, 0));
  EXPECT_EQ(reader.PollTimes()[1] - reader.PollTimes()[0], 100u) << "no wait: the bytes were there";
  EXPECT_EQ(OutputRow(12), Padded(std::string(78, 'b')));
}

TEST_F(PollModeFlow, OtherKeysAreConsumedAndPollingGoesOn) {
  keys.Type("ab");
  keys.Extended(platform::scan::kDown);
  reader.EscAtPoll(4);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(reader.Polls(), 4);
  EXPECT_EQ(keys.Pending(), 0u);
}

TEST_F(PollModeFlow, CountersAddUpAfterEveryReply) {
  const std::vector<Reply> replies = {
      {"\x85\x02"
       "D1\x03"},
      {std::string("\x85\x02\x00\x03", 4)},
      {},
      {"\x85\x02"
       "cut"},
      {"\x03"},
      {"\x85\x02"
       "D2\x03"},
      {},
      {std::string("\x85\x02\x00\x03", 4)},
  };
  for (const Reply& reply : replies) reader.Queue(reply);
  std::vector<Counters> shown;
  reader.OnPoll([&](int n) {
    if (n > 1) shown.push_back(ShownCounters());
  });
  reader.EscAtPoll(9);
  ASSERT_TRUE(RunCurrent());
  ASSERT_EQ(shown.size(), 8u);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].polls, i + 1);
    EXPECT_EQ(shown[i].polls, shown[i].timeouts + shown[i].data + shown[i].empty) << i;
  }
  EXPECT_EQ(OutputRow(7), CounterLine(9, 4, 2, 3));
}

TEST_F(PollModeFlow, RenderedReplyLongerThanTheAreaIsClippedAtColumn79) {
  InterfaceSettings.pollRange = 10;
  std::string data(100, 'x');
  reader.Queue({"\xE0\x02" + data + "\x03"});
  reader.EscAtPoll(1);
  ASSERT_TRUE(RunAll());
  const std::string rendered = " 96-->\xE0^B" + data + "^C";
  EXPECT_EQ(OutputRow(9), rendered.substr(0, 78));
  EXPECT_EQ(Row(9, 80, 1), "\xB3");
  EXPECT_EQ(Row(10), flow::Framed('\xB3', ' ', '\xB3'));
  EXPECT_EQ(OutputRow(7), CounterLine(1, 0, 1, 0));
}

TEST_F(PollModeFlow, CounterColumnsWidenPastSixDigits) {
  PollCounters = {1234567, 0, 12, 0};
  ShowPollCounters();
  EXPECT_EQ(Row(7, 2, 79),
            "Polls:1234567 Timeouts:     0 Data Packets Received:    12 Empty Packets:     0");
}

struct RefusalCase {
  const char* name;
  const char* protocol;
  bool selected;
  int column;
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class PollRefusals : public PollModeFlow, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PollRefusals, BeepLeaveTheMessageAndTouchNoPort) {
  const RefusalCase& c = GetParam();
  InterfaceSettings.protocol.Assign(c.protocol);
  interfaceSelected = c.selected;
  for (bool all : {false, true}) {
    platform::InitTextScreen();
    const uint64_t bells = Bells();
    ASSERT_TRUE(all ? RunAll() : RunCurrent());
    EXPECT_EQ(Bells(), bells + 1);
    EXPECT_EQ(Row(25), std::string(c.column - 1, ' ') + c.message +
                           std::string(80 - (c.column - 1) - std::string(c.message).size(), ' '));
    EXPECT_EQ(Row(5, 33, 9), "MAIN MENU");
  }
  EXPECT_EQ(sim.IirReads(1), 0u);
  EXPECT_TRUE(sim.SentBytes().empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, PollRefusals,
                         ::testing::Values(RefusalCase{"ProtocolOff", "No ", true, 20,
                                                       "Cannot Poll while Protocol is OFF"},
                                           RefusalCase{"ProtocolBeforeInterface", "No ", false, 20,
                                                       "Cannot Poll while Protocol is OFF"},
                                           RefusalCase{"InterfaceNotSelected", "Yes", false, 23,
                                                       "Interface has not been Selected"}),
                         [](const auto& test) { return std::string(test.param.name); });

// Only "No " refuses: any other protocol text polls, always in the addressed form.
TEST_F(PollModeFlow, ProtocolTextOtherThanNoStillPolls) {
  InterfaceSettings.protocol.Assign("NO ");
  reader.EscAtPoll(1);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(reader.Addresses(), std::vector<uint8_t>{5});
}

TEST_F(PollModeFlow, PortFailureShowsItsMessageOverThePollScreen) {
  sim.SetPresent(false);
  std::string messageRow;
  clock.Schedule(10, [&] { messageRow = Row(10); });
  keys.Char('x', 20);
  ASSERT_TRUE(RunAll());
  std::string failureRow = flow::Framed('\xB3', ' ', '\xB3');
  failureRow.replace(9, 31, "Comm port failure - hit any key");
  EXPECT_EQ(messageRow, failureRow);
  EXPECT_EQ(Row(5, 19, 51), "QUILLMARCH POLLING ROUTINE - ADDRESSES 000 thru 127");
  EXPECT_EQ(Row(25, 20, 46), kHelp);
  EXPECT_EQ(Row(7), flow::Framed('\xB3', ' ', '\xB3'));  // no counters: polling never began
  EXPECT_EQ(keys.Pending(), 0u);
  EXPECT_TRUE(sim.SentBytes().empty());
  EXPECT_EQ(currentAddress, 1);
}

TEST_F(PollModeFlow, FromTheMainMenuAndBackToItsFullDrawing) {
  keys.Down();
  keys.Down();
  keys.Enter();  // Poll Mode - Current Address
  reader.EscAtPoll(1);
  RunUntilIdle([] { MainMenu(); });
  EXPECT_EQ(reader.Polls(), 1);
  EXPECT_EQ(Row(5, 33, 9), "MAIN MENU");
  EXPECT_EQ(Row(8, 33, 4), "<---");
  EXPECT_EQ(Row(10, 33, 4), "    ");
  EXPECT_FALSE(sim.IsOpen());
}

// Every poll and every count is published with the address the screen shows, with the bytes
// the mode took for it, so that the capture's summary adds up to the counters on row 7.
TEST_F(PollModeFlow, PublishedEventsAddUpToTheScreensCounters) {
  using Outcome = platform::ReplyOutcome;
  LineEventRecorder recorder(sim);
  InterfaceSettings.pollRange = 2;  // 000 thru 031
  reader.AnswerWith([](int n, uint8_t address) -> Reply {
    const char a = static_cast<char>(0x80 + address);
    switch (n % 5) {
      case 0:
        return {std::string{a, '\x02'} + "DATA\x03"};
      case 1:
        return {std::string{a, '\x02', '\x00', '\x03'}};
      case 2:
        return {std::string{a, '\x02'} + "cut"};  // cut off by the time-out
      case 3:
        return {};
      default:
        return {std::string{a, '\x02', '\x00', '\x03'}, 150};  // late: taken by the next poll
    }
  });
  reader.EscAtPoll(40);
  ASSERT_TRUE(RunAll());
  EXPECT_EQ(recorder.modes, std::vector<std::string>{"Poll Mode - All Addresses"});
  EXPECT_EQ(recorder.uses, std::vector<platform::PortUse>{platform::PortUse::kPolling});
  EXPECT_EQ(recorder.opensBeforeMode, std::vector<int>{0});
  EXPECT_EQ(recorder.polls, reader.Addresses());
  ASSERT_EQ(recorder.replies.size(), recorder.polls.size());
  for (size_t i = 0; i < recorder.replies.size(); ++i)
    EXPECT_EQ(recorder.replies[i].address, recorder.polls[i]) << i;
  const Counters shown = ShownCounters();
  EXPECT_EQ(shown.polls, recorder.polls.size());
  EXPECT_EQ(shown.data, recorder.Count(Outcome::kData));
  EXPECT_EQ(shown.empty, recorder.Count(Outcome::kEmpty));
  EXPECT_EQ(shown.timeouts, recorder.Count(Outcome::kTimeout));
  // Polls 1-5 (addresses 0-4) get: empty, cut, none, late, data. The late reply is in the ring
  // when address 4 is polled and counts for it; the data reply to it counts for address 5.
  EXPECT_EQ(std::vector<LineEventRecorder::Counted>(recorder.replies.begin(),
                                                    recorder.replies.begin() + 6),
            (std::vector<LineEventRecorder::Counted>{{0, Outcome::kEmpty, 4},
                                                     {1, Outcome::kTimeout, 5},
                                                     {2, Outcome::kTimeout, 0},
                                                     {3, Outcome::kTimeout, 0},
                                                     {4, Outcome::kEmpty, 4},
                                                     {5, Outcome::kData, 7}}));
  EXPECT_EQ(recorder.ends, 1);
  EXPECT_EQ(recorder.repliesAtEnd, recorder.replies.size());
  EXPECT_TRUE(recorder.openAtEnd);
}

TEST_F(PollModeFlow, APortThatFailsPublishesTheModeAndNoEnd) {
  LineEventRecorder recorder(sim);
  sim.SetPresent(false);
  keys.Char('x', 20);
  ASSERT_TRUE(RunCurrent());
  EXPECT_EQ(recorder.modes, std::vector<std::string>{"Poll Mode - Current Address"});
  EXPECT_TRUE(recorder.polls.empty());
  EXPECT_EQ(recorder.ends, 0);
}

}  // namespace
