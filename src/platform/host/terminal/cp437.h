// The terminal's view of code page 437: the glyph it shows for each of the 256 cell bytes, and
// the cell byte a typed Unicode character stands for. The table itself is shared with the
// capture of the line (capture/cp437.h).
#pragma once

#include <cstdint>
#include <optional>

#include "capture/cp437.h"

namespace host {

// The glyph of a cell byte. Every byte has a printable glyph: 1-31 and 127 the PC symbols,
// 0 a blank and 255 a no-break space, so no cell ever reaches the terminal as a control.
inline char32_t Cp437ToUnicode(uint8_t byte) { return capture::Cp437ToUnicode(byte); }

// Whether a cell byte shows as a blank (0 and the space): looked at for every cell of a whole
// screen, so without the table.
inline bool Cp437IsBlank(uint8_t byte) { return byte == 0x00 || byte == 0x20; }

// The cell byte whose glyph is `ch`, if there is one (typed characters beyond ASCII).
inline std::optional<uint8_t> Cp437FromUnicode(char32_t ch) {
  return capture::Cp437FromUnicode(ch);
}

}  // namespace host
