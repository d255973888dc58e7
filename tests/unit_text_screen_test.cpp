// The text screen grid: windows, wrap and scroll, the bell, clearing and rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/text_screen.h"

namespace {

using namespace platform;

// Each test starts on a freshly initialised grid with attribute 0x07. Row takes screen positions
// counted from 1, whatever window is set, while GotoXY and WhereX count from the window's corner.
class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { InitTextScreen(0x07); }
  std::string Row(int row, int column = 1, int length = 80) {
    return std::string(RowText(row, column, length));
  }
};

TEST_F(TextScreenTest, WritingWrapsAtTheWindowEdgeAndScrollsTheWindowOnly) {
  WriteAt(1, 1, "title");
  SetWindow(11, 4, 20, 6);  // 10 columns, 3 rows
  SetTextAttr(0x1F);
  WriteText("abcdefghij");  // fills row 4 exactly, cursor wraps to row 5
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
  // The window has 30 cells and 10 are filled, so these 20 characters end exactly in its last
  // cell. The wrap after the "3" scrolls at once, without waiting for another character, which
  // moves "klmnopqrst" from row 5 to row 4.
  WriteText("klmnopqrstuvwxyz0123");  // rows 5 and 6; the last cell scrolls the window
  EXPECT_EQ(Row(4, 11, 10), "klmnopqrst");
  EXPECT_EQ(Row(5, 11, 10), "uvwxyz0123");
  EXPECT_EQ(Row(6, 11, 10), "          ");
  EXPECT_EQ(CellAt(11, 6).attr, 0x1F) << "the new line is blanked in the current attribute";
  EXPECT_EQ(Row(1, 1, 5), "title") << "nothing outside the window moves";
  // The columns on both sides of the window have to stay blank.
  EXPECT_EQ(Row(4, 1, 10), std::string(10, ' '));
  EXPECT_EQ(Row(4, 21, 10), std::string(10, ' '));
}

// Writing to column 80 of row 25 wraps like any other cell, so the "x" ends up on row 24 and the
// first row is lost.
TEST_F(TextScreenTest, TheLastCellOfTheScreenScrollsIt) {
  WriteAt(1, 1, "first");
  WriteAt(80, 25, "x");
  EXPECT_EQ(Row(24, 80, 1), "x");
  EXPECT_EQ(Row(1, 1, 5), "     ");
}

TEST_F(TextScreenTest, BellRingsAndWritesNothing) {
  GotoXY(5, 5);
  WriteText("a\ab");
  EXPECT_EQ(TextScreen.bells, 1u);
  // The "b" directly after the "a" shows that the bell took no cell.
  EXPECT_EQ(Row(5, 5, 3), "ab ");
}

