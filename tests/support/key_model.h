// What the key table says, written down once for the tests: each named key's scan code, the
// KeyCode it becomes and the flag WaitKey raises for it, and what WaitKey does with a KeyCode.
// The unit tests, the monkey and the key fuzz target check the console against this model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/keys.h"

struct ModelNamedKey {
  uint8_t scan;
  uint8_t keyCode;
  bool TKeyFlags::*flag;
};

inline constexpr ModelNamedKey kModelNamedKeys[] = {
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

// The position of a flag in KeyFlags.
inline int KeyFlagOffset(bool TKeyFlags::*flag) {
  return static_cast<int>(reinterpret_cast<const char*>(&(KeyFlags.*flag)) -
                          reinterpret_cast<const char*>(&KeyFlags));
}

// The KeyCode an extended key's scan code becomes.
inline uint8_t ModelKeyCodeOfScan(uint8_t scan) {
  for (const ModelNamedKey& key : kModelNamedKeys)
    if (key.scan == scan) return key.keyCode;
  return scan;
}

// The flag WaitKey raises for a KeyCode; -1 when it rings the bell instead.
inline int ModelFlagForKeyCode(uint8_t keyCode) {
  if (keyCode == 138) return KeyFlagOffset(&TKeyFlags::enterPressed);
  if (keyCode == 8) return KeyFlagOffset(&TKeyFlags::backspacePressed);
  if (keyCode == 147) return KeyFlagOffset(&TKeyFlags::escPressed);
  if (keyCode <= 127) return KeyFlagOffset(&TKeyFlags::charTyped);
  for (const ModelNamedKey& key : kModelNamedKeys)
    if (key.keyCode == keyCode) return KeyFlagOffset(key.flag);
  return -1;
}

// The first raised flag of KeyFlags, -1 when none is.
inline int FirstRaisedKeyFlag() {
  const auto* flags = reinterpret_cast<const uint8_t*>(&KeyFlags);
  for (size_t i = 0; i < sizeof KeyFlags; ++i)
    if (flags[i]) return static_cast<int>(i);
  return -1;
}
