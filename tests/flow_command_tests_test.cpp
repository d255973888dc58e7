// Command Test Mode on the test platform: the four pages as drawn, the frame of every command
// key in both forms, the port cycle per key, the prompts, the failure path and the page chain.
#include <cstdint>
#include <string>
#include <vector>

#include "modes/command_page.h"
#include "modes/command_tests.h"
#include "platform/core/command_events.h"
#include "platform/core/text_screen.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"
#include "support/console_fixture.h"
#include "support/console_state.h"

namespace {

using namespace std::string_literals;

class CommandTestsTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    interfaceSelected = true;
  }
  // A fresh start inside one test: screen, console state, the peer's record and the counts.
  void Fresh() {
    keys.Clear();
    platform::InitTextScreen();
    ResetConsoleState();
    interfaceSelected = true;
    sim.ClearSent();
    sim.SetPresent(true);
    sim.SetResponder(nullptr);
    opensBefore = sim.OpenCount();
    closesBefore = sim.CloseCount();
  }
  int Opens() const { return sim.OpenCount() - opensBefore; }
  int Closes() const { return sim.CloseCount() - closesBefore; }
  // Runs the mode; true when it returned by itself (Esc on a page).
  bool Run() {
    return RunUntilIdle([] { RunCommandTestMode(); });
  }
  void GoToPage(int page) {
    for (int p = 1; p < page; ++p) keys.Down();
  }
  static std::string Plain(const std::string& text) { return text + "\r"; }
  static std::string Addressed(uint8_t address, const std::string& text) {
    return std::string(1, static_cast<char>(0x80 + address)) + "\x02" + text + "\x03";
  }
  int opensBefore = 0;
  int closesBefore = 0;
};

// A key of a page: F1..F10 or Shift-F1..Shift-F7.
struct PageKey {
  bool shift;
  int n;
  void Press(platform::ScriptedKeys& keys) const {
    if (shift)
      keys.ShiftF(n);
    else
      keys.F(n);
  }
};

struct FrameCase {
  int page;
  PageKey key;
  const char* typed;  // digits typed at the prompt, then Enter; nullptr: the key has no prompt
  std::string text;   // the command text that must be framed
  int bells;
};

const PageKey F1{false, 1}, F2{false, 2}, F3{false, 3}, F4{false, 4}, F5{false, 5}, F6{false, 6},
    F7{false, 7}, F8{false, 8}, F9{false, 9}, F10{false, 10};
const PageKey SF1{true, 1}, SF2{true, 2}, SF3{true, 3}, SF4{true, 4}, SF5{true, 5}, SF6{true, 6},
    SF7{true, 7};

// Every command key of the four pages, each run from a fresh start, so numberText is empty
// for the keys that send it without a prompt.
const FrameCase kFrameCases[] = {
    {1, F1, "5", "]05", 0},          {1, F2, "", "[00", 0},
    {1, F3, "", "}00", 0},           {1, F4, "7", "{07", 0},
    {1, F5, "12", "&12", 0},         {1, F6, "99", "!99", 0},
    {2, F1, nullptr, "\0AO"s, 0},    {2, F2, nullptr, "\0AF"s, 0},
    {2, F3, nullptr, "\0ACE"s, 0},   {2, F4, nullptr, "\0ACD"s, 0},
    {2, F5, nullptr, "\0ATE"s, 0},   {2, F6, nullptr, "\0ATD"s, 0},
    {2, F7, "42", "\0AL42"s, 0},     {2, F8, nullptr, "\0ASE"s, 0},
    {2, F9, nullptr, "\0ASD"s, 0},   {2, F10, nullptr, "\0HO"s, 1},
    {2, SF1, nullptr, "\0HF"s, 2},   {2, SF2, nullptr, "\0HCE"s, 0},
    {2, SF3, nullptr, "\0HCD"s, 0},  {2, SF4, nullptr, "\0HTE"s, 0},
    {2, SF5, nullptr, "\0HTD"s, 0},  {2, SF6, "5", "\0HL05"s, 0},
    {2, SF7, "3", "\0HA3"s, 0},      {2, SF7, "", "\0HA0"s, 0},
    {3, F1, nullptr, "\0STE02"s, 0}, {3, F2, nullptr, "\0STE07"s, 0},
    {3, F3, nullptr, "\0STE15"s, 0}, {3, F4, "12", "\0STE12"s, 0},
    {3, F5, nullptr, "\0STD"s, 0},   {3, F6, nullptr, "\0RTE05"s, 0},
    {3, F7, "9", "\0RTE09"s, 0},     {3, F8, nullptr, "\0RTD"s, 0},
    {4, F1, "30", "\0LGE30"s, 0},    {4, F2, "", "\0LRE00"s, 0},
    {4, F3, nullptr, "\0LGD"s, 0},   {4, F4, nullptr, "\0LRD"s, 0},
    {4, F5, nullptr, "\0LGO"s, 0},   {4, F6, nullptr, "\0LRO"s, 0},
    {4, F7, nullptr, "\0LGF"s, 0},   {4, F8, nullptr, "\0LRF"s, 0},
};

