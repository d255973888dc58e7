// Code page 437, the character set of the text screen, and Unicode: the glyph the terminal shows
// for each of the 256 cell bytes, and the cell byte a typed Unicode character stands for.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

// The glyph of a cell byte. Every byte has a printable glyph: 1-31 and 127 the PC symbols,
// 0 a blank and 255 a no-break space, so no cell ever reaches the terminal as a control.
char32_t Cp437ToUnicode(uint8_t byte);

// The cell byte whose glyph is `ch`, if there is one (typed characters beyond ASCII).
std::optional<uint8_t> Cp437FromUnicode(char32_t ch);

}  // namespace host
