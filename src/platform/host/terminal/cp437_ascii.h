// Code page 437 on a terminal whose character set is not UTF-8 (GNU screen under LANG=C, a Linux
// console in a legacy locale): every cell byte as one ASCII character, and the lines and corners
// of the frames as the terminal's own line-drawing characters where it has them.
#pragma once

#include <cstdint>

namespace host {

// The ASCII character a cell byte shows as: itself from 0x20 to 0x7E, a blank for 0 and 0xFF,
// letters with accents their base letter, the shades and blocks '#', the arrows '^' 'v' '>'
// '<', single and double lines '-' and '|' and their corners, tees and crosses '+', and '?'
// for the rest.
char Cp437Ascii(uint8_t byte);

// The line-drawing character of the alternate character set (the letters of a terminal
// description's acsc: 'q' a horizontal line, 'x' a vertical one, 'l' 'k' 'm' 'j' the corners,
// 't' 'u' 'v' 'w' the tees, 'n' the cross) that a cell byte's line or corner is drawn with,
// double lines as single ones; 0 for a byte that is no line.
char Cp437LineDrawing(uint8_t byte);

}  // namespace host
