// Flows of the hardware test: its commands and their virtual times in both frame forms, the
// screen it leaves, the port failure path and the one key it reads.
#include <string>
#include <vector>

#include "flow_routine_support.h"
#include "modes/hardware_pass.h"
#include "settings/interface_settings.h"
#include "shell/main_menu.h"
#include "support/console_fixture.h"
#include "toolkit/keys.h"

namespace {

using flow::SentFrame;

struct TimedCommand {
  uint64_t timeMs;
  const char* command;
};

// The six commands at machineSpeed 1 in the plain form: 6000 ms of pauses in all.
const std::vector<TimedCommand> kCommandsAtSpeed1 = {
    {0, "{00"}, {0, "[00"}, {1000, "}00"}, {2000, "]00"}, {3250, "&50"}, {4500, "!01"},
};

class HardwareTestFlow : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    interfaceSelected = true;
  }
  // Draws the main menu, as the test is always entered from it, then runs the test.
  bool Run() {
    return RunUntilIdle([] {
      DrawMainMenu();
      HardwareTest();
    });
  }
};

TEST_F(HardwareTestFlow, PlainFormSendsSixCommandsWithSixSecondsOfPauses) {
  keys.Char('x');
  ASSERT_TRUE(Run());
  std::vector<SentFrame> expected;
  for (const TimedCommand& c : kCommandsAtSpeed1)
    expected.push_back({c.timeMs, flow::Plain(c.command)});
  EXPECT_EQ(flow::SentFrames(sim, '\r'), expected);
  EXPECT_EQ(clock.TotalPausedMs(), 6000u);
  // The completion message follows the relay command by 1.5 seconds; only then is a key read.
  EXPECT_EQ(keys.ReadTimes(), std::vector<uint64_t>{6000});
  EXPECT_EQ(KeyCode, 'x');
  EXPECT_TRUE(hardwareTestShown);
  EXPECT_EQ(sim.OpenCount(), 1);
  EXPECT_EQ(sim.CloseCount(), 1);
  EXPECT_FALSE(sim.IsOpen());
}

TEST_F(HardwareTestFlow, EveryPauseScalesWithMachineSpeed) {
  InterfaceSettings.machineSpeed = 9;
  keys.Char('x');
  ASSERT_TRUE(Run());
  std::vector<SentFrame> expected;
  for (const TimedCommand& c : kCommandsAtSpeed1)
    expected.push_back({c.timeMs * 9, flow::Plain(c.command)});
  EXPECT_EQ(flow::SentFrames(sim, '\r'), expected);
  // The relay step waits 4.5 s before and 13.5 s after its command.
  EXPECT_EQ(expected[5].timeMs, 40500u);
  EXPECT_EQ(keys.ReadTimes(), std::vector<uint64_t>{54000});
}

TEST_F(HardwareTestFlow, AddressedFormWaitsOneReplyTimeOutPerCommandOfASilentReader) {
  InterfaceSettings.protocol.Assign("Yes");
  currentAddress = 5;
  keys.Char('x');
  ASSERT_TRUE(Run());
  // A wait of 100 ms looks at the ring 100 times with 99 pauses of 1 ms in between.
  constexpr uint64_t kReplyWait = 99;
  std::vector<SentFrame> expected;
  uint64_t waited = 0;
  for (const TimedCommand& c : kCommandsAtSpeed1) {
    expected.push_back({c.timeMs + waited, flow::Addressed(5, c.command)});
    waited += kReplyWait;
  }
  EXPECT_EQ(flow::SentFrames(sim, '\x03'), expected);
  EXPECT_EQ(keys.ReadTimes(), std::vector<uint64_t>{6000 + 6 * kReplyWait});
}

TEST_F(HardwareTestFlow, AddressedFormGoesOnAtOnceWhenTheReaderAnswers) {
  InterfaceSettings.protocol.Assign("Yes");
  InterfaceSettings.pollTimeout = 9999;
  sim.SetResponder([this](uint8_t byte, uint64_t atMs) {
    if (byte == 0x03) sim.Arrive("\x06", atMs + 20);
  });
  keys.Char('x');
  ASSERT_TRUE(Run());
  std::vector<SentFrame> expected;
  uint64_t waited = 0;
  for (const TimedCommand& c : kCommandsAtSpeed1) {
    expected.push_back({c.timeMs + waited, flow::Addressed(1, c.command)});
    waited += 20;
  }
  EXPECT_EQ(flow::SentFrames(sim, '\x03'), expected);
}

