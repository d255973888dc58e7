// Flows of the continuous tests: the sub-menu and its keys, each routine's commands with their
// virtual times in both frame forms, the screens, the port failure path and the keys that wait
// in the key source while a routine runs.
#include <string>
#include <vector>

#include "flow_routine_support.h"
#include "modes/continuous_tests.h"
#include "settings/interface_settings.h"
#include "shell/main_menu.h"
#include "support/console_fixture.h"
#include "toolkit/keys.h"

namespace {

using flow::SentFrame;

// The command text carries no framing; each test wraps it with flow::Plain or flow::Addressed, so
// one table serves both forms.
struct TimedCommand {
  // Virtual milliseconds from the start of the run at machineSpeed 1. Another speed or the
  // addressed form moves these times, and the tests work out the shift themselves.
  uint64_t timeMs;
  const char* command;
};

struct RoutineCase {
  const char* name;
  int item;                            // sub-menu item, 1 to 3
  std::vector<TimedCommand> commands;  // plain form, machineSpeed 1
  // Sum of all pauses, including the one after the last command. Sending in the plain form adds no
  // virtual time, so this is also the moment the completion key is read: the relay's last command
  // goes out at 20500 and its key is read at 23500.
  uint64_t pausesMs;
  int subHeadingColumn;
  const char* subHeading;
  std::vector<std::pair<int, const char*>> lines;  // row, text at column 5
};

// GoogleTest finds this overload by argument type and prints the routine's name for the parameter.
void PrintTo(const RoutineCase& routine, std::ostream* out) { *out << routine.name; }

// 46 commands. Two entries with the same time are sent back to back with no pause, and their order
// counts because the whole list is compared: at 6000 red goes off before green. From 6500 each
// blink phase has five on/off rounds of 500 ms a half: green, then red from 12000, then both from
// 17500.
const RoutineCase kLed = {
    "Led",
    1,
    {
        {500, "{00"},   {1500, "[00"},  {2000, "}02"},  {4000, "]02"},  {6000, "{00"},
        {6000, "[00"},  {6500, "]00"},  {7000, "[00"},  {7500, "]00"},  {8000, "[00"},
        {8500, "]00"},  {9000, "[00"},  {9500, "]00"},  {10000, "[00"}, {10500, "]00"},
        {11000, "[00"}, {12000, "}00"}, {12500, "{00"}, {13000, "}00"}, {13500, "{00"},
        {14000, "}00"}, {14500, "{00"}, {15000, "}00"}, {15500, "{00"}, {16000, "}00"},
        {16500, "{00"}, {17500, "}00"}, {17500, "]00"}, {18000, "{00"}, {18000, "[00"},
        {18500, "}00"}, {18500, "]00"}, {19000, "{00"}, {19000, "[00"}, {19500, "}00"},
        {19500, "]00"}, {20000, "{00"}, {20000, "[00"}, {20500, "}00"}, {20500, "]00"},
        {21000, "{00"}, {21000, "[00"}, {21500, "}00"}, {21500, "]00"}, {22000, "{00"},
        {22000, "[00"},
    },
    23000,
    32,
    "LED TESTS",
    {
        {9, "TURN RED LED OFF"},
        {10, "TURN GREEN LED OFF"},
        {11, "TURN RED LED ON FOR TWO SECONDS"},
        {12, "TURN GREEN LED ON FOR TWO SECONDS"},
        {13, "TURN OFF BOTH LEDS"},
        {14, "BLINK GREEN LED USING ON/OFF COMMANDS"},
        {15, "BLINK RED LED USING ON/OFF COMMANDS"},
        {16, "BLINK BOTH LEDS USING ON/OFF COMMANDS"},
        {18, "LED TEST COMPLETE - HIT ANY KEY TO CONTINUE"},
    },
};

// 13 commands. The single "&10" at 5500 belongs to the 1/10 second step; the ten from 8000 to
// 10250, 250 ms apart, are the interval step.
const RoutineCase kSpeaker = {
    "Speaker",
    2,
    {
        {500, "&50"},
        {3000, "&25"},
        {5500, "&10"},
        {8000, "&10"},
        {8250, "&10"},
        {8500, "&10"},
        {8750, "&10"},
        {9000, "&10"},
        {9250, "&10"},
        {9500, "&10"},
        {9750, "&10"},
        {10000, "&10"},
        {10250, "&10"},
    },
    11500,
    30,
    "SPEAKER TESTS",
    {
        {10, "SPEAKER ON FOR 1/2 SECOND"},
        {11, "SPEAKER ON FOR 1/4 SECOND"},
        {12, "SPEAKER ON FOR 1/10 SECOND"},
        {13, "SPEAKER ON/OFF AT 1/4 SECOND INTERVALS"},
        {15, "SPEAKER TEST COMPLETE - HIT ANY KEY TO CONTINUE"},
    },
};

// 7 commands. The gap of 8500 after "!05" is 8000 of waiting for that step plus the 500 that
// precede the next command. The last five "!01", from 12500 on, are 2000 apart, which leaves a
// second off after each second on.
const RoutineCase kRelay = {
    "Relay",
    3,
    {
        {500, "!05"},
        {9000, "!01"},
        {12500, "!01"},
        {14500, "!01"},
        {16500, "!01"},
        {18500, "!01"},
        {20500, "!01"},
    },
    23500,
    30,
    "RELAY TESTS",
    {
        {9, "RELAY ON FOR 5 SECONDS"},
        {10, "RELAY ON FOR 1 SECOND"},
        {11, "CONTINUOUS RELAY ON AT 1 SECOND INTERVALS"},
        {15, "RELAY TEST COMPLETE - HIT ANY KEY TO CONTINUE"},
    },
};

class ContinuousTestsFlow : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    // Without this ContinuousTests refuses to start, as the last test shows.
    interfaceSelected = true;
  }
  // The main menu is drawn first because the mode is entered from it and a refusal leaves it on
  // the screen. Where the key script runs out at the sub-menu, the run ends there instead of
  // returning from the mode, so most tests ignore the result.
  bool Run() {
    return RunUntilIdle([] {
      DrawMainMenu();
      ContinuousTests();
    });
  }
  // Only queues the Down keys, so it has to come before the Enter that picks the item. Item 1
  // needs no key, item 3 needs two.
  void MarkItem(int item) {
    for (int i = 1; i < item; ++i) keys.Down();
  }
  // The sub-menu as drawn afresh: heading, items, pointer on `item`.
  void ExpectSubMenu(int item) {
    EXPECT_EQ(Row(5), std::string(29, ' ') + "CONTINUOUS TESTS" + std::string(35, ' '));
    // An item row is checked in three parts: text in columns 1 to 28, pointer in 29 to 32, blanks
    // from 33 to 80. Item n stands on row 6 + 2n, so item 3 is on row 12.
    EXPECT_EQ(Row(8, 1, 28), "   Test LED'S" + std::string(15, ' '));
    EXPECT_EQ(Row(10, 1, 28), "   Test Speaker" + std::string(13, ' '));
    EXPECT_EQ(Row(12, 1, 28), "   Test Relay" + std::string(15, ' '));
    for (int row : {8, 10, 12}) EXPECT_EQ(Row(row, 33), std::string(48, ' ')) << row;
    for (int row : {8, 10, 12})
      EXPECT_EQ(Row(row, 29, 4), row == 6 + 2 * item ? "<---" : "    ") << row;
    // These are all the other rows below the title bar; a line left over from a routine's screen
    // would show up here.
    for (int row : {4, 6, 7, 9, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})
      EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
  }
};

