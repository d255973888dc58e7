#include "platform/host/terminal/terminal_renderer.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/host/terminal/cp437.h"
#include "platform/host/terminal/cp437_ascii.h"
#include "platform/host/terminal/terminfo_parameters.h"

namespace host {

namespace {

using platform::kScreenColumns;
using platform::kScreenRows;

using platform::TextScreen;

// Runs of changed cells closer than this are written as one, the cells between them again:
// that costs less than addressing the cursor anew.
constexpr int kJoinedGap = 4;

// Rows that moved up together (an area of the screen that scrolled) are moved on the terminal by
// scrolling a region of it when that spares writing at least this many rows, for a move of at
// most kMostScrolledRows rows.
constexpr int kRowsSparedByScrolling = 2;
constexpr int kMostScrolledRows = 4;

// At the end, and before a stop, what is left of a presentation and the closing sequences are
// given this long to be taken by a terminal that is slow to read; one that is not read at all
// does not get them.
constexpr int kClosingWaitMs = 500;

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

bool SameCell(const platform::ScreenCell& a, const platform::ScreenCell& b) {
  return a.ch == b.ch && a.attr == b.attr;
}

// A capability without its padding marks ("$<5>"), for writing it as plain bytes.
std::string WithoutPadding(std::string_view value) {
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '$' && i + 1 < value.size() && value[i + 1] == '<') {
      const std::size_t end = value.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    bytes.push_back(value[i]);
  }
  return bytes;
}

std::string WithoutPadding(const char* value) {
  return value ? WithoutPadding(std::string_view(value)) : std::string();
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
    return;
  }
  char bytes[4];
  std::size_t length = 0;
  if (ch < 0x800) {
    bytes[length++] = static_cast<char>(0xC0 | (ch >> 6));
  } else if (ch < 0x10000) {
    bytes[length++] = static_cast<char>(0xE0 | (ch >> 12));
    bytes[length++] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
  } else {
    bytes[length++] = static_cast<char>(0xF0 | (ch >> 18));
    bytes[length++] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    bytes[length++] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
  }
  bytes[length++] = static_cast<char>(0x80 | (ch & 0x3F));
  out.append(bytes, length);
}

// The xterm request for a window of `width` x `height` cells.
std::string WindowSize(int width, int height) {
  char request[32];
  std::snprintf(request, sizeof request, "\x1b[8;%d;%dt", height, width);
  return request;
}

// The modes the console keeps the terminal in: raw bytes both ways, no echo, no translation of
// carriage returns or newlines, no flow control, and nothing flushed at an interrupt.
termios ConsoleModes(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  modes.c_lflag |= NOFLSH;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
  modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// The size before the first look at the window: LINES and COLUMNS, else the entry's own.
void SizeFromEnvironment(const TerminfoEntry& entry, int& height, int& width) {
  auto value = [](const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr) return fallback;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : fallback;
  };
  const int lines = entry.Number(TermNumber::kLines);
  const int columns = entry.Number(TermNumber::kColumns);
  height = value("LINES", lines > 0 ? lines : 24);
  width = value("COLUMNS", columns > 0 ? columns : 80);
}

}  // namespace

std::string SizeNotice(int width, int height) {
  char text[128];
  std::snprintf(text, sizeof text,
                "Quillmarch console needs a terminal of at least %d x %d; this one is %d x %d.",
                kScreenColumns, kScreenRows, width, height);
  return text;
}

std::string SizeRequest(int width, int height) {
  if (width <= 0 || height <= 0 || (width >= kScreenColumns && height >= kScreenRows)) return "";
  return WindowSize(std::max(width, kScreenColumns), std::max(height, kScreenRows));
}

TerminalRenderer::~TerminalRenderer() { Close(); }

