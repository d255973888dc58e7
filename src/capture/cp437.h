// Code page 437, the character set of the text screen and of the line's bytes as the console
// shows them, and Unicode: the glyph of each of the 256 bytes, the byte a Unicode character
// stands for, and the glyph written out in UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace capture {

// The glyph of a cell byte. Every byte has a printable glyph: 1-31 and 127 the PC symbols,
// 0 a blank and 255 a no-break space, so no cell ever reaches the terminal as a control.
char32_t Cp437ToUnicode(uint8_t byte);

// The cell byte whose glyph is `ch`, if there is one (typed characters beyond ASCII).
std::optional<uint8_t> Cp437FromUnicode(char32_t ch);

// The UTF-8 form of `ch` (at most 4 bytes) appended to `out`.
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace capture
