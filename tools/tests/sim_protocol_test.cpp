// The simulated reader's protocol on its own clock: bytes in at a time, bytes out with the time
// they are due, and the event log, without a pseudo-terminal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "simulator.h"

namespace qmsim {
namespace {

using namespace std::string_literals;

// Drives the simulator with raw bytes and a hand-set clock, then compares the bytes that come
// back, the reader state and the exact log lines. The fixture builds a simulator from a config; a
// test sets now_, and Exchange() hands the bytes to Receive() and collects what is due through
// Advance(), TakeNext() and Sent(). Time stands still unless a test changes now_, so due times and
// log times can be compared to the millisecond. Two of the tests are tables, one for request and
// answer sequences and one for setting commands, while the others follow a single scenario.
constexpr Micros kMs = kMicrosPerMs;
const std::string kPoll1 = "\x81\x02?\x03";
// The s suffix is needed because of the NUL inside: built from a plain char pointer, the string
// would end after two bytes instead of four.
const std::string kEmpty1 = "\x81\x02\0\x03"s;
const std::string kAckByte = "\x06";

// Builds the packet expected from a reader: address byte with the high bit set, STX, text, ETX.
// Address 5 gives 0x85; 127 is the highest address that fits, giving 0xFF.
std::string Data(int address, const std::string& text) {
  return std::string(1, static_cast<char>(0x80 + address)) + "\x02" + text + "\x03";
}

// Holds one simulator, its clock and the log it writes. Members are destroyed in reverse order, so
// the simulator goes first, then the log, then the lines the log's callback appends to; keep the
// declarations in this order.
class SimulatorTest : public ::testing::Test {
 protected:
  // Replaces the simulator but leaves now_ and lines_ alone, so a second call in one test starts
  // the new simulator at the current time and adds to the same log.
  void Make(SimConfig config) {
    sim_ = std::make_unique<Simulator>(std::move(config), log_);
    sim_->Start(now_);
  }

  // The bytes received at the current time, then every answer due by then, in order.
  std::string Exchange(const std::string& in) {
    sim_->Receive(in, now_);
    return SendDue();
  }

  // Plays the part of the transport. Advance() comes first so that work whose time has come can
  // still add to the outbox before it is drained.
  std::string SendDue() {
    std::string out;
    sim_->Advance(now_);
    // Only the front entry is looked at: an answer not yet due ends the loop, and whatever stands
    // behind it waits as well.
    while (!sim_->Outbox().empty() && sim_->Outbox().front().due <= now_) {
      const Transmission t = sim_->TakeNext();
      out += t.bytes;
      // Reports the transmission as written at now_; this is what produces the "tx" log lines, so
      // without it the tests that look for them would fail.
      sim_->Sent(t, now_);
    }
    return out;
  }

  // Matches a whole line, time prefix included, anywhere in the log so far. It says nothing about
  // order or repeats; tests that care compare lines_ directly.
  bool Logged(const std::string& line) const {
    for (const std::string& l : lines_) {
      if (l == line) return true;
    }
    return false;
  }