TEST_F(TextScreenTest, PositionsAreRelativeToTheWindow) {
  SetWindow(1, 4, 80, 25);
  // Row 2 of a window whose top is row 4 is screen row 4 + 2 - 1 = 5.
  GotoXY(3, 2);
  WriteChar('q');
  EXPECT_EQ(CellAt(3, 5).ch, 'q');
  // The window has 22 rows, 4 to 25, so row 23 is the first one outside.
  GotoXY(1, 23);  // below the window: ignored
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(TextScreenTest, ClearingFillsWithTheCurrentAttribute) {
  WriteAt(1, 3, "keep");
  WriteAt(1, 4, "gone");
  SetTextAttr(0x4F);
  SetWindow(1, 4, 80, 25);
  ClearWindow();
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  // Without the full window, GotoXY(4, 10) below would land on screen row 13.
  SetWindow(1, 1, 80, 25);
  EXPECT_EQ(Row(3, 1, 4), "keep");
  EXPECT_EQ(Row(4, 1, 4), "    ");
  EXPECT_EQ(CellAt(80, 25).attr, 0x4F);
  EXPECT_EQ(CellAt(80, 3).attr, 0x07);

  WriteAt(1, 10, "0123456789");
  SetTextAttr(0x07);
  GotoXY(4, 10);
  ClearToEndOfLine();
  EXPECT_EQ(Row(10, 1, 10), "012       ");
  EXPECT_EQ(WhereX(), 4) << "the cursor stays";
}

TEST_F(TextScreenTest, RectangleScrollAndBlankLeaveTheRestAlone) {
  for (int row = 9; row <= 12; ++row) WriteAt(1, row, std::string(80, char('a' + row - 9)));
  GotoXY(40, 2);
  // The arguments are left, top, right, bottom, lines and attribute. Columns 1 and 80 lie outside
  // the rectangle, so row 9 keeps its "a" at both ends around the 78 "b" that came from row 10.
  ScrollUpRect(2, 9, 79, 12, 1, 0x1F);
  EXPECT_EQ(Row(9), "a" + std::string(78, 'b') + "a");
  EXPECT_EQ(Row(11), "c" + std::string(78, 'd') + "c");
  EXPECT_EQ(Row(12), "d" + std::string(78, ' ') + "d");
  EXPECT_EQ(CellAt(2, 12).attr, 0x1F);
  EXPECT_EQ(CellAt(1, 12).attr, 0x07);
  EXPECT_EQ(WhereX(), 40) << "the cursor stays";

  ScrollUpRect(1, 9, 80, 12, 0, 0x70);  // 0 lines blanks it all
  for (int row = 9; row <= 12; ++row) EXPECT_EQ(Row(row), std::string(80, ' '));
  EXPECT_EQ(CellAt(1, 9).attr, 0x70);
}

TEST_F(TextScreenTest, CellInPlaceDoesNotMoveTheCursor) {
  GotoXY(80, 25);
  // An ordinary write to this cell would scroll the screen.
  WriteCellInPlace(0xBC, 0x10);
  EXPECT_EQ(CellAt(80, 25).ch, 0xBC);
  EXPECT_EQ(CellAt(80, 25).attr, 0x10);
  EXPECT_EQ(WhereX(), 80);
  EXPECT_EQ(WhereY(), 25);
}

// Every cell that the changes do not name is as it was at the last take (inside a scrolled
// rectangle, as the cell that many rows below was), after each of these ways of writing; and the
// rows that nothing wrote to are named by none.
TEST_F(TextScreenTest, TheChangesNameEveryCellThatDiffersSinceTheLastTake) {
  struct Case {
    const char* name;
    std::function<void()> write;
    std::vector<int> untouchedRows;  // 1-based
  };
  const Case cases[] = {
      {"text", [] { WriteAt(5, 3, "abc"); }, {1, 2, 4, 25}},
      {"wrap in a window",
       [] {
         SetWindow(11, 4, 20, 6);
         WriteText("0123456789abcdefghijklmnopqrstuvwxyz");
         SetWindow(1, 1, 80, 25);
       },
       {1, 3, 7, 25}},
      {"the last cell",
       [] {
         GotoXY(80, 25);
         WriteChar('z');
       },
       {}},
      {"clear to the end of a line",
       [] {
         GotoXY(30, 7);
         ClearToEndOfLine();
       },
       {6, 8}},
      {"an output area scrolled twice, written in between",
       [] {
         WriteAt(2, 22, "first");
         ScrollUpRect(2, 9, 79, 22, 1, 0x1F);
         WriteAt(2, 22, "second");
         ScrollUpRect(2, 9, 79, 22, 1, 0x1F);
         WriteAt(2, 22, "third");
       },
       {8, 23}},
      {"two rectangles scrolled",
       [] {
         ScrollUpRect(2, 9, 79, 22, 1, 0x1F);
         ScrollUpRect(1, 1, 80, 25, 2, 0x07);
       },
       {}},
      {"a cell in place",
       [] {
         GotoXY(1, 6);
         WriteCellInPlace(0xDA, 0x1F);
       },
       {5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitTextScreen(0x07);
    // The rows get different letters, so a wrong scroll distance shows. The last row is filled
    // only to column 79, since column 80 would scroll the screen.
    for (int row = 1; row <= kScreenRows; ++row)
      WriteAt(1, row, std::string(row == kScreenRows ? 79 : 80, char('A' + row)));
    ScreenCell before[kScreenRows][kScreenColumns];
    std::memcpy(before, TextScreen.cells, sizeof before);
    // The result is dropped on purpose: this take ends the changes made by the filling, so the
    // next one covers only c.write() and matches the copy in before.
    TakeScreenChanges();
    c.write();
    const ScreenChanges changes = TakeScreenChanges();
    // When everything is marked as changed, no cell is claimed to be unchanged and there is
    // nothing to compare.
    if (changes.everything) continue;
    for (int y = 0; y < kScreenRows; ++y) {
      for (int x = 0; x < kScreenColumns; ++x) {
        if (changes.first[y] != ScreenChanges::kNone && x >= changes.first[y] &&
            x <= changes.last[y])
          continue;
        // The scroll fields count from 0. With rows 8 to 21 scrolled by 2, rows 8 to 19 are
        // compared with the old rows 10 to 21. Rows 20 and 21 received nothing from below, so they
        // are compared with themselves and have to be named if they differ.
        const bool moved = changes.scrollLines > 0 && y >= changes.scrollTop &&
                           y <= changes.scrollBottom - changes.scrollLines &&
                           x >= changes.scrollLeft && x <= changes.scrollRight;
        const ScreenCell was = before[moved ? y + changes.scrollLines : y][x];
        EXPECT_EQ(TextScreen.cells[y][x].ch, was.ch) << x + 1 << "," << y + 1;
        EXPECT_EQ(TextScreen.cells[y][x].attr, was.attr) << x + 1 << "," << y + 1;
      }
    }
    for (int row : c.untouchedRows) EXPECT_EQ(changes.first[row - 1], ScreenChanges::kNone) << row;
  }
}

}  // namespace