class RoutineFlow : public ContinuousTestsFlow,
                    public ::testing::WithParamInterface<RoutineCase> {};

TEST_P(RoutineFlow, PlainFormSendsTheWholeRoutineWithItsPauses) {
  const RoutineCase& routine = GetParam();
  MarkItem(routine.item);
  keys.Enter();
  // Ends the wait at the completion message. It is the last key in the script, so the run then
  // stops at the redrawn sub-menu and the last read time is that of this key.
  keys.Char('x');
  Run();
  std::vector<SentFrame> expected;
  for (const TimedCommand& c : routine.commands)
    expected.push_back({c.timeMs, flow::Plain(c.command)});
  EXPECT_EQ(flow::SentFrames(sim, '\r'), expected);
  EXPECT_EQ(clock.TotalPausedMs(), routine.pausesMs);
  EXPECT_EQ(keys.ReadTimes().back(), routine.pausesMs);
  EXPECT_EQ(sim.OpenCount(), 1);
  EXPECT_EQ(sim.CloseCount(), 1);
}

TEST_P(RoutineFlow, AddressedFormAddsOneReplyTimeOutPerCommandOfASilentReader) {
  const RoutineCase& routine = GetParam();
  InterfaceSettings.protocol.Assign("Yes");
  InterfaceSettings.pollTimeout = 40;
  // The address byte is 0x80 plus the address, so 127 gives 0xFF, the largest value that fits.
  currentAddress = 127;
  MarkItem(routine.item);
  keys.Enter();
  keys.Char('x');
  Run();
  // A wait of 40 ms looks at the ring 40 times with 39 pauses of 1 ms in between.
  constexpr uint64_t kReplyWait = 39;
  std::vector<SentFrame> expected;
  uint64_t waited = 0;
  for (const TimedCommand& c : routine.commands) {
    // The wait is added after the frame is recorded, since a command delays only those behind it.
    // For the relay, the second command moves from 9000 to 9039 and the last from 20500 to 20500 +
    // 6 * 39 = 20734; the key is read after all seven waits, at 23773.
    expected.push_back({c.timeMs + waited, flow::Addressed(127, c.command)});
    waited += kReplyWait;
  }
  EXPECT_EQ(flow::SentFrames(sim, '\x03'), expected);
  EXPECT_EQ(keys.ReadTimes().back(), routine.pausesMs + routine.commands.size() * kReplyWait);
}