TEST_F(HardwareTestFlow, LeavesTheFramedScreenWithEveryStepAndTheTitleBarUntouched) {
  InterfaceSettings.colourScreen = true;
  keys.Char('x');
  std::vector<platform::ScreenCell> titleBar;
  ASSERT_TRUE(RunUntilIdle([&] {
    DrawMainMenu();
    for (int row = 1; row <= 3; ++row)
      for (int column = 1; column <= 80; ++column)
        titleBar.push_back(platform::CellAt(column, row));
    HardwareTest();
  }));
  flow::WorkScreen expected;
  expected.Put(31, 5, "HARDWARE TEST")
      .Put(5, 9, "LED'S OFF")
      .Put(5, 10, "RED LED ON")
      .Put(5, 11, "GREEN LED ON")
      .Put(5, 12, "SPEAKER ON FOR 1/2 SECOND")
      .Put(5, 13, "RELAY ON FOR 1 SECOND")
      .Put(5, 15, "HARDWARE TEST COMPLETE - HIT ANY KEY TO CONTINUE");
  expected.ExpectOnScreen();
  // White on blue everywhere below the title bar: text, heading and frame alike.
  flow::ExpectAttributes(4, 25, 0x1F);
  size_t i = 0;
  for (int row = 1; row <= 3; ++row)
    for (int column = 1; column <= 80; ++column, ++i) {
      EXPECT_EQ(platform::CellAt(column, row).ch, titleBar[i].ch);
      EXPECT_EQ(platform::CellAt(column, row).attr, titleBar[i].attr);
    }
}

TEST_F(HardwareTestFlow, MonochromeScreenHasItsHeadingInBrightWhite) {
  keys.Char('x');
  ASSERT_TRUE(Run());
  for (int column = 1; column <= 80; ++column) {
    const bool heading = column >= 31 && column < 31 + 13;
    EXPECT_EQ(Attr(column, 5), heading ? 0x0F : 0x07) << column;
  }
  flow::ExpectAttributes(6, 25, 0x07);
}

TEST_F(HardwareTestFlow, StepLinesAppearAsTheirStepsBegin) {
  std::vector<std::string> seenAt1500;
  clock.Schedule(1500, [&] {
    for (int row = 9; row <= 13; ++row) seenAt1500.push_back(Row(row, 5, 25));
  });
  keys.Char('x');
  ASSERT_TRUE(Run());
  ASSERT_EQ(seenAt1500.size(), 5u);
  EXPECT_EQ(seenAt1500[0], "LED'S OFF                ");
  EXPECT_EQ(seenAt1500[1], "RED LED ON               ");
  EXPECT_EQ(seenAt1500[2], std::string(25, ' '));
}

TEST_F(HardwareTestFlow, KeyTypedDuringTheStepsWaitsForTheCompletionMessage) {
  keys.Char('a', 2500);
  keys.Char('b', 2600);
  ASSERT_TRUE(Run());
  EXPECT_EQ(keys.ReadTimes(), std::vector<uint64_t>{6000});
  EXPECT_EQ(KeyCode, 'a');
  EXPECT_EQ(keys.Pending(), 1u);
}

TEST_F(HardwareTestFlow, RefusesBeforeTheInterfaceIsSelected) {
  interfaceSelected = false;
  ASSERT_TRUE(Run());
  EXPECT_FALSE(hardwareTestShown);
  EXPECT_EQ(Bells(), 1u);
  EXPECT_EQ(Row(25, 20, 31), "Interface has not been Selected");
  EXPECT_EQ(Row(5, 33, 9), "MAIN MENU");
  EXPECT_EQ(sim.IirReads(1), 0u);
  EXPECT_TRUE(sim.SentBytes().empty());
}

TEST_F(HardwareTestFlow, PortFailureShowsItsMessageOverTheMenuAndTakesOneKey) {
  sim.SetPresent(false);
  keys.Up();
  ASSERT_TRUE(Run());
  EXPECT_TRUE(hardwareTestShown);
  EXPECT_EQ(Row(22, 1, 41), "         Comm port failure - hit any key ");
  EXPECT_EQ(Row(5, 33, 9), "MAIN MENU");
  EXPECT_EQ(Row(8, 4, 16), "Select Interface");
  EXPECT_EQ(keys.Pending(), 0u);  // WaitKey took the whole extended key
  EXPECT_TRUE(sim.SentBytes().empty());
  EXPECT_EQ(sim.OpenCount(), 0);
  EXPECT_EQ(sim.CloseCount(), 0);
}

// The plain read at the completion message takes only the 0 of an extended key; the menu's
// next WaitKey gets its scan code as a character: Down arrives as "P" and moves nothing.
TEST_F(HardwareTestFlow, ExtendedKeyAtTheCompletionLeavesItsScanCodeForTheMenu) {
  for (int i = 0; i < 7; ++i) keys.Down();
  keys.Enter();
  keys.Down();
  RunUntilIdle([] { MainMenu(); });
  ASSERT_EQ(keys.ReadTimes().size(), 7u * 2 + 1 + 2);
  EXPECT_EQ(keys.ReadTimes()[15], 6000u);
  EXPECT_EQ(keys.ReadTimes()[16], 6000u);
  EXPECT_EQ(KeyCode, 'P');
  EXPECT_EQ(menuItem, 1);
  EXPECT_EQ(Row(8, 33, 4), "<---");
  EXPECT_EQ(Row(15, 33, 4), "    ");
  EXPECT_EQ(Row(5, 33, 9), "MAIN MENU");
}

}  // namespace