bool TerminalRenderer::Open(FILE* out, [[maybe_unused]] FILE* in, const char* term) {
  Close();
  const int fd = fileno(out);
  refusal_ = TerminalRefusal::kNone;
  if (!entry_.Load(term ? term : std::getenv("TERM"))) {
    refusal_ = TerminalRefusal::kNoEntry;
    return false;
  }
  // It must address the cursor (an empty cup addresses nothing); nothing has been written and
  // no mode touched yet.
  const char* cup = entry_.String(TermString::kCursorAddress);
  if (cup == nullptr || WithoutPadding(cup).empty() || entry_.Flag(TermFlag::kHardCopy) ||
      entry_.Flag(TermFlag::kGenericType)) {
    entry_.Clear();
    refusal_ = TerminalRefusal::kNoCursorAddressing;
    return false;
  }
  open_ = true;
  fd_ = fd;
  ReadCapabilities();
  SetUpColours();
  SetUpGlyphs();
  std::fflush(out);  // what the stream holds goes before the renderer's own writes
  out_.Open(fd_);
  presentHeld_ = false;
  haveModes_ = tcgetattr(fd_, &savedModes_) == 0;
  if (haveModes_) {
    ownModes_ = ConsoleModes(savedModes_);
    tcsetattr(fd_, TCSANOW, &ownModes_);
  }
  SizeFromEnvironment(entry_, rows_, columns_);
  suspended_ = false;
  sizeGivenBack_ = false;
  resizePending_ = true;
  layoutDirty_ = true;
  takePending_ = true;
  tooSmall_ = false;
  cursorVisibility_ = -1;
  lookKnown_ = coloursKnown_ = false;
  cursorRow_ = cursorColumn_ = -1;
  shownBells_ = TextScreen.bells;
  for (std::string& text : shownStatus_) text.clear();
  charset_ = Charset::kNormal;
  // Written with the first presentation: eight-bit input from the keyboard's meta key (where it
  // has one), and the request to grow.
  output_ = caps_.metaOn;
  AskToGrow();
  return true;
}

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
      glyph = {Cp437ToUnicode(byte), false};
    } else if (const char letter = Cp437LineDrawing(byte); letter != '\0' && lines[int(letter)]) {
      glyph = {static_cast<unsigned char>(lines[int(letter)]), true};
      usesLineDrawing_ = true;
    } else {
      glyph = {static_cast<unsigned char>(Cp437Ascii(byte)), false};
    }
  }
}

void TerminalRenderer::AskToGrow() {
  sizeBack_.clear();
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0) return;
  const std::string request = SizeRequest(size.ws_col, size.ws_row);
  if (request.empty()) return;
  output_ += request;
  // What gives it back: the same request with the size it had.
  sizeBack_ = WindowSize(size.ws_col, size.ws_row);
}

std::string TerminalRenderer::GiveBackBytes() const {
  // The terminal's own character set first, as an end may come in the middle of a line; its
  // colours only where colours were used.
  std::string bytes = usesLineDrawing_ ? caps_.linesOff : std::string();
  const std::string noColours;
  for (const std::string* part :
       {&caps_.exitCa, &caps_.sgr0, style_.colours ? &caps_.originalPair : &noColours,
        &caps_.cursorNormal, &caps_.keypadOff, &sizeBack_, &caps_.clear})
    bytes += *part;
  return bytes;
}

void TerminalRenderer::Suspend() {
  if (!open_ || suspended_) return;
  output_ += GiveBackBytes();
  out_.Write(output_);
  output_.clear();
  out_.Finish(kClosingWaitMs);
  presentHeld_ = false;
  if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
  sizeGivenBack_ = !sizeBack_.empty();
  suspended_ = true;
}

void TerminalRenderer::Resume() {
  if (!open_) return;
  if (haveModes_) tcsetattr(fd_, TCSANOW, &ownModes_);
  if (suspended_) {
    suspended_ = false;
    if (sizeGivenBack_) {  // it was given its old size back with the terminal: asked again
      sizeGivenBack_ = false;
      AskToGrow();  // written with the next presentation
    }
  }
  resizePending_ = true;
  layoutDirty_ = true;
  takePending_ = true;
}

void TerminalRenderer::ApplyResize() {
  resizePending_ = false;
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }
  tooSmall_ = rows_ < kScreenRows || columns_ < kScreenColumns;
  layoutDirty_ = true;
}