// The whole screen, cell by cell, while the routine waits at its completion message.
TEST_P(RoutineFlow, ScreenAtTheCompletionMessageHoldsEveryLine) {
  const RoutineCase& routine = GetParam();
  InterfaceSettings.colourScreen = true;
  MarkItem(routine.item);
  keys.Enter();
  // The key arrives only after the routine has reached its message. The screen has to be copied
  // during the run, because once this key is read the sub-menu is drawn over it.
  keys.Char('x', routine.pausesMs + 1);
  std::vector<std::string> rows;
  // Filled row by row, so the cell at a column and row has index (row - 1) * 80 + column - 1, and
  // row 4 begins at 240.
  std::vector<uint8_t> attrs;
  clock.Schedule(routine.pausesMs + 1, [&] {
    for (int row = 1; row <= 25; ++row) {
      rows.push_back(Row(row));
      for (int column = 1; column <= 80; ++column) attrs.push_back(Attr(column, row));
    }
  });
  Run();
  // Stops here if the scheduled copy never ran; the indexing below would otherwise reach past an
  // empty vector.
  ASSERT_EQ(rows.size(), 25u);
  flow::WorkScreen expected;
  expected.Put(27, 5, "CONTINUOUS TEST ROUTINES")
      .Put(routine.subHeadingColumn, 7, routine.subHeading);
  // Put takes the column first, while the table's pairs hold the row.
  for (const auto& [row, text] : routine.lines) expected.Put(5, row, text);
  for (int row = 4; row <= 25; ++row)
    EXPECT_EQ(rows[row - 1], expected.RowAt(row)) << "row " << row;
  EXPECT_EQ(rows[1].substr(1, 28), " Quillmarch Test System V1.0");
  // White on blue below the title bar: text, headings and frame alike.
  for (size_t i = 3 * 80; i < attrs.size(); ++i) ASSERT_EQ(attrs[i], 0x1F) << i;
}

