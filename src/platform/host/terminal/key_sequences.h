// The key sequences of terminals: how an ESC [ or ESC O sequence takes shape byte by byte, the
// key that a complete one stands for in the built-in reading (xterm and its followers, the
// Linux console and rxvt), and the PC scan code of Alt with a character. No I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// How a terminal numbers the keys behind ESC [ 23 ~ and ESC [ 24 ~: xterm and its followers
// (tmux, screen) send them for F11 and F12; the Linux console and rxvt send them for Shift-F1
// and Shift-F2, and Shift-F3..F10 as ESC [ 25 ~ .. ESC [ 34 ~.
enum class TerminalFamily : uint8_t { Xterm, Vt220 };

TerminalFamily FamilyOfTerm(std::string_view term);

// One key in the BIOS form.
struct BiosKey {
  bool extended;  // 0 and then `code` as the scan code; otherwise `code` is the character
  uint8_t code;
};

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEnter = 13;

// The bytes of a sequence after ESC [ or ESC O: parameters, intermediates, the final byte (rxvt
// ends its shifted keys with '$', which elsewhere is an intermediate byte).
bool IsParameter(uint8_t b);
bool IsIntermediate(uint8_t b);
bool IsFinal(uint8_t b);

enum class SequenceShape : uint8_t { Incomplete, Complete, Malformed };

// Where a buffer that starts with ESC stands, judged by its last byte (the earlier ones were
// accepted already).
SequenceShape ShapeOf(std::string_view s);

// The built-in reading of a complete ESC [ or ESC O sequence; nullopt: no key.
std::optional<BiosKey> DecodeSequence(std::string_view s, TerminalFamily family);

// The scan code of Alt with the character `c`; nullopt: no key of the PC keyboard BIOS.
std::optional<uint8_t> AltScan(uint8_t c);

}  // namespace host