void TerminalRenderer::Present() {
  if (!open_ || suspended_) return;
  // The terminal has not taken the last presentation yet: this one waits until it has
  // (OutputWritable), and then shows the grid as it is by then.
  if (out_.Pending()) {
    if (!out_.WriteKept()) layoutDirty_ = true;
    if (out_.Pending()) {
      presentHeld_ = true;
      return;
    }
  }
  presentHeld_ = false;
  if (resizePending_) ApplyResize();
  const bool statusDue = StatusLineDue();
  const bool changed = layoutDirty_ || TextScreen.version != shownVersion_ || statusDue;
  if (changed) {
    if (takePending_) TakeTerminal();
    if (layoutDirty_) ClearScreen();
    if (tooSmall_) {
      if (layoutDirty_) DrawNotice();
    } else {
      DrawGrid();
      if (statusDue) DrawStatusLine();
    }
    PlaceCursor();
    UseCharset(Charset::kNormal);
    layoutDirty_ = false;
    shownVersion_ = TextScreen.version;
  }
  for (; shownBells_ < TextScreen.bells; ++shownBells_) output_ += caps_.bellCode;
  WriteOut();
}

void TerminalRenderer::OutputWritable() {
  if (!out_.WriteKept()) layoutDirty_ = true;
  if (!out_.Pending() && presentHeld_) Present();
}

void TerminalRenderer::TakeTerminal() {
  takePending_ = false;
  // The alternate screen, the whole screen to scroll in, no attributes, no insert mode, and
  // the wrap at the margin that the bottom-right cell is written for.
  output_ += caps_.enterCa;
  if (!caps_.csr.empty()) output_ += WithoutPadding(FormatParameters(caps_.csr, {0, rows_ - 1}));
  output_ += caps_.sgr0;
  output_ += caps_.insertOff;
  if (caps_.autoMargins) output_ += caps_.marginOn;
  // The alternate character set made ready where the terminal needs that; which set it is in is
  // not known until one is chosen.
  if (usesLineDrawing_) output_ += caps_.linesEnable;
  charset_ = usesLineDrawing_ ? Charset::kUnknown : Charset::kNormal;
  look_ = Look{};
  lookKnown_ = !caps_.sgr0.empty();
  coloursKnown_ = false;
  cursorRow_ = cursorColumn_ = -1;
  cursorVisibility_ = -1;
}

void TerminalRenderer::ClearScreen() {
  SetLook(blankLook_);
  if (!caps_.clear.empty()) {
    output_ += caps_.clear;
    cursorRow_ = cursorColumn_ = 0;
  }
  // A terminal that does not clear in the current colours, or cannot clear, gets its blanks
  // written.
  const bool colouredBlanks = blankLook_.background >= 0 && !caps_.backColourErase;
  if (caps_.clear.empty() || colouredBlanks) {
    const Glyph blank{U' ', blankLook_};
    for (int row = 0; row < rows_; ++row)
      WriteRun(row, 0, columns_ - 1, [&](int) { return blank; });
  }
}

template <class GlyphAt>
void TerminalRenderer::WriteRun(int row, int first, int last, const GlyphAt& glyphAt) {
  MoveTo(row, first);
  for (int column = first; column <= last; ++column) {
    if (row == rows_ - 1 && column == columns_ - 1 && corner_ != Corner::Write && column > 0)
      PutCorner(glyphAt(column), glyphAt(column - 1));
    else
      PutGlyph(glyphAt(column));
  }
}

void TerminalRenderer::PutGlyph(const Glyph& glyph) {
  SetLook(glyph.look);
  // Under UTF-8 the terminal never leaves its own character set.
  const bool drawn = (glyph.lineDrawing || charset_ != Charset::kNormal) && PutLineDrawing(glyph);
  if (!drawn) AppendUtf8(output_, glyph.ch);
  if (cursorColumn_ >= 0 && cursorColumn_ < columns_ - 1)
    ++cursorColumn_;
  else
    cursorRow_ = cursorColumn_ = -1;  // at the margin: where it stands depends on the terminal
}

bool TerminalRenderer::PutLineDrawing(const Glyph& glyph) {
  UseCharset(glyph.lineDrawing ? Charset::kLines : Charset::kNormal);
  if (glyph.lineDrawing) output_.append(1, static_cast<char>(glyph.ch));
  return glyph.lineDrawing;
}