// The routine's name becomes part of the test name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Routines, RoutineFlow, ::testing::Values(kLed, kSpeaker, kRelay),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ContinuousTestsFlow, SpeedNineStretchesTheFirstRelayStep) {
  InterfaceSettings.machineSpeed = 9;
  MarkItem(3);
  keys.Enter();
  keys.Char('x');
  Run();
  std::vector<SentFrame> frames = flow::SentFrames(sim, '\r');
  ASSERT_EQ(frames.size(), 7u);
  // The 500 ms before the first command times nine. The 72000 ms that follow exceed 65535, so a
  // wait cut to 16 bits would fail the next check.
  EXPECT_EQ(frames[0], (SentFrame{4500, "!05\r"}));
  // 72 s after "!05", then the next step's 4.5 s.
  EXPECT_EQ(frames[1], (SentFrame{4500 + 72000 + 4500, "!01\r"}));
  EXPECT_EQ(keys.ReadTimes().back(), 23500u * 9);
}

TEST_F(ContinuousTestsFlow, SubMenuIsDrawnWithItsFirstItemMarked) {
  InterfaceSettings.colourScreen = true;
  Run();
  ExpectSubMenu(1);
  EXPECT_EQ(Row(2, 2, 28), " Quillmarch Test System V1.0");
  flow::ExpectAttributes(4, 25, 0x1F);
}

struct KeyCase {
  const char* name;
  std::vector<uint8_t> scanCodes;  // extended keys, or 0 followed by a character
  int marked;
};

void PrintTo(const KeyCase& keyCase, std::ostream* out) { *out << keyCase.name; }

class SubMenuKeys : public ContinuousTestsFlow, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SubMenuKeys, MovePointerAndWrap) {
  for (uint8_t code : GetParam().scanCodes) {
    // Codes from 0x80 up stand for characters with 0x80 added, lower ones for the scan codes of
    // extended keys. Both kinds must therefore lie below 0x80 themselves.
    if (code >= 0x80)
      keys.Char(static_cast<uint8_t>(code - 0x80));
    else
      keys.Extended(code);
  }
  Run();
  for (int row : {8, 10, 12})
    EXPECT_EQ(Row(row, 29, 4), row == 6 + 2 * GetParam().marked ? "<---" : "    ") << row;
}

constexpr uint8_t kUp = platform::scan::kUp;
constexpr uint8_t kDown = platform::scan::kDown;
// The offset keeps 'P' apart from Down, whose scan code is the same number, 80. In
// LettersChangeNothing a 'P' taken for Down would move the pointer on to item 3.
constexpr uint8_t kChar(char c) { return static_cast<uint8_t>(0x80 + c); }