TEST_F(CommandTestsTest, EveryCommandKeySendsItsFrameInBothFormsWithThePortOpenedAndClosed) {
  for (bool addressed : {false, true}) {
    for (const FrameCase& c : kFrameCases) {
      SCOPED_TRACE("page " + std::to_string(c.page) + (c.key.shift ? " Shift-F" : " F") +
                   std::to_string(c.key.n) + (addressed ? " addressed" : " plain"));
      Fresh();
      if (addressed) {
        InterfaceSettings.protocol.Assign("Yes");
        currentAddress = 5;
      }
      GoToPage(c.page);
      c.key.Press(keys);
      if (c.typed) {
        keys.Type(c.typed);
        keys.Enter();
      }
      keys.Esc();
      ASSERT_TRUE(Run());
      EXPECT_EQ(sim.SentText(), addressed ? Addressed(5, c.text) : Plain(c.text));
      EXPECT_EQ(Opens(), 1);
      EXPECT_EQ(Closes(), 1);
      EXPECT_FALSE(UartPort.portOpen);
      EXPECT_EQ(sim.GetVector(0x0C), platform::SimUart::InitialVector(0x0C));
      EXPECT_EQ(Bells(), static_cast<uint64_t>(c.bells));
      EXPECT_EQ(Row(22), std::string(80, ' '));
    }
  }
}

// In the addressed form each command waits for the reader's reply byte before the port closes
// and the next key is read; a silent reader costs one reply time-out.
TEST_F(CommandTestsTest, AddressedCommandsWaitForTheReplyByte) {
  InterfaceSettings.protocol.Assign("Yes");
  sim.SetResponder([this](uint8_t byte, uint64_t) {
    if (byte == 0x03) sim.Arrive("\x06", clock.NowMs() + 7);
  });
  keys.Down();
  keys.F(8);
  keys.F(9);
  keys.Esc();
  ASSERT_TRUE(Run());
  const auto& sent = sim.SentBytes();
  ASSERT_EQ(sent.size(), 14u);
  EXPECT_EQ(sent[7].timeMs - sent[6].timeMs, 7u);

  sim.ClearSent();
  sim.SetResponder(nullptr);
  keys.Down();
  keys.F(8);
  keys.F(9);
  keys.Esc();
  ASSERT_TRUE(Run());
  ASSERT_EQ(sim.SentBytes().size(), 14u);
  // A time-out of 100 ms is 100 looks at the ring with 99 pauses between them.
  EXPECT_EQ(sim.SentBytes()[7].timeMs - sim.SentBytes()[6].timeMs, 99u);
}

// What the logic reports of each command for the status line: its form and address, the reply
// byte and the time it took on the line, or that none came.
TEST_F(CommandTestsTest, EachCommandIsReportedWithItsReplyAndTheTimeItTook) {
  struct Recorder : platform::CommandEventSink {
    Recorder() { platform::BindCommandEvents(this); }
    ~Recorder() override { platform::BindCommandEvents(nullptr); }
    void CommandSent(const platform::CommandOutcome& outcome) override { sent.push_back(outcome); }
    void CommandsEnded() override { ++ended; }
    std::vector<platform::CommandOutcome> sent;
    int ended = 0;
  } recorder;
  struct Case {
    bool addressed;
    int replyAfterMs;  // < 0: the reader stays silent
    platform::CommandOutcome reported;
  };
  const Case cases[] = {
      {true, 7, {true, 5, true, 0x06, 7}},
      {true, 23, {true, 5, true, 0x06, 23}},
      {true, -1, {true, 5, false, 0, 99}},  // the time-out of 100 ms: 99 pauses
      {false, 7, {false, 0, false, 0, 0}},  // the plain form awaits nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.replyAfterMs) + (c.addressed ? " addressed" : " plain"));
    Fresh();
    recorder.sent.clear();
    if (c.addressed) InterfaceSettings.protocol.Assign("Yes");
    currentAddress = 5;
    if (c.replyAfterMs >= 0) {
      sim.SetResponder([this, &c](uint8_t byte, uint64_t) {
        if (byte == 0x03 || byte == '\r')
          sim.Arrive("\x06", clock.NowMs() + static_cast<uint64_t>(c.replyAfterMs));
      });
    }
    keys.Down();
    keys.F(8);  // Set Good Read Beep
    keys.Esc();
    ASSERT_TRUE(Run());
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0], c.reported);
  }
  EXPECT_EQ(recorder.ended, 0) << "the mode's end is the main menu's to tell";
}

