// The numeric field editor: calculator-style entry, the digit count, the saved copy, the ending
// keys and what is stored.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/text_screen.h"
#include "support/console_fixture.h"
#include "toolkit/edit_number.h"
#include "toolkit/keys.h"

namespace {

// Runs the numeric editor on scripted keys and checks the field on screen, the number stored, the
// bells rung and the key flags left behind. A test queues its keys first, because the editor takes
// them from that queue as soon as it starts. The key script has to finish with an ending key for
// the editor to return and store; the last test leaves it out to look at the screen in mid-edit.
// Screen, key queue and flags are shared state, so the table test resets screen and queue before
// each case.
class EditNumberTest : public ConsoleTest {
 protected:
  // Edits `value` at column 10, row 5 with the keys the script queued.
  int32_t Edit(int width, int32_t value) {
    // The lambda captures by reference, so what the editor stores lands in this function's own
    // `value` and is returned. A start of 7 with "12" typed comes back as 712.
    EXPECT_TRUE(RunUntilIdle([&] { EditNumber(10, 5, width, value); }));
    return value;
  }
};

// One row of the key table: the script is played into a field of `width` digits that opens on
// `start`.
struct EditCase {
  const char* name;
  int width;
  int32_t start;
  std::function<void(platform::ScriptedKeys&)> script;  // ends with an ending key
  // The field's text at the end, zero-filled to the width.
  const char* field;
  int32_t stored;
  // Bells rung during this case alone, taken as a difference of the running count.
  uint64_t bells;
};

const std::vector<EditCase>& Cases() {
  using K = platform::ScriptedKeys;
  // Digits are counted apart from the value. A 7 in three columns has one digit, so 1 and 2 make
  // 712 and the 3 beeps. Starting from 0 the count is none, yet typed zeros do count: "0012" fills
  // the field with 001 and the 2 beeps.
  static const std::vector<EditCase> cases = {
      {"shows the value zero-filled", 3, 7, [](K& k) { k.Enter(); }, "007", 7, 0},
      {"digits shift in at the right until the field is full", 3, 7,
       [](K& k) {
         k.Type("123");
         k.Enter();
       },
       "712", 712, 1},
      {"backspace down to zeros then a beep", 3, 712,
       [](K& k) {
         // Three backspaces go 712, 71, 7, 0; the fourth finds no digit left and rings.
         for (int i = 0; i < 4; ++i) k.Char(8);
         k.Enter();
       },
       "000", 0, 1},
      {"zero counts no digits: backspace beeps at once", 4, 0,
       [](K& k) {
         k.Char(8);
         k.Enter();
       },
       "0000", 0, 1},
      {"typed leading zeros count as digits", 3, 0,
       [](K& k) {
         k.Type("0012");
         k.Enter();
       },
       "001", 1, 1},
      {"home clears, then width digits fit", 3, 999,
       [](K& k) {
         k.Extended(platform::scan::kHome);
         k.Type("045");
         k.Enter();
       },
       "045", 45, 0},
      {"pgup restores the start after edits", 4, 100,
       [](K& k) {
         // 100 becomes 1005, then 100 and 10 by the two backspaces. PgUp brings back 100 and its
         // count of three digits, so the 2 still fits in the fourth column.
         k.Type("5");
         k.Char(8);
         k.Char(8);
         k.Extended(platform::scan::kPgUp);
         k.Type("2");
         k.Enter();
       },
       "1002", 1002, 0},
      {"pgup after home", 3, 7,
       [](K& k) {
         k.Extended(platform::scan::kHome);
         k.Extended(platform::scan::kPgUp);
         k.Type("12");
         k.Enter();
       },
       "712", 712, 0},
      {"width 1 takes one digit while empty", 1, 0,
       [](K& k) {
         k.Type("45");
         k.Enter();
       },
       "4", 4, 1},
      {"width 1 with a digit refuses more until cleared", 1, 3,
       [](K& k) {
         // The 3 already fills the single column, so the 4 beeps. Backspace empties it and the 6
         // is taken.
         k.Type("4");
         k.Char(8);
         k.Type("6");
         k.Enter();
       },
       "6", 6, 1},
      {"other keys beep and change nothing", 3, 7,
       [](K& k) {
         // Ten extended keys here and the two characters typed below give the twelve bells
         // expected. The plain numbers are spelled as uint8_t because a braced list in a range-for
         // needs one element type.
         for (uint8_t scan : {platform::scan::kLeft, platform::scan::kRight, platform::scan::kEnd,
                              platform::scan::kPgDn, platform::scan::kIns, platform::scan::kDel,
                              uint8_t{61}, uint8_t{68}, platform::scan::kShiftF1, uint8_t{90}})
           k.Extended(scan);
         k.Type("a ");
         k.Enter();
       },
       "007", 7, 12},
      {"a value below zero is clamped to zero", 3, -5, [](K& k) { k.Enter(); }, "000", 0, 0},
      {"a value wider than the field is clamped to its largest", 3, 12345, [](K& k) { k.Enter(); },
       "999", 999, 0},
  };
  return cases;
}

TEST_F(EditNumberTest, KeysOfTheField) {
  for (const EditCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    platform::InitTextScreen();
    // Keys left over from a case that failed would otherwise be read by the next one.
    keys.Clear();
    c.script(keys);
    uint64_t bellsBefore = Bells();
    EXPECT_EQ(Edit(c.width, c.start), c.stored);
    // Row takes the row first and then the column, the reverse of EditNumber's column and row.
    EXPECT_EQ(Row(5, 10, c.width), c.field);
    EXPECT_EQ(Bells() - bellsBefore, c.bells);
  }
}

TEST_F(EditNumberTest, EveryEndingKeyStoresTheFieldAndStaysRaised) {
  struct Ending {
    std::function<void(platform::ScriptedKeys&)> key;
    // A pointer to member, so one loop can test a different flag for each ending key.
    bool TKeyFlags::*flag;
  };
  const Ending endings[] = {
      {[](platform::ScriptedKeys& k) { k.Esc(); }, &TKeyFlags::escPressed},
      {[](platform::ScriptedKeys& k) { k.Up(); }, &TKeyFlags::upPressed},
      {[](platform::ScriptedKeys& k) { k.Down(); }, &TKeyFlags::downPressed},
      {[](platform::ScriptedKeys& k) { k.Enter(); }, &TKeyFlags::enterPressed},
      {[](platform::ScriptedKeys& k) { k.F(1); }, &TKeyFlags::f1Pressed},
      {[](platform::ScriptedKeys& k) { k.F(2); }, &TKeyFlags::f2Pressed},
  };
  for (const Ending& e : endings) {
    keys.Type("7");
    e.key(keys);
    // The 7 shifts in behind the 1. Esc stores 17 just as Enter does; it does not bring the old
    // value back.
    EXPECT_EQ(Edit(3, 1), 17);
    EXPECT_TRUE(KeyFlags.*(e.flag));
    // The typed 7 must leave no flag of its own, and the flag of the previous round must be down
    // again.
    EXPECT_EQ(RaisedKeyFlagCount(), 1);
    EXPECT_EQ(platform::TextScreen.cursorShape, platform::CursorShape::Hidden);
  }
}

TEST_F(EditNumberTest, CursorIsOnTheLastDigitWhileEditing) {
  keys.Type("5");
  int32_t value = 0;
  // The result is not checked, since without an ending key the editor does not come to its normal
  // end.
  RunUntilIdle([&] { EditNumber(43, 13, 3, value); });  // runs out of keys while editing
  EXPECT_EQ(Row(13, 43, 3), "005");
  // Column 43 plus width 3 less 1 is 45: the cursor rests on the last digit, not behind it.
  EXPECT_EQ(platform::WhereX(), 45);
  EXPECT_EQ(platform::WhereY(), 13);
  EXPECT_EQ(platform::TextScreen.cursorShape, platform::CursorShape::Underline);
}

}  // namespace