void TerminalRenderer::UseCharset(Charset charset) {
  if (charset == charset_) return;
  output_ += charset == Charset::kLines ? caps_.linesOn : caps_.linesOff;
  charset_ = charset;
}

void TerminalRenderer::PutCorner(const Glyph& corner, const Glyph& left) {
  switch (corner_) {
    case Corner::Write:
      PutGlyph(corner);
      break;
    case Corner::MarginOff:
      output_ += caps_.marginOff;
      PutGlyph(corner);
      output_ += caps_.marginOn;
      break;
    case Corner::Insert:
      // The corner's glyph one cell to the left, then the left one inserted before it.
      MoveTo(rows_ - 1, columns_ - 2);
      PutGlyph(corner);
      MoveTo(rows_ - 1, columns_ - 2);
      if (!caps_.insertOn.empty() && !caps_.insertOff.empty()) {
        output_ += caps_.insertOn;
        PutGlyph(left);
        output_ += caps_.insertOff;
      } else {
        output_ += !caps_.insertOne.empty()
                       ? caps_.insertOne
                       : WithoutPadding(FormatParameters(caps_.parmInsert, {1}));
        PutGlyph(left);
      }
      break;
    case Corner::Leave:
      break;
  }
  cursorRow_ = cursorColumn_ = -1;
}

void TerminalRenderer::MoveTo(int row, int column) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  const bool alongRow = row == cursorRow_ && cursorColumn_ >= 0;
  if (caps_.ansiMoves) {
    // The same choice as below, without formatting every candidate: along the row the column
    // alone (or a carriage return), to the start of a row a carriage return and the row alone.
    if (alongRow && column == 0) {
      output_ += '\r';
    } else if (row == 0 && column == 0 && !caps_.home.empty()) {
      output_ += caps_.home;
    } else if (alongRow && !caps_.column.empty()) {
      output_ += "\x1b[";
      AppendNumber(output_, column + 1);
      output_ += 'G';
    } else if (column == 0 && !caps_.row.empty()) {
      output_ += "\r\x1b[";
      AppendNumber(output_, row + 1);
      output_ += 'd';
    } else {
      output_ += "\x1b[";
      AppendNumber(output_, row + 1);
      output_ += ';';
      AppendNumber(output_, column + 1);
      output_ += 'H';
    }
  } else {
    // The shortest of: the cursor address; along the row it stands on, the column alone; to
    // the start of a row, a carriage return and the row alone.
    std::string move = WithoutPadding(FormatParameters(caps_.cup, {row, column}));
    auto consider = [&move](std::string other) {
      if (!other.empty() && other.size() < move.size()) move = std::move(other);
    };
    if (alongRow) {
      if (column == 0) consider("\r");
      if (!caps_.column.empty()) consider(WithoutPadding(FormatParameters(caps_.column, {column})));
    }
    if (row == 0 && column == 0) consider(caps_.home);
    if (column == 0 && !caps_.row.empty()) {
      std::string toRow = "\r";
      toRow += WithoutPadding(FormatParameters(caps_.row, {row}));
      consider(std::move(toRow));
    }
    output_ += move;
  }
  cursorRow_ = row;
  cursorColumn_ = column;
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

void TerminalRenderer::SetLook(const Look& look) {
  if (lookKnown_ && look == look_) return;
  if (!lookKnown_ || (look_.bold && !look.bold) || (look_.reverse && !look.reverse)) {
    // Attributes go off only all at once; the colours, and on some terminals the alternate
    // character set, may have gone with them.
    output_ += caps_.sgr0;
    look_ = Look{};
    coloursKnown_ = false;
    if (charset_ == Charset::kLines) charset_ = Charset::kUnknown;
  }
  if (look.bold && !look_.bold) output_ += caps_.bold;
  if (look.reverse && !look_.reverse) output_ += caps_.reverse;
  if (look.foreground >= 0 && (!coloursKnown_ || look.foreground != look_.foreground))
    output_ += ColourCode(0, look.foreground);
  if (look.background >= 0 && (!coloursKnown_ || look.background != look_.background))
    output_ += ColourCode(1, look.background);
  look_ = look;
  lookKnown_ = true;
  coloursKnown_ = look.foreground >= 0;
}