INSTANTIATE_TEST_SUITE_P(
    Keys, SubMenuKeys,
    ::testing::Values(
        KeyCase{"DownMarksTwo", {kDown}, 2}, KeyCase{"DownDownMarksThree", {kDown, kDown}, 3},
        KeyCase{"DownAfterThreeWrapsToOne", {kDown, kDown, kDown}, 1},
        KeyCase{"UpFromOneWrapsToThree", {kUp}, 3}, KeyCase{"UpUpMarksTwo", {kUp, kUp}, 2},
        KeyCase{"LettersChangeNothing", {kDown, kChar('x'), kChar('P')}, 2},
        KeyCase{"FunctionKeyChangesNothing", {platform::scan::kF1}, 1},
        KeyCase{"LeftAndRightChangeNothing", {platform::scan::kLeft, platform::scan::kRight}, 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ContinuousTestsFlow, EscFromTheSubMenuRedrawsTheMainMenu) {
  keys.Down();
  keys.Enter();  // Continuous Test Mode
  keys.Down();   // item 2 in the sub-menu
  keys.Esc();
  // Runs the real main menu in place of the fixture's Run, so the first Down and Enter choose the
  // mode there. After Esc its pointer is back on the first item, not on the one that was chosen.
  RunUntilIdle([] { MainMenu(); });
  EXPECT_EQ(Row(5, 33, 9), "MAIN MENU");
  EXPECT_EQ(Row(8, 33, 4), "<---");
  EXPECT_EQ(Row(9, 33, 4), "    ");
  EXPECT_TRUE(sim.SentBytes().empty());
  EXPECT_EQ(sim.OpenCount(), 0);
}

TEST_F(ContinuousTestsFlow, AfterARoutineTheSubMenuComesBackWithItemOneMarked) {
  MarkItem(3);
  keys.Enter();
  keys.Char('x');
  Run();
  ExpectSubMenu(1);
  EXPECT_EQ(KeyCode, 'x');
}

TEST_F(ContinuousTestsFlow, KeysTypedDuringARoutineWaitAndReachTheSubMenuInOrder) {
  MarkItem(2);
  keys.Enter();
  // The second argument is the time of arrival. All three keys come while the speaker routine is
  // still running and stay queued until something reads them.
  keys.Char('a', 3000);  // ends the speaker routine's completion wait
  keys.Enter(4000);      // then starts the LED routine from the sub-menu
  keys.Char('b', 5000);  // ends the LED routine's completion wait
  Run();
  const std::vector<uint64_t>& reads = keys.ReadTimes();
  // Down counts as two reads, its 0 and its scan code, and Enter as one, so 'a' has index 3.
  ASSERT_EQ(reads.size(), 2u + 1 + 3);
  EXPECT_EQ(reads[3], 11500u);          // 'a' read at the speaker completion message
  EXPECT_EQ(reads[4], 11500u);          // Enter at once by the sub-menu
  // The sub-menu comes back with item 1 marked, which is why this Enter starts the LED routine and
  // not the speaker again.
  EXPECT_EQ(reads[5], 11500u + 23000);  // 'b' at the LED completion message
  EXPECT_EQ(flow::SentFrames(sim, '\r').size(), 13u + 46);
  EXPECT_EQ(sim.OpenCount(), 2);
  ExpectSubMenu(1);
}

TEST_F(ContinuousTestsFlow, ExtendedKeyAtTheCompletionLeavesItsScanCodeForTheSubMenu) {
  MarkItem(2);
  keys.Enter();
  keys.Down();  // its 0 ends the wait; its 80 reaches the sub-menu as "P"
  Run();
  // The completion wait reads a single byte, so the 80 left behind arrives as a plain character.
  // Read as Down it would have put the pointer on item 2.
  EXPECT_EQ(KeyCode, 'P');
  ExpectSubMenu(1);
}

TEST_F(ContinuousTestsFlow, PortFailureShowsItsMessageThenRedrawsTheSubMenu) {
  sim.SetPresent(false);
  MarkItem(3);
  keys.Enter();
  std::string messageRow;
  keys.Char('x', 100);
  // Falls between the failure at the start and the key at 100, while the message is still waiting
  // to be acknowledged.
  clock.Schedule(50, [&] { messageRow = Row(22); });
  Run();
  EXPECT_EQ(messageRow,
            std::string(9, ' ') + "Comm port failure - hit any key" + std::string(40, ' '));
  ExpectSubMenu(1);
  EXPECT_TRUE(sim.SentBytes().empty());
  EXPECT_EQ(sim.OpenCount(), 0);
  // A port that was never opened must not be closed either.
  EXPECT_EQ(sim.CloseCount(), 0);
}

TEST_F(ContinuousTestsFlow, RefusesBeforeTheInterfaceIsSelected) {
  interfaceSelected = false;
  // No key is queued, so a true result shows that the refusal returns without waiting for one.
  ASSERT_TRUE(Run());
  EXPECT_EQ(Bells(), 1u);
  EXPECT_EQ(Row(25, 20, 31), "Interface has not been Selected");
  EXPECT_EQ(Row(5, 33, 9), "MAIN MENU");
  // The UART's interrupt identification register is not read, so the refusal comes before any look
  // at the port.
  EXPECT_EQ(sim.IirReads(1), 0u);
}

}  // namespace
