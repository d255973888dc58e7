// Code page 437, the character set of the text screen and of the line's bytes as the console
// shows them, and Unicode: the glyph of each of the 256 bytes, the byte a Unicode character
// stands for, and the glyph written out in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace capture {

// The glyph of a cell byte. Every byte has a printable glyph: 1-31 and 127 the PC symbols,
// 0 a blank and 255 a no-break space, so no cell ever reaches the terminal as a control.
char32_t Cp437ToUnicode(uint8_t byte);

// The cell byte whose glyph is `ch`, if there is one (typed characters beyond ASCII).
std::optional<uint8_t> Cp437FromUnicode(char32_t ch);

// Whether a cell byte shows as a blank (0 and the space): looked at for every cell of a whole
// screen, so without the table.
inline bool Cp437IsBlank(uint8_t byte) { return byte == 0x00 || byte == 0x20; }

// The UTF-8 form of `ch` (at most 4 bytes) appended to `out`; inline, as the renderer writes
// each glyph with it (ASCII in one byte first).
inline void AppendUtf8(std::string& out, char32_t ch) {
  const uint32_t c = ch;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char bytes[4];
  std::size_t length = 0;
  if (c < 0x800) {
    bytes[length++] = static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    bytes[length++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    bytes[length++] = static_cast<char>(0xF0 | (c >> 18));
    bytes[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  bytes[length++] = static_cast<char>(0x80 | (c & 0x3F));
  out.append(bytes, length);
}

}  // namespace capture
