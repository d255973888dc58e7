#include "platform/host/terminal/cp437_ascii.h"

namespace host {

namespace {

// One character for each of the 256 cell bytes, sixteen a row.
constexpr char kAscii[257] =
    " ???????????????"  // 0x00: blank, then the PC symbols
    "????????^v><????"  // 0x10: the arrows up, down, right, left
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~?"   // 0x7F: the house
    "CueaaaaceeeiiiAA"   // 0x80: C cedilla, u umlaut, e acute, ...
    "E??ooouuyOU????f"   // 0x90: E acute, ae, AE, o circumflex, ..., the currencies, f hook
    "aiounN??????????"   // 0xA0: a acute, ..., n tilde, N tilde, ordinals, fractions, quotes
    "###|++++++|+++++"   // 0xB0: the shades, then lines and corners
    "++++-++++++++-++"   // 0xC0
    "+++++++++++#####"   // 0xD0: corners, then the blocks
    "????????????????"   // 0xE0: Greek letters and mathematical signs
    "??????????????? ";  // 0xF0: ..., the no-break space

// The line-drawing letters of the bytes from the first line (0xB3) to the last corner (0xDA).
constexpr uint8_t kFirstLine = 0xB3;
constexpr uint8_t kLastLine = 0xDA;
constexpr char kLines[kLastLine - kFirstLine + 2] =
    "xuuukkuxkjjjk"     // 0xB3
    "mvwtqnttmlvwtqnv"  // 0xC0
    "vwwmmllnnjl";      // 0xD0

static_assert(sizeof kAscii == 257 && sizeof kLines == 41);

}  // namespace

char Cp437Ascii(uint8_t byte) { return kAscii[byte]; }

char Cp437LineDrawing(uint8_t byte) {
  return byte >= kFirstLine && byte <= kLastLine ? kLines[byte - kFirstLine] : '\0';
}

}  // namespace host
