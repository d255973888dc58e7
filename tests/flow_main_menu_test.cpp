// The console from start-up: the menu's drawing, its pointer, the refusals, Save Settings, Exit
// Program and the fatal file error.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/core/command_events.h"
#include "platform/core/text_screen.h"
#include "settings/interface_settings.h"
#include "shell/main_menu.h"
#include "support/console_fixture.h"
#include "support/line_event_recorder.h"

namespace {

// Each test queues its keys first and then runs the console until they are used up, so a key list
// has to be complete before RunConsoleUntilIdle.
class MainMenuTest : public ConsoleTest {
 protected:
  // From the first item, n presses reach item n + 1, which is why callers pass the item number
  // less one.
  void Downs(int n) {
    for (int i = 0; i < n; ++i) keys.Down();
  }
  // Gives the topmost row with the arrow in columns 33 to 36, or 0 when there is none. It stops at
  // the first match, so a stale second arrow further down goes unseen here.
  int PointerRow() const {
    for (int row = 1; row <= 25; ++row)
      if (Row(row, 33, 4) == "<---") return row;
    return 0;
  }
};

// Entry i is menu item i + 1, drawn on row 8 + i. The same texts are the mode names expected from
// the port events, so the spelling matters twice.
const char* const kItems[] = {
    "Select Interface",
    "Continuous Test Mode",
    "Poll Mode - Current Address",
    "Poll Mode - All Addresses",
    "Terminal Mode",
    "Command Test Mode",
    "Save Settings",
    "Hardware Test",
    "Exit Program",
};

TEST_F(MainMenuTest, StartUpDrawsTheTitleBarAndTheMenu) {
  platform::SetTextAttr(0x1E);  // the attribute the screen had before the program
  // With no key queued the run stops at the waiting menu and gives -1; a program that ends gives
  // its exit code instead, such as 0 from Exit Program.
  EXPECT_EQ(RunConsoleUntilIdle(), -1);
  EXPECT_EQ(Row(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  // The frame fills the row exactly: 1 border, 28 characters of title with its leading blank, 50
  // blanks and 1 border make 80.
  EXPECT_EQ(Row(2), "\xBA Quillmarch Test System V1.0" + std::string(50, ' ') + "\xBA");
  EXPECT_EQ(Row(3), "\xC8" + std::string(78, '\xCD') + "\xBC");
  EXPECT_EQ(Attr(1, 1), 0x10) << "monochrome highlight frame: 0 on 1";
  EXPECT_EQ(Attr(10, 2), 0x10);
  EXPECT_EQ(Row(5, 33, 9), "MAIN MENU");
  EXPECT_EQ(Attr(33, 5), 0x0F);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Row(8 + i, 4, int(std::strlen(kItems[i]))), kItems[i]);
    EXPECT_EQ(Attr(4, 8 + i), 0x07);
  }
  EXPECT_EQ(PointerRow(), 8);
  EXPECT_EQ(platform::TextScreen.cursorShape, platform::CursorShape::Hidden);
}

TEST_F(MainMenuTest, PointerMovesAndWraps) {
  struct Case {
    int downs, ups, row;
  };
  // The row is 8 plus (downs - ups) modulo 9: ten ups give -10, which wraps to 8 and so to row 16,
  // the last item.
  const Case cases[] = {{0, 1, 16}, {1, 0, 9}, {8, 0, 16}, {9, 0, 8}, {0, 10, 16}, {3, 1, 10}};
  for (const Case& c : cases) {
    keys.Clear();
    Downs(c.downs);
    for (int i = 0; i < c.ups; ++i) keys.Up();
    keys.Type("x");  // any other key only redraws the pointer in place
    RunConsoleUntilIdle();
    EXPECT_EQ(PointerRow(), c.row) << c.downs << " downs, " << c.ups << " ups";
    // PointerRow would miss a leftover arrow below the first, so all rows are counted to show that
    // the old one was erased.
    int pointers = 0;
    for (int row = 1; row <= 25; ++row) pointers += Row(row, 33, 4) == "<---";
    EXPECT_EQ(pointers, 1);
  }
}

TEST_F(MainMenuTest, ModesRefuseUntilTheInterfaceIsSelected) {
  struct Case {
    int item;
    const char* message;
    int column;
  };
  // No settings file is written here, so the protocol is at its default of off; that is why items
  // 3 and 4 complain of the protocol and the others of the interface.
  const Case cases[] = {
      {2, "Interface has not been Selected", 20},   {3, "Cannot Poll while Protocol is OFF", 20},
      {4, "Cannot Poll while Protocol is OFF", 20}, {5, "Interface has not been Selected", 23},
      {6, "Interface has not been Selected", 20},   {8, "Interface has not been Selected", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // A blank screen for each case keeps the previous message on row 25 from satisfying this one.
    platform::InitTextScreen();
    keys.Clear();
    Downs(c.item - 1);
    keys.Enter();
    uint64_t bells = Bells();
    RunConsoleUntilIdle();
    EXPECT_EQ(Bells() - bells, 1u);
    EXPECT_EQ(Row(25, c.column, int(std::strlen(c.message))), c.message);
    EXPECT_EQ(Row(25, 1, c.column - 1), std::string(c.column - 1, ' '));
    // Item 5 must still show its arrow on row 12; a repaint would have put it back on row 8.
    EXPECT_EQ(PointerRow(), 7 + c.item) << "no repaint: the pointer stays";
  }

  // The next key, whatever it is, clears row 25.
  keys.Clear();
  Downs(2);
  keys.Enter();
  keys.Type("z");
  RunConsoleUntilIdle();
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(PointerRow(), 10);
}

// Each mode that talks to the reader names itself by its menu item, with its use of the port,
// before it opens the port; a mode that refuses to start names nothing.
TEST_F(MainMenuTest, EveryModeThatTakesThePortPublishesItsMenuNameFirst) {
  using platform::PortUse;
  // The protocol is "Yes" in this file, so the poll modes get past their protocol test and only
  // the unselected interface can stop them.
  WriteConfig("43211  1Yes 100 1001001\r\n");
  struct Case {
    int item;
    PortUse use;
  };
  const Case cases[] = {{2, PortUse::kCommands}, {3, PortUse::kPolling},  {4, PortUse::kPolling},
                        {5, PortUse::kTerminal}, {6, PortUse::kCommands}, {8, PortUse::kCommands}};
  for (const Case& c : cases) {
    SCOPED_TRACE(kItems[c.item - 1]);
    {
      // The inner block destroys this recorder before the second one is made for the successful
      // run.
      LineEventRecorder refused(sim);
      keys.Clear();
      Downs(c.item - 1);
      keys.Enter();
      RunConsoleUntilIdle();  // the interface is not selected yet
      EXPECT_TRUE(refused.modes.empty());
    }
    LineEventRecorder recorder(sim);
    keys.Clear();
    keys.Enter();
    keys.Esc();  // Select Interface
    Downs(c.item - 1);
    keys.Enter();
    // Taken before the run, so equality with opensBeforeMode shows that nothing, Select Interface
    // included, opened the port before the mode gave its name.
    const int opened = sim.OpenCount();
    RunConsoleUntilIdle();
    EXPECT_EQ(recorder.modes, std::vector<std::string>{kItems[c.item - 1]});
    EXPECT_EQ(recorder.uses, std::vector<PortUse>{c.use});
    EXPECT_EQ(recorder.opensBeforeMode, std::vector<int>{opened});
  }
}

// The commands a mode sent are its own: the menu tells their end when the mode has left, and
// only then.
TEST_F(MainMenuTest, TheEndOfAModeThatSentCommandsIsToldBackAtTheMenu) {
  // The sink is bound for the life of this object and unbound in the destructor, so no pointer to
  // a dead local stays behind for later tests.
  struct Recorder : platform::CommandEventSink {
    Recorder() { platform::BindCommandEvents(this); }
    ~Recorder() override { platform::BindCommandEvents(nullptr); }
    void CommandSent(const platform::CommandOutcome&) override { events += "sent "; }
    void CommandsEnded() override { events += "ended "; }
    std::string events;
  } recorder;
  keys.Enter();
  keys.Esc();  // Select Interface
  Downs(5);
  keys.Enter();  // Command Test Mode
  keys.Down();
  keys.F(8);
  keys.F(9);
  keys.Esc();
  RunConsoleUntilIdle();
  // The first "ended" comes before any command was sent; the two sends then stand together, with
  // no end between them until Esc has left the mode.
  EXPECT_EQ(recorder.events, "ended sent sent ended ");
  EXPECT_EQ(PointerRow(), 8) << "back at the menu, drawn afresh";
}

// Protocol on with no interface selected gives the interface message, while the default settings
// give the protocol message in the same state; the two results together fix the order of the
// tests.
TEST_F(MainMenuTest, PollModesTestTheProtocolBeforeTheInterface) {
  WriteConfig("43211  1Yes 100 1001001\r\n");
  Downs(2);
  keys.Enter();
  RunConsoleUntilIdle();
  EXPECT_EQ(Row(25, 23, 31), "Interface has not been Selected");
}

TEST_F(MainMenuTest, SaveSettingsWritesTheFileAndRepaints) {
  Downs(6);
  keys.Enter();
  RunConsoleUntilIdle();
  // No file existed before, so these are the default settings as saved, with the protocol padded
  // to three characters.
  EXPECT_EQ(ReadConfig(), "43211  1No  100 1001001\r\n");
  EXPECT_EQ(PointerRow(), 8) << "repainted with the pointer on the first item";
  EXPECT_EQ(Row(25), std::string(80, ' ')) << "nothing confirms the save";
}

TEST_F(MainMenuTest, StartUpReadsTheFile) {
  WriteConfig("12122 45Yes 25015003140\r\n");
  RunConsoleUntilIdle();
  // The unit address from the file is also the starting value of the poll and terminal addresses.
  EXPECT_EQ(InterfaceSettings.unitAddress, 45);
  EXPECT_EQ(currentAddress, 45);
  EXPECT_EQ(terminalAddress, 45);
  EXPECT_TRUE(InterfaceSettings.colourScreen);
  EXPECT_EQ(Attr(33, 5), 0x1F) << "the colour palette from the file";
  EXPECT_EQ(Attr(1, 1), 0x4F);
}

TEST_F(MainMenuTest, ExitProgramRestoresTheScreenAndEndsWithZero) {
  // An attribute that differs from the menu's own 0x07 shows that the old one is restored and not
  // merely left as drawn.
  platform::SetTextAttr(0x1E);
  // One Up from the first item wraps to the ninth, Exit Program.
  keys.Up();
  keys.Enter();
  EXPECT_EQ(RunConsoleUntilIdle(), 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(Row(row), std::string(80, ' '));
  EXPECT_EQ(Attr(1, 1), 0x1E);
  EXPECT_EQ(Attr(80, 25), 0x1E);
  EXPECT_EQ(platform::TextScreen.cursorShape, platform::CursorShape::Underline);
  EXPECT_TRUE(report.empty());
}

TEST_F(MainMenuTest, FatalFileErrorRestoresTheScreenAndReports) {
  platform::SetTextAttr(0x1E);
  // A regular file whose reading fails: the process's own memory at address 0 (EIO).
  std::filesystem::create_symlink("/proc/self/mem", "QUILLMAR.CFG");
  EXPECT_EQ(RunConsoleUntilIdle(), EIO);
  // rfind with position 0 matches only at the start of the report, so the location after "at" is
  // left unchecked.
  EXPECT_EQ(report.rfind("Runtime error 5 at ", 0), 0u) << report;
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(Attr(40, 12), 0x1E);
}

}  // namespace
