// The interface settings screen from the main menu: the layout, every field's keys, the
// values at column 43 after each key, the bells, and Save Settings afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/core/text_screen.h"
#include "settings/interface_settings.h"
#include "shell/settings_screen.h"
#include "support/console_fixture.h"

namespace {

// Keys are only queued by Open, Downs and the tests themselves; nothing is processed until Run.
// The queue, screen and settings are state shared by several runs inside one test, so a loop
// clears the keys before it queues the next sequence.
class SettingsScreenTest : public ConsoleTest {
 protected:
  // Opens the screen from the menu, runs `script`, and stops where the keys run out.
  void Open() { keys.Enter(); }
  void Run() { RunConsoleUntilIdle(); }
  void Downs(int n) {
    for (int i = 0; i < n; ++i) keys.Down();
  }
  // Field 1 stands on row 8 and field 13 on row 20. The width decides how many cells are compared,
  // so trailing blanks count: "No " at width 3 also proves that the last letter of "Yes" was
  // erased.
  std::string Value(int field, int width) const { return Row(field + 7, 43, width); }
  // The field that has the cursor: field n stands on row n + 7.
  int CursorField() const { return platform::TextScreen.cursorY - 7; }
  std::string Help() const { return Row(25); }
};

// Each label is 18 cells wide and starts at column 25, so it ends at column 42 and the value
// follows directly at 43.
const char* const kLabels[] = {
    "Baud Rate        :", "Data Bits        :", "Stop Bits        :", "Parity           :",
    "Comm Port        :", "Unit Address     :", "485/422 Protocol :", "Polling Delay(mS):",
    "Poll Timeout (mS):", "Machine Speed    :", "Color Screen     :", "Poll Range       :",
    "Display all Polls:",
};
// The help texts are padded to the full 80 columns (here 19 + 39 + 22), because Help returns the
// whole row and leftovers from a longer text must show up as a difference.
const std::string kToggleHelp =
    std::string(19, ' ') + "<F1>  Toggle Option    <ESC>  Main Menu" + std::string(22, ' ');
const std::string kNumberHelp =
    std::string(19, ' ') + "<HOME>  Clr Field    <ESC>  Main Menu" + std::string(24, ' ');

TEST_F(SettingsScreenTest, OpeningShowsEveryFieldAndSelectsTheInterface) {
  Open();
  Run();
  EXPECT_TRUE(interfaceSelected);
  EXPECT_EQ(Row(6, 25, 26), "CURRENT INTERFACE SETTINGS");
  EXPECT_EQ(Attr(25, 6), 0x0F);
  EXPECT_EQ(Row(2, 3, 10), "Quillmarch") << "the title bar stays";
  const char* values[] = {"9600", "8", "1",   "Disabled",     "1",  "001", "No ", "0100",
                          "0100", "1", "No ", "000 thru 127", "Yes"};
  for (int field = 1; field <= 13; ++field) {
    EXPECT_EQ(Row(field + 7, 25, 18), kLabels[field - 1]);
    EXPECT_EQ(Value(field, int(std::strlen(values[field - 1]))), values[field - 1]) << field;
  }
  EXPECT_EQ(Row(5), std::string(80, ' ')) << "the menu heading is gone";
  EXPECT_EQ(Help(), kToggleHelp);
  EXPECT_EQ(platform::WhereX(), 43);
  EXPECT_EQ(platform::WhereY(), 8);
  EXPECT_EQ(platform::TextScreen.cursorShape, platform::CursorShape::Underline);
}

// A count that ends on the starting value proves the length of the cycle: baud rate returns to
// 9600 after four presses, parity to Disabled after three, machine speed to 1 after nine and poll
// range to its first entry after ten.
TEST_F(SettingsScreenTest, F1StepsEveryOptionAndWraps) {
  struct Case {
    int field;
    int presses;
    const char* shown;
    int width;
  };
  // From the defaults: 9600 8 1 Disabled 1 ... speed 1, colour No, range 1, all polls Yes.
  const Case cases[] = {
      {1, 1, "1200 ", 5},
      {1, 4, "9600 ", 5},
      {2, 1, "7", 1},
      {2, 2, "8", 1},
      {3, 1, "2", 1},
      {3, 2, "1", 1},
      {4, 1, "Even    ", 8},
      {4, 3, "Disabled", 8},
      {5, 1, "2", 1},
      {5, 2, "1", 1},
      {7, 1, "Yes", 3},
      {7, 2, "No ", 3},
      {10, 8, "9", 1},
      {10, 9, "1", 1},
      {11, 1, "Yes", 3},
      {12, 9, "096 thru 127", 12},
      {12, 10, "000 thru 127", 12},
      {13, 1, "No ", 3},
  };
  // Expected values count from the defaults in every case. The second case reaches 9600 after four
  // presses only if it starts at 9600 again, not at the 1200 left by the first.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " x" << c.presses);
    platform::InitTextScreen();
    keys.Clear();
    Open();
    Downs(c.field - 1);
    for (int i = 0; i < c.presses; ++i) keys.F(1);
    Run();
    EXPECT_EQ(Value(c.field, c.width), c.shown);
    EXPECT_EQ(Bells(), 0u);
    EXPECT_EQ(CursorField(), c.field);
  }
}

