// Flows of the runs without a terminal on the simulated line: a survey sends the same bytes at
// the same times as Poll Mode - All Addresses, a timed poll stops where its time or count says,
// one address is polled as Poll Mode - Current Address polls, and the command check sends the
// Hardware Test's commands at its times and keeps each reply byte.
#include <string>
#include <vector>

#include "modes/command_check.h"
#include "modes/hardware_pass.h"
#include "modes/poll_modes.h"
#include "modes/unattended_poll.h"
#include "serial/command_frame.h"
#include "settings/interface_settings.h"
#include "support/console_fixture.h"

namespace {

// The reader: answers the polls of its addresses with an empty packet, and addressed commands
// with ACK, `delayMs` after the frame's ETX; silent elsewhere.
class Reader {
 public:
  Reader(platform::SimUart& sim, std::vector<uint8_t> addresses, uint64_t delayMs)
      : sim_(sim), addresses_(std::move(addresses)), delayMs_(delayMs) {
    sim_.SetResponder([this](uint8_t byte, uint64_t atMs) { Take(byte, atMs); });
  }
  int Polls() const { return polls_; }
  // Runs at every poll frame, with its 1-based number.
  void OnPoll(std::function<void(int)> hook) { onPoll_ = std::move(hook); }

 private:
  void Take(uint8_t byte, uint64_t atMs) {
    if (frame_.empty() && byte == kAck) return;
    frame_.push_back(static_cast<char>(byte));
    if (byte != kEtx) return;
    const auto address = static_cast<uint8_t>(static_cast<uint8_t>(frame_[0]) - 0x80);
    const bool poll = frame_.substr(1) == "\x02?\x03";
    frame_.clear();
    if (poll) ++polls_;
    if (poll && onPoll_) onPoll_(polls_);
    bool ours = false;
    for (uint8_t a : addresses_) ours |= a == address;
    if (!ours) return;
    if (poll)
      sim_.Arrive(std::string{static_cast<char>(0x80 + address), '\x02', '\0', '\x03'},
                  atMs + delayMs_);
    else
      sim_.Arrive(std::string(1, static_cast<char>(kAck)), atMs + delayMs_);
  }

  platform::SimUart& sim_;
  std::vector<uint8_t> addresses_;
  uint64_t delayMs_;
  std::string frame_;
  int polls_ = 0;
  std::function<void(int)> onPoll_;
};

// The bytes sent, each with its time from the first.
std::vector<platform::SimUart::SentByte> FromFirst(std::vector<platform::SimUart::SentByte> sent) {
  const uint64_t first = sent.empty() ? 0 : sent.front().timeMs;
  for (auto& byte : sent) byte.timeMs -= first;
  return sent;
}

class UnattendedRunFlow : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    InterfaceSettings.protocol.Assign("Yes");
    InterfaceSettings.pollingDelay = 7;
    InterfaceSettings.pollTimeout = 30;
    InterfaceSettings.machineSpeed = 2;
  }
};

TEST_F(UnattendedRunFlow, ASurveySendsWhatPollModeAllAddressesSendsAtTheSameTimes) {
  InterfaceSettings.pollRange = 2;  // 000 thru 031
  constexpr int kPasses = 2, kPolls = kPasses * 32;
  std::vector<platform::SimUart::SentByte> polled;
  {
    Reader reader(sim, {1, 5, 31}, 4);
    // Esc typed as the last poll goes out: the mode leaves after that cycle. Until then a
    // far-off Esc keeps the key script from running out.
    keys.Esc(uint64_t{1} << 40);
    reader.OnPoll([&](int n) {
      if (n != kPolls) return;
      keys.Clear();
      keys.Esc(clock.NowMs());
    });
    interfaceSelected = true;
    RunUntilIdle([] { PollAllAddresses(); });
    ASSERT_EQ(reader.Polls(), kPolls);
    polled = FromFirst(sim.SentBytes());
  }
  sim.ClearSent();
  Reader reader(sim, {1, 5, 31}, 4);
  PollRunPlan plan;
  plan.low = 0;
  plan.high = 31;
  plan.passes = kPasses;
  const uint64_t start = clock.NowMs();
  ASSERT_EQ(RunUnattendedPoll(plan), RunEnd::kDone);
  EXPECT_EQ(reader.Polls(), kPolls);
  EXPECT_EQ(FromFirst(sim.SentBytes()), polled);
  // 3 answers (4 ms each) and 58 time-outs (60 looks, 59 ms), a pause of 14 ms after each poll.
  EXPECT_EQ(clock.NowMs() - start, 2u * 3 * 4 + 2u * 29 * 59 + kPolls * 14u);
  EXPECT_FALSE(sim.IsOpen());
}

