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
// Inline: the loops that look for a key between bytes (terminal mode) ask once per turn.
inline bool KeySourceKeyWaiting();

namespace detail {
extern KeySourceDevice* boundKeySource;
[[noreturn]] void NoKeySource();
}  // namespace detail

inline bool KeySourceKeyWaiting() {
  if (detail::boundKeySource == nullptr) [[unlikely]]
    detail::NoKeySource();
  return detail::boundKeySource->KeyWaiting();
}

// Scan codes of the named keys in the BIOS form: the one definition for the key decoding of
// the logic, the host's key sources and the scripted keys of the tests.
namespace scan {
constexpr uint8_t kCtrl2 = 3;     // Ctrl-2, Ctrl-@, Ctrl-Space: NUL
constexpr uint8_t kBackTab = 15;  // Shift-Tab
constexpr uint8_t kAltA = 30;     // Alt with a letter: that letter key's scan code
constexpr uint8_t kF1 = 59;       // F1..F10 are 59..68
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
constexpr uint8_t kShiftF1 = 84;  // Shift-F1..Shift-F10 are 84..93
constexpr uint8_t kShiftF2 = 85;
constexpr uint8_t kShiftF3 = 86;
constexpr uint8_t kShiftF4 = 87;
constexpr uint8_t kShiftF5 = 88;
constexpr uint8_t kShiftF6 = 89;
constexpr uint8_t kShiftF7 = 90;
constexpr uint8_t kCtrlF1 = 94;  // Ctrl-F1..Ctrl-F10 are 94..103
constexpr uint8_t kAltF1 = 104;  // Alt-F1..Alt-F10 are 104..113
constexpr uint8_t kCtrlLeft = 115;
constexpr uint8_t kCtrlRight = 116;
constexpr uint8_t kCtrlEnd = 117;
constexpr uint8_t kCtrlPgDn = 118;
constexpr uint8_t kCtrlHome = 119;
constexpr uint8_t kAlt1 = 120;  // Alt-1..Alt-9 are 120..128
constexpr uint8_t kAlt0 = 129;
constexpr uint8_t kAltMinus = 130;
constexpr uint8_t kAltEquals = 131;
constexpr uint8_t kCtrlPgUp = 132;
}  // namespace scan

}  // namespace platform
