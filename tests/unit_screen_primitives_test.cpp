// Colour roles, frames, rectangle blanking, cursor shape and bell.
#include <gtest/gtest.h>

#include "platform/core/text_screen.h"
#include "settings/interface_settings.h"
#include "support/console_fixture.h"
#include "toolkit/screen_primitives.h"

namespace {

using platform::CellAt;

// Checks the drawing helpers by calling them and reading back cells, cursor and text attribute
// from the shared screen. The colour roles set the current text attribute from the palette
// setting. Frames and blanking take their colours from the globals boxBackground, boxForeground
// and clearBackground, which are therefore set before the call. Both leave the cursor and the text
// attribute as they found them.
class ScreenPrimitivesTest : public ConsoleTest {};

TEST_F(ScreenPrimitivesTest, ColourRolesInBothPalettes) {
  struct Case {
    bool colour;
    void (*role)();
    uint8_t attr;
  };
  // An attribute is the background times 16 plus the foreground: background 4 with foreground 15
  // gives 0x4F. In the colour palette normal and heading text come out the same.
  const Case cases[] = {
      {false, UseNormalColours, 0x07},   {false, UseHighlightColours, 0x10},
      {false, UseHeadingColours, 0x0F},  {true, UseNormalColours, 0x1F},
      {true, UseHighlightColours, 0x4F}, {true, UseHeadingColours, 0x1F},
  };
  for (const Case& c : cases) {
    InterfaceSettings.colourScreen = c.colour;
    // No role yields 0x00, so one that sets nothing cannot pass on the value left by the case
    // before.
    platform::SetTextAttr(0x00);
    c.role();
    EXPECT_EQ(platform::GetTextAttr(), c.attr) << "colour " << c.colour;
  }
  InterfaceSettings.colourScreen = true;
  platform::SetTextAttr(0x07);
  SetHighlightBoxColours();
  // The pair 4 and 15 is the colour highlight 0x4F taken apart. Without colour it is 1 and 0, the
  // 0x10 of the table above.
  EXPECT_EQ(boxBackground, 4);
  EXPECT_EQ(boxForeground, 15);
  EXPECT_EQ(platform::GetTextAttr(), 0x07) << "only the frame pair changes";
  InterfaceSettings.colourScreen = false;
  SetHighlightBoxColours();
  EXPECT_EQ(boxBackground, 1);
  EXPECT_EQ(boxForeground, 0);
}

// The character codes expected in the cells of a frame. The two mixed styles borrow their sides:
// style 2 has the horizontal of style 1 and the vertical of style 4, style 3 the other way round.
struct BoxCase {
  int style;
  uint8_t topLeft, horizontal, topRight, vertical, bottomLeft, bottomRight;
};

TEST_F(ScreenPrimitivesTest, EveryStyleDrawsAFullScreenFrameWithoutScrolling) {
  const BoxCase cases[] = {
      {1, 0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9},
      {2, 0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD},
      {3, 0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE},
      {4, 0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.style);
    platform::InitTextScreen();
    platform::SetTextAttr(0x07);
    boxBackground = 4;
    boxForeground = 15;
    // The frame reaches the last cell of the screen, where ordinary writing would scroll
    // everything up a row. The top corners still being in row 1 afterwards shows that this did not
    // happen.
    DrawBox(1, 1, 80, 25, c.style);
    EXPECT_EQ(CellAt(1, 1).ch, c.topLeft);
    EXPECT_EQ(CellAt(40, 1).ch, c.horizontal);
    EXPECT_EQ(CellAt(80, 1).ch, c.topRight);
    EXPECT_EQ(CellAt(1, 13).ch, c.vertical);
    EXPECT_EQ(CellAt(80, 13).ch, c.vertical);
    EXPECT_EQ(CellAt(1, 25).ch, c.bottomLeft);
    EXPECT_EQ(CellAt(79, 25).ch, c.horizontal);
    EXPECT_EQ(CellAt(80, 25).ch, c.bottomRight);
    EXPECT_EQ(CellAt(80, 25).attr, 0x4F);
    EXPECT_EQ(CellAt(40, 13).ch, ' ') << "the inside is not touched";
    EXPECT_EQ(platform::WhereX(), 80);
    EXPECT_EQ(platform::WhereY(), 25);
    EXPECT_EQ(platform::GetTextAttr(), 0x07) << "the text attribute is restored";
  }
}

TEST_F(ScreenPrimitivesTest, DegenerateFramesAndUnknownStyles) {
  boxBackground = 0;
  boxForeground = 7;
  // The third column read back lies outside the frame and has to stay blank.
  DrawBox(10, 5, 11, 6, 1);  // two columns, two rows: corners only
  EXPECT_EQ(Row(5, 10, 3), "\xDA\xBF ");
  EXPECT_EQ(Row(6, 10, 3), "\xC0\xD9 ");

  platform::GotoXY(3, 3);
  platform::SetTextAttr(0x1F);
  // The version moves when the screen is written to, so an equal value proves that an unknown
  // style drew nothing, not even cells that look the same.
  uint64_t before = platform::TextScreen.version;
  for (int style : {0, 5, -1}) DrawBox(1, 1, 80, 25, style);
  EXPECT_EQ(platform::TextScreen.version, before) << "nothing written";
  EXPECT_EQ(platform::WhereX(), 3);
  EXPECT_EQ(platform::GetTextAttr(), 0x1F);
}

TEST_F(ScreenPrimitivesTest, ClearAreaBlanksRowsFourToTwentyFiveOnly) {
  // A mark in every row, so that both a missed row and a scroll can be seen.
  for (int row = 1; row <= 25; ++row) platform::WriteAt(1, row, "x");
  platform::GotoXY(5, 2);
  platform::SetTextAttr(0x1F);
  clearBackground = 0;
  ClearArea(1, 4, 80, 25);
  EXPECT_EQ(Row(3, 1, 1), "x");
  for (int row = 4; row <= 25; ++row) EXPECT_EQ(Row(row), std::string(80, ' '));
  // Background 0 comes from clearBackground and the foreground is 15, not the 0x1F in force when
  // ClearArea was called.
  EXPECT_EQ(Attr(1, 4), 0x0F) << "white on the clear background";
  EXPECT_EQ(platform::WhereX(), 5);
  EXPECT_EQ(platform::GetTextAttr(), 0x1F);
}

TEST_F(ScreenPrimitivesTest, CursorShapeAndBeep) {
  HideCursor();
  EXPECT_EQ(platform::TextScreen.cursorShape, platform::CursorShape::Hidden);
  ShowCursor();
  EXPECT_EQ(platform::TextScreen.cursorShape, platform::CursorShape::Underline);
  platform::GotoXY(7, 7);
  Beep();
  EXPECT_EQ(Bells(), 1u);
  EXPECT_EQ(platform::WhereX(), 7);
}

}  // namespace