TEST_F(UnattendedRunFlow, ATimedPollStopsAtItsTimeOrItsCount) {
  struct Case {
    uint64_t forMs, cycles;
    int polls;
  };
  // A cycle to a silent address: 59 ms of time-out (60 looks) and 14 ms of pause; no cycle
  // starts once the time has passed.
  for (const Case c : {Case{730, 0, 10}, Case{731, 0, 11}, Case{0, 7, 7}}) {
    SCOPED_TRACE(std::to_string(c.forMs) + " ms, " + std::to_string(c.cycles) + " cycles");
    sim.ClearSent();
    Reader reader(sim, {}, 0);
    PollRunPlan plan;
    plan.kind = PollRunKind::kTimedPoll;
    plan.low = 10;
    plan.high = 12;
    plan.forMs = c.forMs;
    plan.cycles = c.cycles;
    RunUnattendedPoll(plan);
    EXPECT_EQ(reader.Polls(), c.polls);
    EXPECT_EQ(PollCounters.timeouts, static_cast<uint32_t>(c.polls));
  }
}

TEST_F(UnattendedRunFlow, OneAddressIsPolledAsPollModeCurrentAddressPolls) {
  InterfaceSettings.protocol.Assign("No ");  // the runs poll in the addressed form regardless
  Reader reader(sim, {9}, 4);
  PollRunPlan plan;
  plan.kind = PollRunKind::kTimedPoll;
  plan.oneAddress = true;
  plan.low = plan.high = 9;
  plan.cycles = 2;
  ASSERT_EQ(RunUnattendedPoll(plan), RunEnd::kDone);
  const auto sent = FromFirst(sim.SentBytes());
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sent[0].byte, 0x89);
  // The reply 4 ms after the poll, the ACK 10 x 2 ms after the reply, the pause, the next poll.
  EXPECT_EQ(sent[4].byte, kAck);
  EXPECT_EQ(sent[4].timeMs, 4u + 20u);
  EXPECT_EQ(sent[5].timeMs, 4u + 20u + 14u);
  EXPECT_TRUE(sim.AnnouncedUses().back().multidrop);
  EXPECT_EQ(PollCounters.emptyPackets, 2u);
}

TEST_F(UnattendedRunFlow, TheCheckSendsTheHardwareTestsCommandsAndKeepsEachReply) {
  InterfaceSettings.machineSpeed = 1;
  Reader reader(sim, {7}, 12);
  ASSERT_EQ(RunCommandCheck(7), RunEnd::kDone);
  const std::vector<const char*> commands = {"{00", "[00", "}00", "]00", "&50", "!01"};
  ASSERT_EQ(CheckReplies().size(), commands.size());
  EXPECT_EQ(CheckCommandCount(), commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    EXPECT_STREQ(CheckReplies()[i].command, commands[i]);
    EXPECT_TRUE(CheckReplies()[i].replied);
    EXPECT_EQ(CheckReplies()[i].byte, kAck);
    EXPECT_EQ(CheckReplies()[i].afterMs, 12u);
  }
  // The pauses of the Hardware Test (6000 ms) and the six replies of 12 ms; nothing else sent.
  const auto sent = FromFirst(sim.SentBytes());
  EXPECT_EQ(sent.size(), 6u * 6u);
  EXPECT_EQ(sent.back().timeMs, 6000u - 1500u + 5u * 12u);
  EXPECT_EQ(sim.SentText().find('?'), std::string::npos);

  Reader silent(sim, {}, 0);
  RunCommandCheck(8);
  ASSERT_EQ(CheckReplies().size(), commands.size());
  EXPECT_FALSE(CheckReplies()[0].replied);
  EXPECT_EQ(CheckReplies()[0].afterMs, 29u);  // the reply time-out: 30 looks, 29 pauses
}

TEST_F(UnattendedRunFlow, APortThatCannotBeOpenedSendsNothing) {
  sim.SetPresent(false);
  PollRunPlan plan;
  EXPECT_EQ(RunUnattendedPoll(plan), RunEnd::kPortFailed);
  EXPECT_EQ(RunCommandCheck(1), RunEnd::kPortFailed);
  EXPECT_TRUE(sim.SentBytes().empty());
  EXPECT_TRUE(CheckReplies().empty());
}

}  // namespace
