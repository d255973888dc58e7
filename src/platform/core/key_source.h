// The key source: keys one at a time in the PC keyboard BIOS form. An ordinary key is its
// character code (1..255); an extended key is a 0, and the next read gives its scan code.
#pragma once

#include <cstdint>

namespace platform {

class KeySourceDevice {
 public:
  virtual ~KeySourceDevice() = default;
  // Blocks until a key is there; returns one byte of the BIOS form.
  virtual uint8_t ReadChar() = 0;
  // Never blocks: whether ReadChar would return at once.
  virtual bool KeyWaiting() = 0;
};

void BindKeySource(KeySourceDevice* device);
uint8_t KeySourceReadChar();
bool KeySourceKeyWaiting();

// Scan codes of the named keys in the BIOS form: the one definition for the key decoding of
// the logic, the host's key sources and the scripted keys of the tests.
namespace scan {
constexpr uint8_t kCtrl2 = 3;  // Ctrl-2, Ctrl-@, Ctrl-Space: NUL
constexpr uint8_t kAltA = 30;
constexpr uint8_t kF1 = 59;  // F1..F10 are 59..68
constexpr uint8_t kF2 = 60;
constexpr uint8_t kF3 = 61;
constexpr uint8_t kF4 = 62;
constexpr uint8_t kF5 = 63;
constexpr uint8_t kF6 = 64;
constexpr uint8_t kF7 = 65;
constexpr uint8_t kF8 = 66;
constexpr uint8_t kF9 = 67;
constexpr uint8_t kF10 = 68;
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kIns = 82;
constexpr uint8_t kDel = 83;
constexpr uint8_t kShiftF1 = 84;  // Shift-F1..Shift-F7 are 84..90
constexpr uint8_t kShiftF2 = 85;
constexpr uint8_t kShiftF3 = 86;
constexpr uint8_t kShiftF4 = 87;
constexpr uint8_t kShiftF5 = 88;
constexpr uint8_t kShiftF6 = 89;
constexpr uint8_t kShiftF7 = 90;
}  // namespace scan

}  // namespace platform