  std::vector<std::string> lines_;
  EventLog log_{[this](const std::string& line) { lines_.push_back(line); }};
  // Null until Make() has run, so a test has to call Make() before Exchange() or SendDue().
  std::unique_ptr<Simulator> sim_;
  Micros now_ = 0;
};

// The bytes in go to the simulator in one piece, and out is everything due at that same moment. An
// empty out demands silence.
struct Step {
  std::string in;
  std::string out;
};

// Steps of one case share a simulator, so each builds on the queue and the pending ACK left by the
// step before. The configure function starts from a default SimConfig and must be set, since it is
// called for every case.
struct ExchangeCase {
  const char* name;
  std::function<void(SimConfig&)> configure;
  std::vector<Step> steps;
};

// Shows that a bar code stays queued until an ACK directly follows its packet. With "ABC" queued,
// poll, command, 0x06, poll yields the packet, an ACK for the command, silence, and then the same
// packet again, because the command came between packet and ACK.
TEST_F(SimulatorTest, ExchangesTable) {
  const std::vector<ExchangeCase> cases = {
      {"poll with nothing queued: empty packet", [](SimConfig&) {}, {{kPoll1, kEmpty1}}},
      {"poll with a bar code: data packet, then empty once acknowledged",
       [](SimConfig& c) { c.scans = {"ABC"}; },
       {{kPoll1, Data(1, "ABC")}, {kAckByte, ""}, {kPoll1, kEmpty1}}},
      {"no ACK: the same bar code again",
       [](SimConfig& c) { c.scans = {"ABC"}; },
       {{kPoll1, Data(1, "ABC")}, {kPoll1, Data(1, "ABC")}, {kAckByte, ""}, {kPoll1, kEmpty1}}},
      {"bar codes leave the queue oldest first",
       [](SimConfig& c) {
         c.scans = {"A1", "B2"};
       },
       {{kPoll1, Data(1, "A1")},
        {kAckByte, ""},
        {kPoll1, Data(1, "B2")},
        {kAckByte, ""},
        {kPoll1, kEmpty1}}},
      {"an ACK counts only right after the data packet",
       [](SimConfig& c) { c.scans = {"ABC"}; },
       {{kPoll1, Data(1, "ABC")},
        {"\x81\x02{00\x03", kAckByte},
        {kAckByte, ""},
        {kPoll1, Data(1, "ABC")}}},
      {"an ACK with nothing sent removes nothing",
       [](SimConfig& c) { c.scans = {"ABC"}; },
       {{kAckByte, ""}, {kPoll1, Data(1, "ABC")}}},
      {"other addresses are silent",
       [](SimConfig&) {},
       {{"\x82\x02?\x03", ""}, {"\x80\x02}02\x03", ""}, {kPoll1, kEmpty1}}},
      {"addressed commands are answered with ACK",
       [](SimConfig&) {},
       {{"\x81\x02}02\x03", kAckByte},
        {"\x81\x02\0ASE\x03"s, kAckByte},
        {"\x81\x02\0NOPE\x03"s, kAckByte},
        {"\x81\x02\x03", kAckByte}}},
      {"plain commands are not answered",
       [](SimConfig&) {},
       {{"}02\r", ""}, {"\0ASE\r"s, ""}, {"?\r", ""}, {"junk\r", ""}}},
      {"broken frames are dropped and the next frame is answered",
       [](SimConfig&) {},
       {{"\x81}02\x03", ""},
        {"\x81\x02}0" + std::string(300, '9') + "\x03", ""},
        {kPoll1, kEmpty1}}},
      {"addresses 0 and 127",
       [](SimConfig& c) {
         // The two ends of the address range, 0x80 and 0xFF on the wire. The list replaces the
         // default address 1, which is why the last poll gets no answer.
         c.addresses = {0, 127};
       },
       {{"\x80\x02?\x03", "\x80\x02\0\x03"s}, {"\xFF\x02?\x03", "\xFF\x02\0\x03"s}, {kPoll1, ""}}},
      {"--silent answers nothing",
       [](SimConfig& c) {
         c.silent = true;
         c.scans = {"ABC"};
       },
       {{kPoll1, ""}, {"\x81\x02}02\x03", ""}}},
      {"--echo: each frame comes back ahead of its answer, and the ACK still counts",
       [](SimConfig& c) {
         // Expected output is the input followed by the answer. The ACK step returns just the
         // echoed byte; that the bar code was removed shows in the empty packet one step later.
         c.echo = true;
         c.scans = {"ABC"};
       },
       {{kPoll1, kPoll1 + Data(1, "ABC")},
        {kAckByte, kAckByte},
        {kPoll1, kPoll1 + kEmpty1},
        {"\x81\x02}02\x03", "\x81\x02}02\x03" + kAckByte}}},
      {"--echo: unanswered bytes come back too",
       [](SimConfig& c) { c.echo = true; },
       {{"\x82\x02?\x03", "\x82\x02?\x03"},
        {"}02\r", "}02\r"},
        {"\x81}02\x03", "\x81}02\x03"},
        {"\xFF\x80", "\xFF\x80"}}},
      {"--echo with --silent: the echo is the adapter's, not the reader's",
       [](SimConfig& c) {
         c.echo = true;
         c.silent = true;
       },
       {{kPoll1, kPoll1}}},
      {"several addresses: a queue each",
       [](SimConfig& c) {
         c.addresses = {1, 5};
       },
       {{kPoll1, kEmpty1}, {"\x85\x02?\x03", "\x85\x02\0\x03"s}}},
  };
  for (const ExchangeCase& c : cases) {
    SimConfig config;
    c.configure(config);
    // A new simulator for each case keeps queued bar codes and pending ACKs from leaking into the
    // next one.
    Make(config);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // The clock runs on across cases, because Make() does not reset it: the first step happens
      // at 100 ms, the next at 200 ms, and so on.
      now_ += 100 * kMs;
      EXPECT_EQ(Exchange(c.steps[i].in), c.steps[i].out) << c.name << ", step " << i + 1;
    }
  }
}

// An ACK is a bare byte without an address, so it can only be matched to the packet sent last.
// Polling address 1 in between makes the first ACK belong to that empty packet, and "FIVE" is sent
// again until its own ACK arrives.
TEST_F(SimulatorTest, SeveralAddressesKeepTheirOwnQueueAndAck) {
  SimConfig config;
  config.addresses = {1, 5};
  Make(config);
  sim_->Find(5)->Enqueue("FIVE", now_);
  EXPECT_EQ(Exchange("\x85\x02?\x03"), Data(5, "FIVE"));
  EXPECT_EQ(Exchange(kPoll1), kEmpty1);  // addr 1 has nothing; the ACK below is not for 5
  EXPECT_EQ(Exchange(kAckByte), "");
  EXPECT_EQ(Exchange("\x85\x02?\x03"), Data(5, "FIVE"));
  EXPECT_EQ(Exchange(kAckByte), "");
  EXPECT_EQ(Exchange("\x85\x02?\x03"), "\x85\x02\0\x03"s);
}

// The empty packet is acknowledged too, and its ACK is logged under that name instead of being
// reported as unexpected. The "0 waiting" is the count after the bar code has been removed.
TEST_F(SimulatorTest, AckIsLoggedForThePacketItFollows) {
  SimConfig config;
  config.scans = {"ABC"};
  Make(config);
  Exchange(kPoll1);
  Exchange(kAckByte);
  Exchange(kPoll1);
  Exchange(kAckByte);
  EXPECT_TRUE(Logged("0.000 rx ACK for addr 1's data packet"));
  EXPECT_TRUE(Logged("0.000 addr 1: bar code \"ABC\" acknowledged (0 waiting)"));
  EXPECT_TRUE(Logged("0.000 rx ACK for addr 1's empty packet"));
}

TEST_F(SimulatorTest, ReplyDelayHoldsEveryAnswerOnTheSimulatorsClock) {
  SimConfig config;
  config.replyDelay = 250 * kMs;
  Make(config);
  now_ = 1000 * kMs;
  EXPECT_EQ(Exchange(kPoll1), "");
  // Must stop the test on failure, since the next line calls front(), which is undefined on an
  // empty outbox.
  ASSERT_EQ(sim_->Outbox().size(), 1u);
  EXPECT_EQ(sim_->Outbox().front().due, 1250 * kMs);
  // One millisecond early nothing may leave; at 1250 ms the answer goes, because an entry due
  // exactly now counts as due.
  now_ = 1249 * kMs;
  EXPECT_EQ(SendDue(), "");
  now_ = 1250 * kMs;
  EXPECT_EQ(SendDue(), kEmpty1);
  EXPECT_TRUE(Logged("1.000 rx addressed, addr 1: \"?\""));
  // In the log, control bytes appear in caret form (STX as ^B, NUL as ^@) and bytes such as 0x81
  // as \x81. The time is that of sending, 250 ms after the "rx" line.
  EXPECT_TRUE(Logged("1.250 tx addr 1: empty packet \"\\x81^B^@^C\""));
  now_ = 2000 * kMs;
  EXPECT_EQ(Exchange("\x81\x02}02\x03"), "");
  EXPECT_EQ(sim_->Outbox().front().due, 2250 * kMs);
}

TEST_F(SimulatorTest, EchoComesBackAtOncePieceByPieceAndAheadOfADelayedAnswer) {
  SimConfig config;
  config.echo = true;
  config.replyDelay = 250 * kMs;
  Make(config);
  now_ = 1000 * kMs;
  EXPECT_EQ(Exchange("\x81\x02"), "\x81\x02");  // a frame that arrives in two reads
  // The frame is complete only with this read, so the delay runs from here: 1001 + 250 = 1251 ms.
  // The echo does not wait for the frame to be complete.
  now_ = 1001 * kMs;
  EXPECT_EQ(Exchange("?\x03"), "?\x03");
  now_ = 1100 * kMs;
  EXPECT_EQ(Exchange("X"), "X");  // ahead of the answer that is not yet due
  now_ = 1251 * kMs;
  EXPECT_EQ(SendDue(), kEmpty1);
  EXPECT_TRUE(Logged("1.000 tx echo: \"\\x81^B\""));
  EXPECT_TRUE(Logged("1.001 tx echo: \"?^C\""));
  EXPECT_TRUE(Logged("1.251 tx addr 1: empty packet \"\\x81^B^@^C\""));
}

TEST_F(SimulatorTest, EchoThatCannotGoBackIsBoundedAndLogged) {
  SimConfig config;
  config.echo = true;
  Make(config);
  // The console sends and nothing is written back meanwhile (it does not read).
  sim_->Receive(std::string(kEchoBacklog - 10, 'a'), now_);
  // Ten bytes of room are left and fourteen arrive, so the digits are echoed and the four bytes of
  // the poll are not. The poll is still answered: the limit cuts the echo, not what the reader
  // receives.
  sim_->Receive("0123456789" + kPoll1, now_);
  std::string back;
  while (!sim_->Outbox().empty()) back += sim_->TakeNext().bytes;
  EXPECT_EQ(back, std::string(kEchoBacklog - 10, 'a') + "0123456789" + kEmpty1);
  EXPECT_TRUE(Logged("0.000 echo: 4 bytes not echoed, 65526 still waiting to go back"));
  // A hand-made transmission that never was in the outbox, used to check how long lines are
  // shortened: of 100 bytes, 64 are shown and 36 counted.
  sim_->Sent({std::string(100, 'a'), 0, -1, TransmissionKind::kEcho}, now_);
  EXPECT_TRUE(Logged("0.000 tx echo: \"" + std::string(kLoggedBytes, 'a') + "\" and 36 more"));
}

TEST_F(SimulatorTest, LogsCommandsAnswersAndChangesWithTheirTime) {
  Make({});
  now_ = 12345 * kMs;
  Exchange("\x81\x02}02\x03");
  now_ = 13001 * kMs;
  Exchange("\x81\x02\0ACE\x03"s);
  Exchange("\x82\x02?\x03");
  Exchange("\0ASD\r"s);
  Exchange("\x06");
  // One input, two outcomes: the address byte without STX is dropped as a broken frame, and the
  // rest up to CR is then taken as the plain command "{00", which switches the red LED off.
  Exchange("\x81{00\r");
  const std::vector<std::string> expected = {
      "12.345 rx addressed, addr 1: \"}02\"",
      "12.345 addr 1: red LED on for 2 s",
      "12.345 tx addr 1: ACK",
      "13.001 rx addressed, addr 1: \"^@ACE\"",
      "13.001 addr 1: Code 39 check digit on",
      "13.001 tx addr 1: ACK",
      "13.001 rx addressed, addr 2: \"?\" (address not served, ignored)",
      "13.001 rx plain: \"^@ASD\"",
      "13.001 addr 1: Code 39 start/stop characters not transmitted",
      "13.001 rx ACK (no packet waiting for it)",
      "13.001 rx broken frame for addr 1 (no STX after the address byte): dropped",
      "13.001 rx plain: \"{00\"",
      "13.001 addr 1: red LED off",
  };
  // Compares the whole log, so an extra, missing or reordered line fails the test, including one
  // logged by Start().
  EXPECT_EQ(lines_, expected);
}

TEST_F(SimulatorTest, OutputsGoOffWhenTheirTimeIsUp) {
  Make({});
  Reader& r = *sim_->Find(1);
  Exchange("}02\r");
  Exchange("&50\r");
  Exchange("!05\r");
  Exchange("]00\r");
  EXPECT_TRUE(r.RedLed().on);
  // The next deadline is the earliest among the running outputs: the speaker at 500 ms, ahead of
  // the red LED at 2000 ms and the relay at 5000 ms.
  EXPECT_EQ(sim_->NextDeadline(), 500 * kMs);
  now_ = 500 * kMs;
  // Called for its Advance(), which switches off outputs whose time is up; the plain commands
  // leave nothing to send.
  SendDue();
  EXPECT_FALSE(r.Speaker().on);
  EXPECT_TRUE(Logged("0.500 addr 1: speaker off (time up)"));
  now_ = 1999 * kMs;
  SendDue();
  EXPECT_TRUE(r.RedLed().on);
  now_ = 2000 * kMs;
  SendDue();
  EXPECT_FALSE(r.RedLed().on);
  EXPECT_TRUE(Logged("2.000 addr 1: red LED off (time up)"));
  now_ = 5000 * kMs;
  SendDue();
  EXPECT_FALSE(r.Relay().on);
  EXPECT_EQ(sim_->NextDeadline(), kNever);  // the green LED stays on until "[" switches it off
  EXPECT_TRUE(r.GreenLed().on);
  EXPECT_TRUE(Logged("0.000 addr 1: green LED on until switched off"));
  Exchange("[00\r");
  EXPECT_FALSE(r.GreenLed().on);
}

struct ProgrammingCase {
  std::string letters;  // after the NUL
  const char* logged;   // nullptr: unknown command
  // Checks the one setting the command should change. It may be null when logged is null, as it is
  // not called then.
  std::function<bool(const ReaderSettings&)> holds;
};

TEST_F(SimulatorTest, ProgrammingCommandsChangeTheSettingsTable) {
  using S = ReaderSettings;
  // The cases run in order on one simulator and settings carry over, so an "off" entry after its
  // "on" entry sees a real change. Beep times count in tens of milliseconds: "STE07" gives 70 ms
  // and "STE15" gives 150 ms.
  const std::vector<ProgrammingCase> cases = {
      {"AF", "Code 39 off", [](const S& s) { return !s.code39On; }},
      {"AO", "Code 39 on", [](const S& s) { return s.code39On; }},
      {"AO07", "Code 39 on (value 07)", [](const S& s) { return s.code39On; }},
      {"ACE", "Code 39 check digit on", [](const S& s) { return s.code39CheckDigit; }},
      {"ACD5", "Code 39 check digit off (value 5)", [](const S& s) { return !s.code39CheckDigit; }},
      {"ATE", "Code 39 check digit transmitted", [](const S& s) { return s.code39CheckDigitSent; }},
      {"ATD", "Code 39 check digit not transmitted",
       [](const S& s) { return !s.code39CheckDigitSent; }},
      {"AL12", "Code 39 length 12", [](const S& s) { return s.code39Length == 12; }},
      {"ASD", "Code 39 start/stop characters not transmitted",
       [](const S& s) { return !s.code39StartStopSent; }},
      {"ASE", "Code 39 start/stop characters transmitted",
       [](const S& s) { return s.code39StartStopSent; }},
      {"HF", "Interleaved 2 of 5 off", [](const S& s) { return !s.i25On; }},
      {"HO", "Interleaved 2 of 5 on", [](const S& s) { return s.i25On; }},
      {"HCE", "Interleaved 2 of 5 check digit on", [](const S& s) { return s.i25CheckDigit; }},
      {"HCD", "Interleaved 2 of 5 check digit off", [](const S& s) { return !s.i25CheckDigit; }},
      {"HTE", "Interleaved 2 of 5 check digit transmitted",
       [](const S& s) { return s.i25CheckDigitSent; }},
      {"HTD", "Interleaved 2 of 5 check digit not transmitted",
       [](const S& s) { return !s.i25CheckDigitSent; }},
      {"HL08", "Interleaved 2 of 5 length 8", [](const S& s) { return s.i25Length == 8; }},
      {"HA3", "Interleaved 2 of 5 check digit algorithm 3",
       [](const S& s) { return s.i25Algorithm == 3; }},
      {"STE07", "beep after a good read for 70 ms",
       [](const S& s) { return s.goodReadBeepMs == 70; }},
      {"STE15", "beep after a good read for 150 ms",
       [](const S& s) { return s.goodReadBeepMs == 150; }},
      {"STD", "no beep after a good read", [](const S& s) { return s.goodReadBeepMs == 0; }},
      {"RTE05", "relay on after a good read for 5 s",
       [](const S& s) { return s.goodReadRelayS == 5; }},
      {"RTD", "no relay after a good read", [](const S& s) { return s.goodReadRelayS == 0; }},
      {"LGE03", "green LED on after a good read for 3 s",
       [](const S& s) { return s.goodReadGreenS == 3; }},
      {"LRE04", "red LED on after a good read for 4 s",
       [](const S& s) { return s.goodReadRedS == 4; }},
      {"LGD", "green LED on after a good read disabled",
       [](const S& s) { return s.goodReadGreenS == 0; }},
      {"LRD42", "red LED on after a good read disabled (value 42)",
       [](const S& s) { return s.goodReadRedS == 0; }},
      {"LGO", "green LED on after power-up", [](const S& s) { return s.greenOnAtPowerUp; }},
      {"LRO", "red LED on after power-up", [](const S& s) { return s.redOnAtPowerUp; }},
      {"LGF", "green LED off after power-up", [](const S& s) { return !s.greenOnAtPowerUp; }},
      {"LRF", "red LED off after power-up", [](const S& s) { return !s.redOnAtPowerUp; }},
      // Wrong digit counts and unknown letters change nothing.
      {"AL1", nullptr, nullptr},
      {"HA12", nullptr, nullptr},
      {"STE", nullptr, nullptr},
      {"ASE05", nullptr, nullptr},
      {"AO123", nullptr, nullptr},
      {"XY", nullptr, nullptr},
      {"ace", nullptr, nullptr},
      {"AL1A", nullptr, nullptr},
  };
  Make({});
  for (const ProgrammingCase& c : cases) {
    // Has to be a copy: a reference to the live settings would change along with them, and the
    // comparison for unknown commands would pass whatever happened.
    const ReaderSettings before = sim_->Find(1)->Settings();
    lines_.clear();
    Exchange("\x81\x02\0"s + c.letters + "\x03");
    // Each command logs three lines: received, effect, ACK sent. Unknown commands are acknowledged
    // as well, so the count holds for them, and the line at index 1 is the one to compare.
    ASSERT_EQ(lines_.size(), 3u) << c.letters;
    const ReaderSettings& after = sim_->Find(1)->Settings();
    if (c.logged == nullptr) {
      EXPECT_EQ(lines_[1], "0.000 addr 1: unknown command \"^@" + c.letters + "\"");
      EXPECT_EQ(after, before) << c.letters;
    } else {
      EXPECT_EQ(lines_[1], std::string("0.000 addr 1: ") + c.logged);
      EXPECT_TRUE(c.holds(after)) << c.letters;
    }
  }
}

TEST_F(SimulatorTest, SampleBarCodesFollowTheSettings) {
  SimConfig config;
  config.scanEvery = 1000 * kMs;
  Make(config);
  Reader& r = *sim_->Find(1);
  // The first sample label is due one full interval after Start(), not at once.
  EXPECT_EQ(sim_->NextDeadline(), 1000 * kMs);
  now_ = 1000 * kMs;
  SendDue();
  now_ = 2000 * kMs;
  SendDue();
  // Labels alternate: odd numbers are Code 39, even ones Interleaved 2 of 5, with one running
  // number shared by both.
  ASSERT_EQ(r.Queue().size(), 2u);
  EXPECT_EQ(r.Queue()[0], "*CODE39-0001*");
  EXPECT_EQ(r.Queue()[1], "0000000002");
  EXPECT_TRUE(Logged("1.000 addr 1: speaker on for 20 ms (good read)"));

  // Start/stop off, check characters verified and sent; a length setting is kept only.
  for (const char* c : {"ASD", "ACE", "ATE", "HCE", "HTE", "RTE02", "LGE01"}) {
    Exchange("\x81\x02\0"s + c + "\x03");
  }
  now_ = 3000 * kMs;
  SendDue();
  now_ = 4000 * kMs;
  SendDue();
  ASSERT_EQ(r.Queue().size(), 4u);
  // The check character goes after the text, with the asterisks gone because of "ASD". For
  // "CODE39-0003" the sum is 75 + 36 + 3 = 114, and 114 mod 43 = 28, which is 'S'.
  EXPECT_EQ(r.Queue()[2], "CODE39-0003" + std::string(1, Code39CheckCharacter("CODE39-0003")));
  EXPECT_EQ(r.Queue()[3], "000000000" + std::string(1, Interleaved2of5CheckDigit("000000000")));
  EXPECT_TRUE(r.Relay().on);
  // The 1 s from the read at 3000 ms ends exactly at 4000 ms, so the LED is on here because the
  // second read lit it again.
  EXPECT_TRUE(r.GreenLed().on);

  // Check characters verified but not sent; symbologies off read nothing.
  for (const char* c : {"ATD", "HTD", "AF"}) Exchange("\x81\x02\0"s + c + "\x03");
  now_ = 5000 * kMs;
  SendDue();
  now_ = 6000 * kMs;
  SendDue();
  // Two intervals but one new entry: label 5 is Code 39, now off, and is logged as not read. It
  // still uses up its number, so label 6 is Interleaved 2 of 5, queued without its check digit.
  ASSERT_EQ(r.Queue().size(), 5u);
  EXPECT_EQ(r.Queue()[4], "000000000");
  EXPECT_TRUE(Logged("5.000 addr 1: Code 39 label \"CODE39-0005\" not read: Code 39 off"));
}

TEST_F(SimulatorTest, CheckCharacters) {
  EXPECT_EQ(Code39CheckCharacter("CODE39"), 'W');  // 12+24+13+14+3+9 = 75, 75 mod 43 = 32
  // An empty text sums to 0, which selects the first character of the set.
  EXPECT_EQ(Code39CheckCharacter(""), '0');
  EXPECT_EQ(Interleaved2of5CheckDigit("1234567"), '0');  // 3*7+6+3*5+4+3*3+2+3*1 = 60
  // The last digit has weight 3, so the sum is 3 and the check digit brings it up to 10: 7.
  EXPECT_EQ(Interleaved2of5CheckDigit("0000000001"), '7');
}

TEST_F(SimulatorTest, Rs232SendsEveryGoodReadAtOnceAndQueuesIt) {
  SimConfig config;
  config.scanEvery = 3000 * kMs;
  config.rs232 = true;
  config.replyDelay = 500 * kMs;  // an answer, not a good read: not delayed
  Make(config);
  now_ = 3000 * kMs;
  EXPECT_EQ(SendDue(), "*CODE39-0001*\r");
  // Sending a good read does not take it off the queue, so it still waits there for a poll.
  EXPECT_EQ(sim_->Find(1)->Queue().size(), 1u);
  EXPECT_TRUE(Logged("3.000 tx addr 1: good read \"*CODE39-0001*^M\""));
}

TEST_F(SimulatorTest, QueueHoldsALimitedNumberOfBarCodes) {
  Make({});
  Reader& r = *sim_->Find(1);
  // Offers C0 to C66 to a queue of 64. C0 to C63 stay and the last three are dropped: a full queue
  // refuses new bar codes and keeps the oldest.
  for (std::size_t i = 0; i < kQueueCapacity + 3; ++i) {
    std::string code = "C";
    code += std::to_string(i);
    r.Enqueue(code, now_);
  }
  EXPECT_EQ(r.Queue().size(), kQueueCapacity);
  EXPECT_EQ(r.Queue().front(), "C0");
  EXPECT_TRUE(Logged("0.000 addr 1: queue full (64), bar code \"C64\" dropped"));
}

TEST_F(SimulatorTest, PowerUpSettingsLightTheLeds) {
  Make({});
  Exchange("\0LGO\r"s);
  Exchange("\0LRO\r"s);
  // Starting the same simulator again stands for a power-up. The two settings were made after the
  // first Start(), so they have to survive this one to light the LEDs.
  sim_->Start(now_);
  EXPECT_TRUE(sim_->Find(1)->GreenLed().on);
  EXPECT_TRUE(sim_->Find(1)->RedLed().on);
}

}  // namespace
}  // namespace qmsim