void TerminalRenderer::DrawNotice() {
  // Word-wrapped into the width the terminal has, from its top-left corner.
  const std::string notice = SizeNotice(columns_, rows_);
  int row = 0;
  size_t start = 0;
  while (start < notice.size() && row < rows_) {
    size_t length = notice.size() - start;
    if (length > static_cast<size_t>(columns_)) {
      length = static_cast<size_t>(columns_);
      size_t space = notice.rfind(' ', start + length);
      if (space != std::string::npos && space > start) length = space - start;
    }
    WriteRun(row++, 0, static_cast<int>(length) - 1, [&](int column) {
      return Glyph{static_cast<unsigned char>(notice[start + static_cast<size_t>(column)]),
                   blankLook_};
    });
    start += length;
    while (start < notice.size() && notice[start] == ' ') ++start;
  }
}

void TerminalRenderer::DrawGrid() {
  // After a clear every cell is a blank of the blank look: only the others are written then.
  const bool whole = layoutDirty_;
  // The rows that differ from what the terminal shows, looked at once (again after a scroll).
  bool changed[kScreenRows];
  auto findChanged = [&] {
    int count = 0;
    for (int y = 0; y < kScreenRows; ++y) {
      changed[y] = whole || rowUnknown_[y] ||
                   std::memcmp(TextScreen.cells[y], shown_[y], sizeof shown_[y]) != 0;
      count += changed[y] ? 1 : 0;
    }
    return count;
  };
  const int changedRows = findChanged();
  if (!whole && ScrollMovedRows(changed, changedRows)) findChanged();
  for (int y = 0; y < kScreenRows; ++y) {
    if (!changed[y]) continue;
    const platform::ScreenCell* now = TextScreen.cells[y];
    const platform::ScreenCell* shown = shown_[y];
    const bool unknown = rowUnknown_[y] && !whole;
    rowUnknown_[y] = false;
    auto due = [&](int x) {
      if (unknown) return true;
      if (!whole) return !SameCell(now[x], shown[x]);
      return !Cp437IsBlank(now[x].ch) || !(looks_[now[x].attr] == blankLook_);
    };
    auto glyphAt = [&](int x) {
      const CellGlyph& glyph = cellGlyphs_[now[x].ch];
      return Glyph{glyph.ch, looks_[now[x].attr], glyph.lineDrawing};
    };
    WriteDue(y, kScreenColumns, due, glyphAt);
    std::memcpy(shown_[y], now, sizeof shown_[y]);
  }
}

