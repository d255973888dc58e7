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

struct NamedKey {
  uint8_t scanCode;
  uint8_t keyCode;
  bool TKeyFlags::*flag;
};

// Scan code in the BIOS form, KeyCode after ReadKeyCode, flag raised by WaitKey.
constexpr NamedKey kNamedKeys[] = {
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
  if (KeyCode == 27) KeyCode = keycode::kEsc;
  if (KeyCode == 13) KeyCode = keycode::kEnter;
  if (KeyCode != 0) return;
  KeyCode = platform::KeySourceReadChar();
  if (const NamedKey* key = ByScanCode(KeyCode)) KeyCode = key->keyCode;
}

void WaitKey() {
  std::memset(&KeyFlags, 0, sizeof KeyFlags);
  for (;;) {
    ReadKeyCode();
    if (KeyCode == keycode::kEnter) {
      KeyFlags.enterPressed = true;
      return;
    }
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
      KeyCode = keycode::kF1;
      return;
    }
    Beep();
  }
}

int RaisedKeyFlagCount() {
  const bool* flags = reinterpret_cast<const bool*>(&KeyFlags);
  int count = 0;
  for (size_t i = 0; i < sizeof KeyFlags; ++i) count += flags[i] ? 1 : 0;
  return count;
}