TEST_F(CommandTestsTest, ThePageChangingKeysAndEscNeverOpenThePort) {
  keys.Up();    // page 1: nothing
  keys.Down();  // 2
  keys.Down();  // 3
  keys.Down();  // 4
  keys.Up();    // 3
  keys.Up();    // 2
  keys.Up();    // 1
  keys.Down();  // 2
  keys.Down();  // 3
  keys.Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Opens(), 0);
  EXPECT_EQ(sim.LineInits().size(), 0u);
  EXPECT_EQ(sim.SentText(), "");
  EXPECT_EQ(Row(5, 25, 25), "PROGRAMMING COMMAND TESTS");
}

TEST_F(CommandTestsTest, Page1KeysWithoutACommandOnlyClearRow22) {
  platform::WriteAt(10, 22, "LEFT OVER");
  keys.Up();
  keys.Enter();
  keys.Type("a");
  keys.F(7);
  keys.ShiftF(1);
  EXPECT_FALSE(Run());
  EXPECT_EQ(Row(22), std::string(80, ' '));
  EXPECT_EQ(Opens(), 0);
  EXPECT_EQ(Row(5, 28, 20), "SERIAL COMMAND TESTS");
}

// On pages 2 to 4 every key but the page-changing ones and Esc opens and closes the port, and
// a key without a command sends nothing; page 4's Down is such a key.
TEST_F(CommandTestsTest, ProgrammingPageKeysWithoutACommandStillOpenAndCloseThePort) {
  struct Case {
    int page;
    void (*press)(platform::ScriptedKeys&);
  };
  const Case cases[] = {
      {2, [](platform::ScriptedKeys& k) { k.Enter(); }},
      {2, [](platform::ScriptedKeys& k) { k.Type("a"); }},
      {2, [](platform::ScriptedKeys& k) { k.Extended(platform::scan::kHome); }},
      {3, [](platform::ScriptedKeys& k) { k.F(9); }},
      {3, [](platform::ScriptedKeys& k) { k.F(10); }},
      {3, [](platform::ScriptedKeys& k) { k.ShiftF(1); }},
      {4, [](platform::ScriptedKeys& k) { k.F(9); }},
      {4, [](platform::ScriptedKeys& k) { k.ShiftF(7); }},
      {4, [](platform::ScriptedKeys& k) { k.Down(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    Fresh();
    GoToPage(c.page);
    c.press(keys);
    keys.Esc();
    ASSERT_TRUE(Run());
    EXPECT_EQ(Opens(), 1);
    EXPECT_EQ(Closes(), 1);
    EXPECT_EQ(sim.SentText(), "");
    EXPECT_EQ(Bells(), 0u);
  }
}

TEST_F(CommandTestsTest, Page4DownStaysOnPage4) {
  GoToPage(4);
  keys.Down();
  EXPECT_FALSE(Run());
  EXPECT_EQ(Row(8, 4, 43), "----------------  LED'S  ------------------");
}

// With no UART at the port, every key that would open it shows the failure message on row 22,
// sends nothing, beeps for nothing; the acknowledging key is taken and the message stays.
TEST_F(CommandTestsTest, AMissingPortIsReportedOnEveryPage) {
  struct Case {
    int page;
    PageKey key;
  };
  for (const Case& c : {Case{1, F1}, Case{1, F6}, Case{2, F10}, Case{2, SF1}, Case{2, F7},
                        Case{3, F1}, Case{4, F2}}) {
    SCOPED_TRACE("page " + std::to_string(c.page));
    Fresh();
    sim.SetPresent(false);
    GoToPage(c.page);
    c.key.Press(keys);
    keys.Type("5");  // the acknowledging key, not a digit for a prompt
    EXPECT_FALSE(Run());
    EXPECT_EQ(Row(22, 10, 31), "Comm port failure - hit any key");
    EXPECT_EQ(Row(22, 1, 9), std::string(9, ' '));
    EXPECT_EQ(sim.SentText(), "");
    EXPECT_EQ(Opens(), 0);
    EXPECT_EQ(Bells(), 0u);
    EXPECT_EQ(numberText.Length(), 0);
    EXPECT_EQ(keys.Pending(), 0u);
  }
}

TEST_F(CommandTestsTest, Page4DownWithAMissingPortShowsTheFailure) {
  sim.SetPresent(false);
  GoToPage(4);
  keys.Down();
  keys.Esc();  // acknowledges; does not leave the mode
  EXPECT_FALSE(Run());
  EXPECT_EQ(Row(22, 10, 31), "Comm port failure - hit any key");
  EXPECT_EQ(Row(5, 25, 25), "PROGRAMMING COMMAND TESTS");
}

// The key after the acknowledging one is read by the page's own loop: it clears the message
// and does what it does on that page.
TEST_F(CommandTestsTest, AfterAFailureTheNextKeyIsAnOrdinaryKeyOfThatPage) {
  sim.SetPresent(false);
  GoToPage(3);
  keys.F(2, 0);
  keys.Enter(10);  // acknowledges
  clock.Schedule(20, [this] { sim.SetPresent(true); });
  keys.F(1, 30);
  keys.Esc(40);
  ASSERT_TRUE(Run());
  EXPECT_EQ(sim.SentText(), Plain("\0STE02"s));

  Fresh();
  sim.SetPresent(false);
  keys.F(3);
  keys.Enter();  // acknowledges
  keys.F(7);     // clears row 22 only
  EXPECT_FALSE(Run());
  EXPECT_EQ(Row(22), std::string(80, ' '));
  EXPECT_EQ(sim.SentText(), "");
}

TEST_F(CommandTestsTest, ThePromptStandsOnRow22WhileTheFieldIsOpen) {
  keys.F(1);
  keys.Type("5");
  EXPECT_FALSE(Run());
  EXPECT_EQ(Row(22, 1, 25), "         # SECONDS: 05   ");
  EXPECT_EQ(platform::TextScreen.cursorShape, platform::CursorShape::Underline);
  EXPECT_EQ(platform::TextScreen.cursorX, 22);
  EXPECT_EQ(platform::TextScreen.cursorY, 22);
  EXPECT_TRUE(UartPort.portOpen);

  Fresh();
  keys.F(5);
  EXPECT_FALSE(Run());
  EXPECT_EQ(Row(22, 10, 12), "# 10mS: 00  ");
  EXPECT_EQ(platform::TextScreen.cursorX, 19);
}

// The width-1 field sits on the first of the two zeros; the second stays beside it.
TEST_F(CommandTestsTest, TheAlgorithmFieldCoversOnlyTheFirstZero) {
  GoToPage(2);
  keys.ShiftF(7);
  EXPECT_FALSE(Run());
  EXPECT_EQ(Row(22, 10, 21), "ENTER ALGORITHM #: 00");
  EXPECT_EQ(platform::TextScreen.cursorX, 29);

  Fresh();
  GoToPage(2);
  keys.ShiftF(7);
  keys.Type("3");
  EXPECT_FALSE(Run());
  EXPECT_EQ(Row(22, 10, 21), "ENTER ALGORITHM #: 30");
  EXPECT_EQ(platform::TextScreen.cursorX, 29);

  Fresh();
  GoToPage(2);
  keys.ShiftF(7);
  keys.Type("34");  // the second digit is refused
  keys.Enter();
  keys.Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(sim.SentText(), Plain("\0HA3"s));
  EXPECT_EQ(Bells(), 1u);
  EXPECT_EQ(numberText, "3");
}

TEST_F(CommandTestsTest, EveryPromptStartsAtZero) {
  keys.F(1);
  keys.Type("5");
  keys.Enter();
  keys.F(1);
  keys.Enter();
  keys.Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(sim.SentText(), "]05\r]00\r");
}

// Whatever key ends the field, the command goes out with the digits then in it, and that key
// does nothing more: Esc does not leave, Down and Up do not change the page.
TEST_F(CommandTestsTest, APromptLeftByAnyEndingKeyStillSends) {
  keys.F(1);
  keys.Type("7");
  keys.Esc();
  keys.F(4);
  keys.Type("3");
  keys.Down();
  keys.F(6);
  keys.Up();
  keys.F(5);
  keys.Extended(platform::scan::kF1 + 1);  // F2 ends the field too
  EXPECT_FALSE(Run());
  EXPECT_EQ(sim.SentText(), "]07\r{03\r!00\r&00\r");
  EXPECT_EQ(Row(5, 28, 20), "SERIAL COMMAND TESTS");

  Fresh();
  GoToPage(2);
  keys.F(7);
  keys.Type("4");
  keys.Up();
  keys.ShiftF(6);
  keys.Esc();
  EXPECT_FALSE(Run());
  EXPECT_EQ(sim.SentText(), Plain("\0AL04"s) + Plain("\0HL00"s));
  EXPECT_EQ(Row(5, 25, 25), "PROGRAMMING COMMAND TESTS");
  EXPECT_EQ(Row(10, 6, 18), "F1  ENABLE CODE 39");
}

// numberText is the digits of the latest prompt of any page, and the keys that show no prompt
// on pages 2 and 4 send it: nothing before the first prompt.
TEST_F(CommandTestsTest, NumberTextCarriesFromPageToPage) {
  keys.Down();
  keys.F(1);  // before any prompt
  keys.Up();
  keys.F(1);
  keys.Type("42");
  keys.Enter();
  keys.Down();
  keys.F(1);
  keys.Down();
  keys.Down();
  keys.F(3);
  keys.Up();
  keys.Up();
  keys.ShiftF(7);
  keys.Type("3");
  keys.Enter();
  keys.Down();
  keys.Down();
  keys.F(8);
  keys.Up();
  keys.F(3);  // STE02 is fixed
  keys.F(4);
  keys.Enter();
  keys.Down();
  keys.F(5);
  keys.Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(sim.SentText(), Plain("\0AO"s) + Plain("]42") + Plain("\0AO42"s) + Plain("\0LGD42"s) +
                                Plain("\0HA3"s) + Plain("\0LRF3"s) + Plain("\0STE15"s) +
                                Plain("\0STE00"s) + Plain("\0LGO00"s));

  // Leaving the mode keeps it for the next time.
  sim.ClearSent();
  GoToPage(4);
  keys.F(6);
  keys.Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(sim.SentText(), Plain("\0LRO00"s));
}

TEST_F(CommandTestsTest, RefusesWithoutAnInterface) {
  interfaceSelected = false;
  platform::WriteAt(2, 2, "MENU");
  EXPECT_TRUE(Run());
  EXPECT_EQ(Bells(), 1u);
  EXPECT_EQ(Row(25, 20, 31), "Interface has not been Selected");
  EXPECT_EQ(Row(2, 2, 4), "MENU");
  EXPECT_EQ(Opens(), 0);
}

// The pages as the operator sees them: every row from 4 to 25, with the title bar untouched.
struct PageView {
  int page;
  std::vector<std::pair<int, std::string>> rows;  // row, text from column 1
};

std::string At(int column, const std::string& text) { return std::string(column - 1, ' ') + text; }
std::string Two(int c1, const std::string& t1, int c2, const std::string& t2) {
  std::string row = At(c1, t1);
  row.resize(c2 - 1, ' ');
  return row + t2;
}

const PageView kPageViews[] = {
    {1,
     {{5, At(28, "SERIAL COMMAND TESTS")},
      {8, Two(4, "----------- LED'S ----------", 45, "--------- RELAY -------------")},
      {10, Two(6, "F1  GREEN LED ON", 45, "F6  RELAY ON")},
      {11, At(6, "F2  GREEN LED OFF")},
      {12, At(6, "F3  RED LED ON")},
      {13, At(6, "F4  RED LED OFF")},
      {15, At(4, "--------- SPEAKER -----------")},
      {17, At(6, "F5  SPEAKER ON")},
      {25, At(33, "\x19 for more")}}},
    {2,
     {{5, At(25, "PROGRAMMING COMMAND TESTS")},
      {8, Two(4, "--------- CODE 39  ----------", 45, "--------- I 2of5  -----------")},
      {10, Two(6, "F1  ENABLE CODE 39", 47, "F10  ENABLE I 2 OF 5")},
      {11, Two(6, "F2  DISABLE CODE 39", 47, "SF1  DISABLE I 2 OF 5")},
      {12, Two(6, "F3  CHECK DIGIT ENABLE", 47, "SF2  CHECK DIGIT ENABLE")},
      {13, Two(6, "F4  CHECK DIGIT DISABLE", 47, "SF3  CHECK DIGIT DISABLE")},
      {14, Two(6, "F5  CHECK DIGIT TX ENABLE", 47, "SF4  CHECK DIGIT TX ENABLE")},
      {15, Two(6, "F6  CHECK DIGIT TX DISABLE", 47, "SF5  CHECK DIGIT TX DISABLE")},
      {16, Two(6, "F7  CODE39 LENGTH", 47, "SF6  I 2 OF 5 LENGTH")},
      {17, Two(6, "F8  TRANSMIT START/STOP", 47, "SF7  CHECK DIGIT ALGORITHM")},
      {18, At(6, "F9  DON'T TRANSMIT START/STOP")},
      {25, At(29, "\x18 for more  \x19 for more")}}},
    {3,
     {{5, At(25, "PROGRAMMING COMMAND TESTS")},
      {8, Two(4, "----------  SPEAKER  ------------", 45, "----------- RELAY --------------")},
      {10, Two(6, "F1 BEEP AFTER GOOD READ FOR 20Ms", 47, "F6 ON AFTER GOOD READ FOR 5 SECs")},
      {11, Two(6, "F2 BEEP AFTER GOOD READ FOR 70Ms", 47, "F7 ON AFTER GOOD READ FOR XX SECs")},
      {12, Two(6, "F3 BEEP AFTER GOOD READ FOR 150Ms", 47, "F8 NO RELAY AFTER GOOD READ")},
      {13, At(6, "F4 BEEP AFTER GOOD READ FOR XXMs")},
      {14, At(6, "F5 NO BEEP AFTER GOOD READ")},
      {25, At(29, "\x18 for more  \x19 for more")}}},
    {4,
     {{5, At(25, "PROGRAMMING COMMAND TESTS")},
      {8, At(4, "----------------  LED'S  ------------------")},
      {10, At(6, "F1  GREEN LED ON AFTER GOOD READ FOR XX SEC")},
      {11, At(6, "F2  RED   LED ON AFTER GOOD READ FOR XX SEC")},
      {12, At(6, "F3  GREEN LED ON AFTER GOOD READ DISABLED")},
      {13, At(6, "F4  RED   LED ON AFTER GOOD READ DISABLED")},
      {14, At(6, "F5  GREEN LED ON AFTER POWER UP")},
      {15, At(6, "F6  RED   LED ON AFTER POWER UP")},
      {16, At(6, "F7  GREEN LED OFF AFTER POWER UP")},
      {17, At(6, "F8  RED   LED OFF AFTER POWER UP")},
      {25, At(33, "\x18 for more")}}},
};

// Each page is drawn afresh on arrival, whichever way it is reached.
TEST_F(CommandTestsTest, DrawsEveryPageAfreshOnArrival) {
  for (const PageView& view : kPageViews) {
    for (bool fromBelow : {false, true}) {
      if (fromBelow && view.page == 4) continue;
      SCOPED_TRACE("page " + std::to_string(view.page) + (fromBelow ? " from below" : ""));
      Fresh();
      InterfaceSettings.colourScreen = true;
      platform::WriteAt(2, 2, "TITLE");
      GoToPage(view.page);
      if (fromBelow) {
        keys.Down();
        keys.Up();
      }
      EXPECT_FALSE(Run());
      EXPECT_EQ(Row(2, 2, 5), "TITLE");
      for (int row = 4; row <= 25; ++row) {
        std::string expected;
        for (const auto& [r, text] : view.rows)
          if (r == row) expected = text;
        expected.resize(80, ' ');
        EXPECT_EQ(Row(row), expected) << "row " << row;
        for (int column = 1; column <= 80; ++column)
          ASSERT_EQ(Attr(column, row), 0x1F) << column << "," << row;
      }
    }
  }
}

TEST_F(CommandTestsTest, TheHeadingIsInTheHeadingColours) {
  GoToPage(2);
  EXPECT_FALSE(Run());
  EXPECT_EQ(Attr(25, 5), 0x0F);
  EXPECT_EQ(Attr(24, 5), 0x07);
  EXPECT_EQ(Attr(6, 10), 0x07);
}

// The chain is a loop over the current page: walking it many times keeps the stack flat.
TEST_F(CommandTestsTest, WalkingThePagesManyTimesKeepsTheStackFlat) {
  for (int i = 0; i < 20000; ++i) {
    keys.Down();
    keys.Down();
    keys.Down();
    keys.Up();
    keys.Up();
    keys.Up();
  }
  keys.Esc();
  ASSERT_TRUE(Run());
  EXPECT_EQ(Row(5, 28, 20), "SERIAL COMMAND TESTS");
}

}  // namespace