bool TerminalRenderer::ScrollMovedRows(const bool (&changed)[kScreenRows], int changedRows) {
  if (changedRows <= kRowsSparedByScrolling) return false;
  if (caps_.csr.empty() || caps_.scrollForward.empty()) return false;
  // The rows that scroll in are blank in the colours of the moment on a terminal that erases in
  // them (bce), in its own colours on another: there, beside the screen of a wider terminal, they
  // would not look like the blanks around them.
  if (!caps_.backColourErase && blankLook_.background >= 0 && columns_ > kScreenColumns) {
    return false;
  }
  const auto& now = TextScreen.cells;
  auto same = [&](int nowRow, int shownRow) {
    return !rowUnknown_[shownRow] &&
           std::memcmp(now[nowRow], shown_[shownRow], sizeof shown_[shownRow]) == 0;
  };
  // The longest block of changed rows that the terminal shows `by` rows lower down, less the
  // rows that scroll in below it (those are written whole).
  int bestSpared = 0;
  int bestTop = 0;
  int bestEnd = 0;
  int bestBy = 0;
  for (int by = 1; by <= kMostScrolledRows && bestSpared < changedRows - by; ++by) {
    for (int top = 0; top + by < kScreenRows;) {
      int end = top;
      int spared = -by;
      for (; end + by < kScreenRows && same(end, end + by); ++end) spared += changed[end] ? 1 : 0;
      if (spared > bestSpared) {
        bestSpared = spared;
        bestTop = top;
        bestEnd = end;
        bestBy = by;
      }
      top = end > top ? end : top + 1;
    }
  }
  if (bestSpared < kRowsSparedByScrolling) return false;
  // Rows bestTop + by .. bottom of the terminal move up to bestTop, inside a scroll region from
  // bestTop to bottom. The rows that scroll in at its foot come in blank, in the colours of the
  // moment where the terminal erases in them: when those are the colours of the blanks of the
  // new bottom row (an output area's own), and the terminal is no wider than the screen, they
  // are known to be such blanks and only their other cells are written; else they are written
  // afresh, whole.
  auto lastBlank = [&](int row) -> const platform::ScreenCell* {
    for (int x = kScreenColumns - 1; x >= 0; --x) {
      if (Cp437IsBlank(now[row][x].ch)) return &now[row][x];
    }
    return nullptr;
  };
  auto blanksKnownWith = [&](const platform::ScreenCell* blank) {
    if (blank == nullptr || columns_ != kScreenColumns) return false;
    const Look& look = looks_[blank->attr];
    return !look.reverse && (caps_.backColourErase || look.background < 0);
  };
  // The cells of a row of the grid that differ from a row of the terminal, or from blanks that
  // are known (all of them, when they are not).
  auto differing = [&](int nowRow, const platform::ScreenCell* against, bool isBlank) {
    if (against == nullptr) return kScreenColumns;
    int count = 0;
    for (int x = 0; x < kScreenColumns; ++x) {
      count += SameCell(now[nowRow][x], isBlank ? *against : against[x]) ? 0 : 1;
    }
    return count;
  };
  int bottom = bestEnd - 1 + bestBy;
  // The row below the block that matched is often the last row of the area grown by what came
  // in (terminal mode's line being written): it can move too, so that only its new cells are
  // written, and the region reach one row further down. Taken when that writes fewer cells.
  if (const int extended = bottom + 1; extended < kScreenRows) {
    const platform::ScreenCell* blankHere = lastBlank(bottom);
    const platform::ScreenCell* blankThere = lastBlank(extended);
    if (!blanksKnownWith(blankHere)) blankHere = nullptr;
    if (!blanksKnownWith(blankThere)) blankThere = nullptr;
    if (blankThere != nullptr) {
      int asFound =
          rowUnknown_[extended] ? kScreenColumns : differing(extended, shown_[extended], false);
      for (int y = bestEnd; y <= bottom; ++y) asFound += differing(y, blankHere, true);
      int grown =
          rowUnknown_[extended] ? kScreenColumns : differing(bestEnd, shown_[extended], false);
      for (int y = bestEnd + 1; y <= extended; ++y) grown += differing(y, blankThere, true);
      if (grown < asFound) bottom = extended;
    }
  }
  const platform::ScreenCell* blank = lastBlank(bottom);
  const bool blanksKnown = blanksKnownWith(blank);
  SetLook(blanksKnown ? looks_[blank->attr] : blankLook_);
  output_ += WithoutPadding(FormatParameters(caps_.csr, {bestTop, bottom}));
  cursorRow_ = cursorColumn_ = -1;  // setting the region moves the cursor on most terminals
  MoveTo(bottom, 0);
  for (int i = 0; i < bestBy; ++i) output_ += caps_.scrollForward;
  output_ += WithoutPadding(FormatParameters(caps_.csr, {0, rows_ - 1}));
  cursorRow_ = cursorColumn_ = -1;
  const int firstIn = bottom - bestBy + 1;  // the first row that scrolls in
  std::memmove(shown_[bestTop], shown_[bestTop + bestBy],
               sizeof shown_[0] * static_cast<size_t>(firstIn - bestTop));
  std::memmove(&rowUnknown_[bestTop], &rowUnknown_[bestTop + bestBy],
               sizeof rowUnknown_[0] * static_cast<size_t>(firstIn - bestTop));
  for (int y = firstIn; y <= bottom; ++y) {
    if (blanksKnown) {
      for (auto& cell : shown_[y]) cell = *blank;
      rowUnknown_[y] = false;
    } else {
      rowUnknown_[y] = true;
    }
  }
  return true;
}

