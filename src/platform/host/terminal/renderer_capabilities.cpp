#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "capture/cp437.h"
#include "platform/host/terminal/cp437_ascii.h"
#include "platform/host/terminal/terminal_renderer.h"
#include "platform/host/terminal/terminfo_parameters.h"

namespace host {

namespace {

// The terminal colour of each PC colour (black, blue, green, cyan, red, magenta, brown, light
// grey); the bright ones are these plus 8.
constexpr short kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr short kTerminalBlack = 0;
constexpr short kTerminalWhite = 7;

// Brightness of the 16 PC colours as they look on a colour monitor, to decide on a monochrome
// terminal whether a cell is dark text on a light ground (shown in reverse).
constexpr int kBrightness[16] = {0,  19,  100, 119, 51,  70,  101, 170,
                                 85, 104, 185, 204, 135, 154, 236, 255};

// The attributes of the no_color_video mask that the renderer uses.
constexpr int kNoColourReverse = 4;
constexpr int kNoColourBold = 32;

}  // namespace

void TerminalRenderer::ReadCapabilities() {
  using Field = std::string Capabilities::*;
  struct Named {
    TermString name;
    Field field;
  };
  // Kept as the entry has them: templates, whose padding is dropped from what they give.
  static constexpr Named kTemplates[] = {
      {TermString::kCursorAddress, &Capabilities::cup},
      {TermString::kRowAddress, &Capabilities::row},
      {TermString::kColumnAddress, &Capabilities::column},
      {TermString::kScrollRegion, &Capabilities::csr},
      {TermString::kParmInsert, &Capabilities::parmInsert},
  };
  // Written as they are, without padding.
  static constexpr Named kStrings[] = {
      {TermString::kExitAttributes, &Capabilities::sgr0},
      {TermString::kBold, &Capabilities::bold},
      {TermString::kReverse, &Capabilities::reverse},
      {TermString::kOriginalPair, &Capabilities::originalPair},
      {TermString::kCursorNormal, &Capabilities::cursorNormal},
      {TermString::kCursorHidden, &Capabilities::cursorHidden},
      {TermString::kEnterCa, &Capabilities::enterCa},
      {TermString::kExitCa, &Capabilities::exitCa},
      {TermString::kClear, &Capabilities::clear},
      {TermString::kHome, &Capabilities::home},
      {TermString::kBell, &Capabilities::bellCode},
      {TermString::kExitAutoMargins, &Capabilities::marginOff},
      {TermString::kEnterAutoMargins, &Capabilities::marginOn},
      {TermString::kEnterInsert, &Capabilities::insertOn},
      {TermString::kExitInsert, &Capabilities::insertOff},
      {TermString::kInsertCharacter, &Capabilities::insertOne},
      {TermString::kKeypadLocal, &Capabilities::keypadOff},
      {TermString::kMetaOn, &Capabilities::metaOn},
      {TermString::kScrollForward, &Capabilities::scrollForward},
      {TermString::kEnterLineDrawing, &Capabilities::linesOn},
      {TermString::kExitLineDrawing, &Capabilities::linesOff},
      {TermString::kEnableLineDrawing, &Capabilities::linesEnable},
      {TermString::kLineCharacters, &Capabilities::lineCharacters},
  };
  Capabilities& c = caps_;  // every field is set here
  for (const Named& named : kTemplates) {
    const char* value = entry_.String(named.name);
    c.*named.field = value ? value : "";
  }
  for (const Named& named : kStrings) c.*named.field = WithoutPadding(entry_.String(named.name));
  if (c.bellCode.empty()) c.bellCode = WithoutPadding(entry_.String(TermString::kFlash));
  const char* setaf = entry_.String(TermString::kSetAnsiForeground);
  const char* setab = entry_.String(TermString::kSetAnsiBackground);
  const char* setf = entry_.String(TermString::kSetForeground);
  const char* setb = entry_.String(TermString::kSetBackground);
  const bool ansiColours = setaf && setab;
  c.swappedColours = !ansiColours && setf && setb;
  const bool colours = ansiColours || c.swappedColours;
  c.setForeground = colours ? (ansiColours ? setaf : setf) : "";
  c.setBackground = colours ? (ansiColours ? setab : setb) : "";
  // The usual forms of the cursor moves are written without the template machinery.
  c.ansiMoves = WithoutPadding(c.cup.c_str()) == "\x1b[%i%p1%d;%p2%dH" &&
                (c.row.empty() || WithoutPadding(c.row.c_str()) == "\x1b[%i%p1%dd") &&
                (c.column.empty() || WithoutPadding(c.column.c_str()) == "\x1b[%i%p1%dG");
  // The sixteen colours are formatted as they are first used (ColourCode).
  for (auto& plane : colourFormatted_) std::fill(std::begin(plane), std::end(plane), false);
  c.backColourErase = entry_.Flag(TermFlag::kBackColourErase);
  c.autoMargins = entry_.Flag(TermFlag::kAutoMargins);

  // A terminal that wraps at the right margin, and does so at once (no xenl), would scroll
  // when its bottom-right cell is written.
  if (!c.autoMargins || entry_.Flag(TermFlag::kNewlineGlitch)) {
    corner_ = Corner::Write;
  } else if (!c.marginOff.empty() && !c.marginOn.empty()) {
    corner_ = Corner::MarginOff;
  } else if ((!c.insertOn.empty() && !c.insertOff.empty()) || !c.insertOne.empty() ||
             !c.parmInsert.empty()) {
    corner_ = Corner::Insert;
  } else {
    corner_ = Corner::Leave;
  }
}

void TerminalRenderer::SetUpColours() {
  enum class Palette { Sixteen, EightBold, Mono } palette = Palette::Mono;
  const int colours = entry_.Number(TermNumber::kColours);
  const int pairs = entry_.Number(TermNumber::kPairs);
  if (style_.colours && !caps_.setForeground.empty() && colours > 0 && pairs > 0) {
    if (colours >= 16 && pairs > 16 * 8) {
      palette = Palette::Sixteen;
    } else if (colours >= 8 && pairs >= 8 * 8) {
      palette = Palette::EightBold;
    }
  }
  // Attributes the terminal cannot show with colours are left out where colours are used, and
  // an attribute that the terminal cannot turn off again is not used at all.
  const int noColour =
      palette == Palette::Mono ? 0 : std::max(entry_.Number(TermNumber::kNoColourVideo), 0);
  const bool canBold = !caps_.bold.empty() && !caps_.sgr0.empty() && !(noColour & kNoColourBold);
  const bool canReverse =
      !caps_.reverse.empty() && !caps_.sgr0.empty() && !(noColour & kNoColourReverse);
  for (int attr = 0; attr < 256; ++attr) {
    const int foreground = attr & 0x0F;
    const int background = (attr >> 4) & 0x07;
    Look& look = looks_[attr];
    look = Look{};
    if (palette == Palette::Sixteen) {
      look.foreground = static_cast<short>(kTerminalColour[foreground & 7] + (foreground & 8));
      look.background = kTerminalColour[background];
    } else if (palette == Palette::EightBold) {
      look.foreground = kTerminalColour[foreground & 7];
      look.background = kTerminalColour[background];
      look.bold = canBold && (foreground & 8) != 0;
    } else {
      look.reverse = canReverse && kBrightness[background] > kBrightness[foreground];
      look.bold = canBold && (foreground & 8) != 0;
    }
  }
  // The terminal's blanks, where colours are used, are white on black.
  blankLook_ = Look{};
  if (palette != Palette::Mono) {
    blankLook_.foreground = kTerminalWhite;
    blankLook_.background = kTerminalBlack;
  }
}

void TerminalRenderer::SetUpGlyphs() {
  // The terminal's character for each letter of the alternate character set it has.
  char lines[128] = {};
  const std::string& pairs = caps_.lineCharacters;
  if (!style_.utf8 && !caps_.linesOn.empty()) {
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      const auto letter = static_cast<unsigned char>(pairs[i]);
      if (letter < sizeof lines) lines[letter] = pairs[i + 1];
    }
  }
  usesLineDrawing_ = false;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    CellGlyph& glyph = cellGlyphs_[b];
    if (style_.utf8) {
      glyph = {capture::Cp437ToUnicode(byte), false};
    } else if (const char letter = Cp437LineDrawing(byte); letter != '\0' && lines[int(letter)]) {
      glyph = {static_cast<unsigned char>(lines[int(letter)]), true};
      usesLineDrawing_ = true;
    } else {
      glyph = {static_cast<unsigned char>(Cp437Ascii(byte)), false};
    }
  }
}

const std::string& TerminalRenderer::ColourCode(int plane, int colour) {
  std::string& code = colourCodes_[plane][colour];
  if (!colourFormatted_[plane][colour]) {
    // setf and setb number the colours with red and blue swapped.
    const int number = !caps_.swappedColours ? colour
                                             : (colour & 8) | ((colour & 1) << 2) | (colour & 2) |
                                                   ((colour & 4) >> 2);
    const std::string& form = plane == 0 ? caps_.setForeground : caps_.setBackground;
    code = form.empty() ? std::string() : WithoutPadding(FormatParameters(form, {number}));
    colourFormatted_[plane][colour] = true;
  }
  return code;
}

}  // namespace host
