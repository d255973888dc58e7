// Keyboard decoding: one keystroke from the key source becomes one KeyCode byte and, through
// WaitKey, exactly one raised flag of KeyFlags.
#pragma once

#include <cstdint>

// KeyCodes of the named keys.
namespace keycode {
constexpr uint8_t kF1 = 128;  // also what WaitKey leaves for every named key but Enter and Esc
constexpr uint8_t kF2 = 129;
constexpr uint8_t kF3 = 130;
constexpr uint8_t kF4 = 131;
constexpr uint8_t kF5 = 132;
constexpr uint8_t kF6 = 133;
constexpr uint8_t kF7 = 134;
constexpr uint8_t kF8 = 135;
constexpr uint8_t kF9 = 136;
constexpr uint8_t kF10 = 137;
constexpr uint8_t kEnter = 138;
constexpr uint8_t kUp = 139;
constexpr uint8_t kDown = 140;
constexpr uint8_t kLeft = 141;
constexpr uint8_t kRight = 142;
constexpr uint8_t kPgUp = 143;
constexpr uint8_t kPgDn = 144;
constexpr uint8_t kHome = 145;
constexpr uint8_t kEnd = 146;
constexpr uint8_t kEsc = 147;
constexpr uint8_t kShiftF1 = 148;
constexpr uint8_t kShiftF2 = 149;
constexpr uint8_t kShiftF3 = 150;
constexpr uint8_t kIns = 152;
constexpr uint8_t kDel = 153;
constexpr uint8_t kShiftF4 = 154;
constexpr uint8_t kShiftF5 = 155;
constexpr uint8_t kShiftF6 = 156;
constexpr uint8_t kShiftF7 = 157;
constexpr uint8_t kBackspace = 8;
}  // namespace keycode

// The 31 one-shot key flags, one byte each, in their fixed order.
struct TKeyFlags {
  bool f1Pressed, f2Pressed, f3Pressed, f4Pressed, f5Pressed, f6Pressed, f7Pressed, f8Pressed,
      f9Pressed, f10Pressed, homePressed, pgUpPressed, pgDnPressed, endPressed, escPressed,
      shiftF1Pressed, shiftF2Pressed, shiftF3Pressed, upPressed, downPressed, enterPressed,
      shiftF4Pressed, shiftF5Pressed, shiftF6Pressed, shiftF7Pressed, leftPressed, rightPressed,
      backspacePressed, charTyped, insPressed, delPressed;
};
static_assert(sizeof(TKeyFlags) == 31);

extern uint8_t KeyCode;
extern TKeyFlags KeyFlags;
// KeyCode and KeyFlags as at program start: 0 and no flag raised.
void ResetKeyState();

// Decodes one key into KeyCode; leaves KeyFlags alone. Blocks until a key arrives.
void ReadKeyCode();
// Clears every flag, decodes keys until one is acceptable (ringing the bell for the others)
// and raises exactly that key's flag.
void WaitKey();
// How many flags are raised (1 after every WaitKey).
int RaisedKeyFlagCount();