TEST_F(SettingsScreenTest, UpOnTheFirstFieldBeepsAndDownOnTheLastDoesNot) {
  Open();
  keys.Up();
  Run();
  EXPECT_EQ(Bells(), 1u);
  EXPECT_EQ(CursorField(), 1);

  keys.Clear();
  platform::InitTextScreen();
  Open();
  // Twelve of the fourteen presses reach field 13; the other two must leave the cursor there
  // without a bell. The count has to start at zero again, since the first half ended with one.
  Downs(14);
  Run();
  EXPECT_EQ(Bells(), 0u);
  EXPECT_EQ(CursorField(), 13);
  EXPECT_EQ(platform::WhereY(), 20);
}

TEST_F(SettingsScreenTest, HelpLinesFollowTheField) {
  for (int field = 1; field <= 13; ++field) {
    keys.Clear();
    Open();
    Downs(field - 1);
    Run();
    // The address and the two delays take typed digits; the other fields are stepped with F1.
    bool number = field == 6 || field == 8 || field == 9;
    EXPECT_EQ(Help(), number ? kNumberHelp : kToggleHelp) << field;
    EXPECT_EQ(platform::WhereY(), field + 7) << field;
  }
}

TEST_F(SettingsScreenTest, UnitAddressEditSetsTheCurrentAddressOnEveryEnding) {
  // Down from Comm Port enters the editor with the cursor on the last of the three digits.
  Open();
  Downs(5);
  Run();
  EXPECT_EQ(platform::WhereX(), 45);
  EXPECT_EQ(platform::WhereY(), 13);

  // Typed digits are appended to the stored number: 1 followed by "7" gives 17, shown as 017. A
  // nextField of 0 marks the ending that leaves the screen, where the text and cursor checks do
  // not apply.
  struct Case {
    const char* typed;
    void (*end)(platform::ScriptedKeys&);
    int32_t stored;
    const char* shown;
    int nextField;
  };
  const Case cases[] = {
      {"7", [](platform::ScriptedKeys& k) { k.Down(); }, 17, "017", 7},
      {"30", [](platform::ScriptedKeys& k) { k.Up(); }, 130, "130", 5},
      {"", [](platform::ScriptedKeys& k) { k.Enter(); }, 1, "001", 6},
      {"", [](platform::ScriptedKeys& k) { k.F(1); }, 1, "001", 6},
      {"", [](platform::ScriptedKeys& k) { k.F(2); }, 1, "001", 6},
      {"00", [](platform::ScriptedKeys& k) { k.Esc(); }, 100, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    keys.Clear();
    SetDefaultSettings();
    // A value that no case expects, so an ending that fails to set the current address is noticed
    // even when nothing was typed.
    currentAddress = 99;
    Open();
    Downs(5);
    keys.Type(c.typed);
    c.end(keys);
    Run();
    EXPECT_EQ(InterfaceSettings.unitAddress, c.stored);
    EXPECT_EQ(currentAddress, c.stored % 256);
    if (c.nextField) {
      EXPECT_EQ(unitAddressText.View(), c.shown);
      EXPECT_EQ(Value(6, 3), c.shown);
      EXPECT_EQ(CursorField(), c.nextField);
    }
  }

  // Home then Down stores 0; 300 wraps to 44 on the line.
  keys.Clear();
  Open();
  Downs(5);
  keys.Extended(platform::scan::kHome);
  keys.Down();
  Run();
  EXPECT_EQ(Value(6, 3), "000");
  EXPECT_EQ(InterfaceSettings.unitAddress, 0);
  keys.Clear();
  Open();
  Downs(5);
  // Home empties the field first; without it the digits would be appended to the old number. The
  // current address then keeps 300 - 256 = 44.
  keys.Extended(platform::scan::kHome);
  keys.Type("300");
  keys.Down();
  Run();
  EXPECT_EQ(currentAddress, 44);
}

TEST_F(SettingsScreenTest, DelaysAreEditedAndRebuilt) {
  WriteConfig("43211  1No    5   71001\r\n");  // blank-filled columns
  Open();
  Downs(7);
  Run();
  EXPECT_EQ(Value(8, 4), "0005");
  EXPECT_EQ(Value(9, 4), "0007");
  keys.Clear();
  Open();
  Downs(7);
  // The stored delay is 5, so an appended 0 makes 50, shown padded as 0050.
  keys.Type("0");
  keys.Down();
  keys.Extended(platform::scan::kHome);
  keys.Type("9999");
  keys.Type("1");  // the field is full: a beep
  keys.Down();
  Run();
  EXPECT_EQ(InterfaceSettings.pollingDelay, 50);
  EXPECT_EQ(InterfaceSettings.pollTimeout, 9999);
  EXPECT_EQ(Value(8, 4), "0050");
  EXPECT_EQ(Value(9, 4), "9999");
  EXPECT_EQ(Bells(), 1u);
  EXPECT_EQ(CursorField(), 10);
}

TEST_F(SettingsScreenTest, DamagedProtocolTextBecomesNoOnF1) {
  // This text is neither "Yes" nor "No ". The screen is called directly, so the keys start on its
  // first field and no Enter from the menu is queued.
  InterfaceSettings.protocol.Assign("Y");
  Downs(6);
  keys.F(1);
  RunUntilIdle([] { InterfaceSettingsScreen(); });
  EXPECT_EQ(InterfaceSettings.protocol.View(), "No ");
  EXPECT_EQ(Value(7, 3), "No ");
}

TEST_F(SettingsScreenTest, EscReturnsToTheMenuAndSaveWritesTheChanges) {
  Open();
  keys.F(1);    // 1200 baud
  // Passing through the address editor with Down and no digits must leave the address at 1, which
  // the saved line confirms.
  Downs(6);     // to the protocol
  keys.F(1);    // Yes
  Downs(3);     // to machine speed
  keys.F(1);    // 2
  keys.F(1);    // 3
  keys.Down();  // colour
  keys.F(1);    // Yes
  keys.Esc();
  Downs(6);  // Save Settings
  keys.Enter();
  Run();
  // The line starts with 1 for 1200 baud. The address is blank-padded to three places, the
  // protocol takes three and each delay four; then come speed 3 and colour 1.
  EXPECT_EQ(ReadConfig(), "13211  1Yes 100 1003101\r\n");
  EXPECT_EQ(Row(5, 33, 9), "MAIN MENU");
  EXPECT_EQ(Attr(33, 5), 0x1F) << "the colour palette shows from the next screen drawn";
  EXPECT_EQ(platform::TextScreen.cursorShape, platform::CursorShape::Hidden);
}

TEST_F(SettingsScreenTest, EscAtOnceChangesNothingButSelectsTheInterface) {
  Open();
  keys.Esc();
  keys.Down();
  keys.Enter();  // Continuous Test Mode no longer refuses with the interface message
  Run();
  EXPECT_TRUE(interfaceSelected);
  // The width of 31 is exactly the length of the message. With another width the texts could never
  // be equal, and this check would pass whatever the row showed.
  EXPECT_NE(Row(25, 20, 31), "Interface has not been Selected");
}

}  // namespace
