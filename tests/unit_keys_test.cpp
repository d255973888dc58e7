// Keyboard decoding: the key table, the decision order of WaitKey and its bell.
#include <gtest/gtest.h>

#include <cstring>

#include "console/keys.h"
#include "support/console_fixture.h"

namespace {

class KeysTest : public ConsoleTest {};

struct NamedKeyCase {
  uint8_t scanCode;
  uint8_t keyCodeAfterRead;
  bool TKeyFlags::*flag;
};

const NamedKeyCase kNamedKeyCases[] = {
    {59, 128, &TKeyFlags::f1Pressed},      {60, 129, &TKeyFlags::f2Pressed},
    {61, 130, &TKeyFlags::f3Pressed},      {62, 131, &TKeyFlags::f4Pressed},
    {63, 132, &TKeyFlags::f5Pressed},      {64, 133, &TKeyFlags::f6Pressed},
    {65, 134, &TKeyFlags::f7Pressed},      {66, 135, &TKeyFlags::f8Pressed},
    {67, 136, &TKeyFlags::f9Pressed},      {68, 137, &TKeyFlags::f10Pressed},
    {72, 139, &TKeyFlags::upPressed},      {80, 140, &TKeyFlags::downPressed},
    {75, 141, &TKeyFlags::leftPressed},    {77, 142, &TKeyFlags::rightPressed},
    {73, 143, &TKeyFlags::pgUpPressed},    {81, 144, &TKeyFlags::pgDnPressed},
    {71, 145, &TKeyFlags::homePressed},    {79, 146, &TKeyFlags::endPressed},
    {84, 148, &TKeyFlags::shiftF1Pressed}, {85, 149, &TKeyFlags::shiftF2Pressed},
    {86, 150, &TKeyFlags::shiftF3Pressed}, {82, 152, &TKeyFlags::insPressed},
    {83, 153, &TKeyFlags::delPressed},     {87, 154, &TKeyFlags::shiftF4Pressed},
    {88, 155, &TKeyFlags::shiftF5Pressed}, {89, 156, &TKeyFlags::shiftF6Pressed},
    {90, 157, &TKeyFlags::shiftF7Pressed},
};

TEST_F(KeysTest, EveryNamedKeyDecodesAndRaisesOnlyItsFlag) {
  for (const NamedKeyCase& c : kNamedKeyCases) {
    SCOPED_TRACE(testing::Message() << "scan code " << int(c.scanCode));
    TKeyFlags before = KeyFlags;
    keys.Extended(c.scanCode);
    ReadKeyCode();
    EXPECT_EQ(KeyCode, c.keyCodeAfterRead);
    EXPECT_EQ(std::memcmp(&before, &KeyFlags, sizeof KeyFlags), 0)
        << "ReadKeyCode must leave the flags alone";

    keys.Extended(c.scanCode);
    WaitKey();
    EXPECT_EQ(KeyCode, 128);
    EXPECT_TRUE(KeyFlags.*(c.flag));
    EXPECT_EQ(RaisedKeyFlagCount(), 1);
  }
  EXPECT_EQ(Bells(), 0u);
}

struct CharCase {
  uint8_t typed;
  uint8_t keyCode;
  bool TKeyFlags::*flag;
};

TEST_F(KeysTest, CharactersFollowTheDecisionOrder) {
  const CharCase cases[] = {
      {27, 147, &TKeyFlags::escPressed},
      {13, 138, &TKeyFlags::enterPressed},
      {8, 8, &TKeyFlags::backspacePressed},
      {'a', 'a', &TKeyFlags::charTyped},
      {127, 127, &TKeyFlags::charTyped},
      {1, 1, &TKeyFlags::charTyped},
      // A typed character whose code is a KeyCode of the table counts as that key.
      {130, 128, &TKeyFlags::f3Pressed},
      {138, 138, &TKeyFlags::enterPressed},
      {147, 147, &TKeyFlags::escPressed},
  };
  for (const CharCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "typed " << int(c.typed));
    keys.Char(c.typed);
    WaitKey();
    EXPECT_EQ(KeyCode, c.keyCode);
    EXPECT_TRUE(KeyFlags.*(c.flag));
    EXPECT_EQ(RaisedKeyFlagCount(), 1);
  }
}

TEST_F(KeysTest, ExtendedKeysOutsideTheTableKeepTheirScanCode) {
  keys.Extended(45);  // Alt+X
  WaitKey();
  EXPECT_EQ(KeyCode, 45);
  EXPECT_TRUE(KeyFlags.charTyped);

  keys.Extended(91);  // Shift+F8
  WaitKey();
  EXPECT_EQ(KeyCode, 91);
  EXPECT_TRUE(KeyFlags.charTyped);

  keys.Extended(132);  // Ctrl+PgUp lands on F5's KeyCode
  WaitKey();
  EXPECT_TRUE(KeyFlags.f5Pressed);
  EXPECT_EQ(KeyCode, 128);
}

TEST_F(KeysTest, UnknownCodesRingAndAreSkipped) {
  keys.Char(151);
  keys.Char(158);
  keys.Char(255);
  keys.Extended(200);
  keys.Char('x');
  WaitKey();
  EXPECT_EQ(Bells(), 4u);
  EXPECT_EQ(KeyCode, 'x');
  EXPECT_TRUE(KeyFlags.charTyped);
  EXPECT_EQ(RaisedKeyFlagCount(), 1);
}

}  // namespace
