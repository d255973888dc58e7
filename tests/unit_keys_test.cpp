// Keyboard decoding: the key table, the decision order of WaitKey and its bell.
#include <gtest/gtest.h>

#include <cstring>

#include "support/console_fixture.h"
#include "support/key_model.h"
#include "toolkit/keys.h"

namespace {

// Feeds single keys to the decoder and checks the code in KeyCode, the flag raised in KeyFlags and
// the bells. ReadKeyCode only decodes a key into KeyCode, while WaitKey goes on to raise one flag
// and passes over codes it does not know. Both work on globals and consume the queue, so each call
// needs its own key queued beforehand.
class KeysTest : public ConsoleTest {};

TEST_F(KeysTest, EveryNamedKeyDecodesAndRaisesOnlyItsFlag) {
  for (const ModelNamedKey& c : kModelNamedKeys) {
    SCOPED_TRACE(testing::Message() << "scan code " << int(c.scan));
    // A copy for the byte-by-byte comparison after ReadKeyCode. From the second round on it holds
    // the flag WaitKey raised for the previous key, so clearing flags would show up as well as
    // raising them.
    TKeyFlags before = KeyFlags;
    keys.Extended(c.scan);
    ReadKeyCode();
    EXPECT_EQ(KeyCode, c.keyCode);
    EXPECT_EQ(std::memcmp(&before, &KeyFlags, sizeof KeyFlags), 0)
        << "ReadKeyCode must leave the flags alone";

    // Queued again because ReadKeyCode has used up the first one.
    keys.Extended(c.scan);
    WaitKey();
    // WaitKey replaces the table's code with 128, so callers have to tell these keys apart by flag
    // and not by KeyCode.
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
  // Esc turns 27 into 147 and Enter turns 13 into 138, and both codes stay in KeyCode. A typed 130
  // ends as 128 like the F3 key it is taken for.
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

  // The scan code is looked up as a KeyCode too, so 132 raises the F5 flag instead of charTyped
  // and is replaced by 128.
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
  // WaitKey does not return for the four codes before this one, so a usable key has to follow
  // them.
  keys.Char('x');
  WaitKey();
  EXPECT_EQ(Bells(), 4u);
  EXPECT_EQ(KeyCode, 'x');
  EXPECT_TRUE(KeyFlags.charTyped);
  EXPECT_EQ(RaisedKeyFlagCount(), 1);
}

}  // namespace
