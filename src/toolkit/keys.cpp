/*
 * Turns the characters of the key source into a KeyCode byte and a raised flag. ReadKeyCode joins
 * the two-part form of the special keys and translates it through kNamedKeys, and WaitKey repeats
 * it until a key has a flag to raise. Both results are globals that the next WaitKey overwrites,
 * so callers test them before waiting again.
 */
#include "toolkit/keys.h"

#include <cstring>

#include "platform/core/key_source.h"
#include "toolkit/screen_primitives.h"

uint8_t KeyCode = 0;
TKeyFlags KeyFlags = {};

void ResetKeyState() {
  KeyCode = 0;
  KeyFlags = {};
}

namespace {

namespace scan = platform::scan;

struct NamedKey {
  uint8_t scanCode;
  uint8_t keyCode;
  bool TKeyFlags::*flag;
};

// Scan code in the BIOS form, KeyCode after ReadKeyCode, flag raised by WaitKey.
using F = TKeyFlags;
// Both lookups take the first match, so scan codes and key codes must each be unique; the order of
// the rows does not matter. Enter, Esc and Backspace have no row because WaitKey tests for them
// itself.
constexpr NamedKey kNamedKeys[] = {
    {scan::kF1, keycode::kF1, &F::f1Pressed},
    {scan::kF2, keycode::kF2, &F::f2Pressed},
    {scan::kF3, keycode::kF3, &F::f3Pressed},
    {scan::kF4, keycode::kF4, &F::f4Pressed},
    {scan::kF5, keycode::kF5, &F::f5Pressed},
    {scan::kF6, keycode::kF6, &F::f6Pressed},
    {scan::kF7, keycode::kF7, &F::f7Pressed},
    {scan::kF8, keycode::kF8, &F::f8Pressed},
    {scan::kF9, keycode::kF9, &F::f9Pressed},
    {scan::kF10, keycode::kF10, &F::f10Pressed},
    {scan::kUp, keycode::kUp, &F::upPressed},
    {scan::kDown, keycode::kDown, &F::downPressed},
    {scan::kLeft, keycode::kLeft, &F::leftPressed},
    {scan::kRight, keycode::kRight, &F::rightPressed},
    {scan::kPgUp, keycode::kPgUp, &F::pgUpPressed},
    {scan::kPgDn, keycode::kPgDn, &F::pgDnPressed},
    {scan::kHome, keycode::kHome, &F::homePressed},
    {scan::kEnd, keycode::kEnd, &F::endPressed},
    {scan::kShiftF1, keycode::kShiftF1, &F::shiftF1Pressed},
    {scan::kShiftF2, keycode::kShiftF2, &F::shiftF2Pressed},
    {scan::kShiftF3, keycode::kShiftF3, &F::shiftF3Pressed},
    {scan::kIns, keycode::kIns, &F::insPressed},
    {scan::kDel, keycode::kDel, &F::delPressed},
    {scan::kShiftF4, keycode::kShiftF4, &F::shiftF4Pressed},
    {scan::kShiftF5, keycode::kShiftF5, &F::shiftF5Pressed},
    {scan::kShiftF6, keycode::kShiftF6, &F::shiftF6Pressed},
    {scan::kShiftF7, keycode::kShiftF7, &F::shiftF7Pressed},
};

const NamedKey* ByScanCode(uint8_t scanCode) {
  for (const NamedKey& key : kNamedKeys)
    if (key.scanCode == scanCode) return &key;
  return nullptr;
}

const NamedKey* ByKeyCode(uint8_t keyCode) {
  for (const NamedKey& key : kNamedKeys)
    if (key.keyCode == keyCode) return &key;
  return nullptr;
}

}  // namespace

void ReadKeyCode() {
  KeyCode = platform::KeySourceReadChar();
  // Esc and Enter move above 127 here, or WaitKey would take them for typed characters.
  if (KeyCode == 27) KeyCode = keycode::kEsc;
  if (KeyCode == 13) KeyCode = keycode::kEnter;
  // A first character of 0 announces a special key, whose scan code is the next character.
  if (KeyCode != 0) return;
  KeyCode = platform::KeySourceReadChar();
  if (const NamedKey* key = ByScanCode(KeyCode)) KeyCode = key->keyCode;
}

void WaitKey() {
  // Cleared once, before the loop: a refused key raises nothing, so one flag is up on return.
  std::memset(&KeyFlags, 0, sizeof KeyFlags);
  for (;;) {
    ReadKeyCode();
    if (KeyCode == keycode::kEnter) {
      KeyFlags.enterPressed = true;
      return;
    }
    // Backspace keeps its code 8, so this test must come before the one for 127 and below.
    if (KeyCode == keycode::kBackspace) {
      KeyFlags.backspacePressed = true;
      return;
    }
    if (KeyCode == keycode::kEsc) {
      KeyFlags.escPressed = true;
      return;
    }
    if (KeyCode <= 127) {
      KeyFlags.charTyped = true;
      return;
    }
    if (const NamedKey* key = ByKeyCode(KeyCode)) {
      KeyFlags.*(key->flag) = true;
      // The lookup must come first, since from here on only the flag tells the named keys apart.
      KeyCode = keycode::kF1;
      return;
    }
    // Reached by codes above 127 that have no row, such as 151.
    Beep();
  }
}

int RaisedKeyFlagCount() {
  // Relies on TKeyFlags being 31 bools in 31 bytes: with no padding, each byte is one flag. A
  // member of another type would break this walk.
  const bool* flags = reinterpret_cast<const bool*>(&KeyFlags);
  int count = 0;
  for (size_t i = 0; i < sizeof KeyFlags; ++i) count += flags[i] ? 1 : 0;
  return count;
}