template <class Due, class GlyphAt>
void TerminalRenderer::WriteDue(int row, int width, const Due& due, const GlyphAt& glyphAt) {
  // Each cell is looked at once; the runs are then found on what it gave.
  dueCells_.resize(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) dueCells_[static_cast<std::size_t>(x)] = due(x);
  auto isDue = [&](int x) { return dueCells_[static_cast<std::size_t>(x)] != 0; };
  int x = 0;
  while (x < width) {
    if (!isDue(x)) {
      ++x;
      continue;
    }
    // A run from here to the last cell due that follows within the gap.
    int last = x;
    for (int next = x + 1; next < width && next - last <= kJoinedGap; ++next)
      if (isDue(next)) last = next;
    WriteRun(row, x, last, glyphAt);
    x = last + 1;
  }
}

bool TerminalRenderer::StatusLineDue() {
  if (statusLine_ == nullptr || tooSmall_ || rows_ <= kScreenRows) return false;
  const uint64_t version = statusLine_->Version();
  if (!layoutDirty_ && version == shownStatusVersion_) return false;
  shownStatusVersion_ = version;
  std::string texts[2] = {statusLine_->Text(),
                          rows_ > kScreenRows + 1 ? statusLine_->Notice() : std::string()};
  if (!layoutDirty_ && texts[0] == shownStatus_[0] && texts[1] == shownStatus_[1]) return false;
  shownStatus_[0] = std::move(texts[0]);
  shownStatus_[1] = std::move(texts[1]);
  return true;
}

void TerminalRenderer::DrawStatusLine() {
  // Each row is its text then blanks (the texts are printable ASCII), cut with an ellipsis where
  // the terminal's width ends; only the cells that differ from what the row shows are written,
  // after a clear the ones that are not blanks.
  const bool whole = layoutDirty_;
  auto charAt = [](const std::u32string& text, int x) -> char32_t {
    const auto at = static_cast<size_t>(x);
    return at < text.size() ? text[at] : U' ';
  };
  for (int r = 0; r < 2 && kScreenRows + r < rows_; ++r) {
    std::u32string row;
    for (const char c : shownStatus_[r]) row.push_back(static_cast<unsigned char>(c));
    if (row.size() > static_cast<size_t>(columns_)) {
      const std::u32string cut = style_.utf8 ? U"\u2026" : U"...";
      row.resize(static_cast<size_t>(std::max(columns_ - static_cast<int>(cut.size()), 0)));
      row += cut.substr(0, static_cast<size_t>(columns_) - row.size());
    }
    const std::u32string& drawn = drawnStatus_[r];
    auto due = [&](int x) {
      return whole ? charAt(row, x) != U' ' : charAt(row, x) != charAt(drawn, x);
    };
    auto glyphAt = [&](int x) { return Glyph{charAt(row, x), blankLook_}; };
    WriteDue(kScreenRows + r, columns_, due, glyphAt);
    drawnStatus_[r] = std::move(row);
  }
}

void TerminalRenderer::PlaceCursor() {
  const bool visible = !tooSmall_ && TextScreen.cursorShape == platform::CursorShape::Underline;
  const int wanted = visible ? 1 : 0;
  if (wanted != cursorVisibility_) {
    output_ += visible ? caps_.cursorNormal : caps_.cursorHidden;
    cursorVisibility_ = wanted;
  }
  if (visible)
    MoveTo(TextScreen.cursorY - 1, TextScreen.cursorX - 1);
  else
    MoveTo(0, 0);
}

void TerminalRenderer::WriteOut() {
  // A terminal that failed (it is gone: the key source sees the hang-up) shows what is not
  // known, and the next presentation draws the whole screen.
  if (!out_.Write(output_)) layoutDirty_ = true;
  output_.clear();
}

void TerminalRenderer::Close() {
  if (!open_) return;
  if (!suspended_) {
    // The screen the operator gets back: the terminal's own colours, its cursor, cleared, when
    // the terminal takes them; its modes in any case, at once.
    output_ += GiveBackBytes();
    out_.Write(output_);
    out_.Finish(kClosingWaitMs);
    if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
  }
  out_.Close();
  presentHeld_ = false;
  entry_.Clear();
  open_ = false;
  fd_ = -1;
  suspended_ = false;
  sizeBack_.clear();
  output_ = std::string();
}

std::string TerminalRenderer::ResetBytes() const {
  if (!open_) return "";
  return GiveBackBytes();
}

}  // namespace host
