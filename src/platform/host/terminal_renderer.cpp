#include "platform/host/terminal_renderer.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/host/cp437.h"

namespace host {

namespace {

using platform::kScreenColumns;
using platform::kScreenRows;

using platform::TextScreen;

bool SameCell(const platform::ScreenCell& a, const platform::ScreenCell& b) {
  return a.ch == b.ch && a.attr == b.attr;
}

// The terminal colour of each PC colour (black, blue, green, cyan, red, magenta, brown, light
// grey); the bright ones are these plus 8.
constexpr short kTerminalColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Brightness of the 16 PC colours as they look on a colour monitor, to decide on a monochrome
// terminal whether a cell is dark text on a light ground (shown in reverse).
constexpr int kBrightness[16] = {0,  19,  100, 119, 51,  70,  101, 170,
                                 85, 104, 185, 204, 135, 154, 236, 255};

FILE* outputTarget = nullptr;
int PutToTarget(int c) { return std::putc(c, outputTarget); }

const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

// A capability without its padding marks ("$<5>"), for writing it as plain bytes.
std::string WithoutPadding(const char* value) {
  std::string bytes;
  for (const char* p = value; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    bytes.push_back(*p);
  }
  return bytes;
}

}  // namespace

std::string SizeNotice(int width, int height) {
  return "Quillmarch console needs a terminal of at least " + std::to_string(kScreenColumns) +
         " x " + std::to_string(kScreenRows) + "; this one is " + std::to_string(width) + " x " +
         std::to_string(height) + ".";
}

std::string SizeRequest(int width, int height) {
  if (width <= 0 || height <= 0 || (width >= kScreenColumns && height >= kScreenRows)) return "";
  return "\x1b[8;" + std::to_string(std::max(height, kScreenRows)) + ";" +
         std::to_string(std::max(width, kScreenColumns)) + "t";
}

TerminalRenderer::~TerminalRenderer() { Close(); }

// Looks the type up without taking the terminal: it must be known and address the cursor.
bool CanAddressCursor(const char* term, int fd) {
  int error = 0;
  if (setupterm(term, fd, &error) != OK) return false;
  const bool usable = Capability("cup") != nullptr && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
  del_curterm(cur_term);
  return usable;
}

bool TerminalRenderer::Open(FILE* out, FILE* in, const char* term) {
  Close();
  if (!CanAddressCursor(term, fileno(out))) return false;
  screen_ = newterm(term, out, in);
  if (screen_ == nullptr) return false;
  set_term(screen_);
  out_ = out;
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);  // never cut an update short to look at the keyboard
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  SetUpColours();
  // Until it has been suspended once, ncurses writes its output out at every cursor movement of
  // an update; suspended before anything is shown, an update is one write. The first update
  // takes the terminal back, as after a stop.
  endwin();
  rows_ = LINES;
  columns_ = COLS;
  resizePending_ = true;
  layoutDirty_ = true;
  cursorVisibility_ = -1;
  shownBells_ = TextScreen.bells;
  shownStatus_.clear();
  AskToGrow();
  return true;
}

void TerminalRenderer::AskToGrow() {
  sizeBack_.clear();
  winsize size{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) != 0) return;
  const std::string request = SizeRequest(size.ws_col, size.ws_row);
  if (request.empty()) return;
  std::fputs(request.c_str(), out_);
  std::fflush(out_);
  // What gives it back: the same request with the size it had.
  sizeBack_ = "\x1b[8;" + std::to_string(size.ws_row) + ";" + std::to_string(size.ws_col) + "t";
}

void TerminalRenderer::SetUpColours() {
  enum class Palette { Sixteen, EightBold, Mono } palette = Palette::Mono;
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
      palette = Palette::Sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
      palette = Palette::EightBold;
    }
  }
  for (int attr = 0; attr < 256; ++attr) {
    int foreground = attr & 0x0F;
    int background = (attr >> 4) & 0x07;
    CellLook& look = looks_[attr];
    look = CellLook{static_cast<unsigned>(A_NORMAL), 0};
    if (palette == Palette::Sixteen) {
      look.pair = static_cast<short>(1 + background * 16 + foreground);
      short colour = static_cast<short>(kTerminalColour[foreground & 7] + (foreground & 8));
      init_pair(look.pair, colour, kTerminalColour[background]);
    } else if (palette == Palette::EightBold) {
      // Pair 0 is the terminal's default, light grey on black: it takes that combination, and
      // black on black takes pair 7, so that 64 pairs are enough.
      int index = background * 8 + (foreground & 7);
      look.pair = static_cast<short>(index == 7 ? 0 : index == 0 ? 7 : index);
      if (look.pair != 0)
        init_pair(look.pair, kTerminalColour[foreground & 7], kTerminalColour[background]);
      if (foreground & 8) look.attrs |= A_BOLD;
    } else {
      if (kBrightness[background] > kBrightness[foreground]) look.attrs |= A_REVERSE;
      if (foreground & 8) look.attrs |= A_BOLD;
    }
  }
}

void TerminalRenderer::Resume() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  // Left as if for a shell; the next update puts the console's modes, its screen and cursor back.
  endwin();
  resizePending_ = true;
  layoutDirty_ = true;
}

void TerminalRenderer::ApplyResize() {
  resizePending_ = false;
  winsize size{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS))
    resizeterm(size.ws_row, size.ws_col);
  rows_ = LINES;
  columns_ = COLS;
  tooSmall_ = rows_ < kScreenRows || columns_ < kScreenColumns;
  layoutDirty_ = true;
}

void TerminalRenderer::Present() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  if (resizePending_) ApplyResize();
  const bool statusDue = StatusLineDue();
  bool changed = layoutDirty_ || TextScreen.version != shownVersion_ || statusDue;
  if (changed) {
    if (layoutDirty_) {
      wattrset(stdscr, A_NORMAL);
      werase(stdscr);
      clearok(curscr, TRUE);
    }
    if (tooSmall_) {
      if (layoutDirty_) DrawNotice();
    } else {
      DrawGrid();
      if (statusDue) DrawStatusLine();
    }
    PlaceCursor();
    layoutDirty_ = false;
    shownVersion_ = TextScreen.version;
    wnoutrefresh(stdscr);
    doupdate();
  }
  for (; shownBells_ < TextScreen.bells; ++shownBells_) beep();
}

void TerminalRenderer::DrawNotice() {
  // Word-wrapped into the width the terminal has, from its top-left corner.
  std::string notice = SizeNotice(columns_, rows_);
  int row = 0;
  size_t start = 0;
  while (start < notice.size() && row < rows_) {
    size_t length = notice.size() - start;
    if (length > static_cast<size_t>(columns_)) {
      length = static_cast<size_t>(columns_);
      size_t space = notice.rfind(' ', start + length);
      if (space != std::string::npos && space > start) length = space - start;
    }
    mvwaddnstr(stdscr, row++, 0, notice.c_str() + start, static_cast<int>(length));
    start += length;
    while (start < notice.size() && notice[start] == ' ') ++start;
  }
}

void TerminalRenderer::DrawGrid() {
  cchar_t line[kScreenColumns];
  for (int y = 0; y < kScreenRows; ++y) {
    // Only the cells from the first to the last one that changed are handed to ncurses.
    int first = 0;
    int last = kScreenColumns - 1;
    if (!layoutDirty_) {
      while (first < kScreenColumns && SameCell(shown_[y][first], TextScreen.cells[y][first]))
        ++first;
      if (first == kScreenColumns) continue;
      while (SameCell(shown_[y][last], TextScreen.cells[y][last])) --last;
    }
    for (int x = first; x <= last; ++x) {
      const platform::ScreenCell& cell = TextScreen.cells[y][x];
      wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
      const CellLook& look = looks_[cell.attr];
      setcchar(&line[x], glyph, look.attrs, look.pair, nullptr);
    }
    // Written without moving the cursor, so the bottom-right cell never scrolls the terminal.
    mvwadd_wchnstr(stdscr, y, first, line + first, last - first + 1);
    std::memcpy(shown_[y], TextScreen.cells[y], sizeof shown_[y]);
  }
}

bool TerminalRenderer::StatusLineDue() {
  if (statusLine_ == nullptr || tooSmall_ || rows_ <= kScreenRows) return false;
  const uint64_t version = statusLine_->Version();
  if (!layoutDirty_ && version == shownStatusVersion_) return false;
  shownStatusVersion_ = version;
  std::string text = statusLine_->Text();
  if (!layoutDirty_ && text == shownStatus_) return false;
  shownStatus_ = std::move(text);
  return true;
}

void TerminalRenderer::DrawStatusLine() {
  // The whole row, the text then blanks, written without moving the cursor (so the last cell of
  // the terminal never scrolls it). The text is printable ASCII.
  std::vector<chtype> row(static_cast<size_t>(columns_), static_cast<chtype>(' ') | A_NORMAL);
  const size_t shown = std::min(shownStatus_.size(), row.size());
  for (size_t x = 0; x < shown; ++x)
    row[x] = static_cast<chtype>(static_cast<unsigned char>(shownStatus_[x])) | A_NORMAL;
  mvwaddchnstr(stdscr, kScreenRows, 0, row.data(), columns_);
}

void TerminalRenderer::PlaceCursor() {
  bool visible = !tooSmall_ && TextScreen.cursorShape == platform::CursorShape::Underline;
  int wanted = visible ? 1 : 0;
  if (wanted != cursorVisibility_) {
    curs_set(wanted);
    cursorVisibility_ = wanted;
  }
  if (visible)
    wmove(stdscr, TextScreen.cursorY - 1, TextScreen.cursorX - 1);
  else
    wmove(stdscr, 0, 0);
}

void TerminalRenderer::WriteCapability(const char* name) const {
  if (const char* value = Capability(name)) {
    outputTarget = out_;
    tputs(value, 1, PutToTarget);
  }
}

void TerminalRenderer::Close() {
  if (screen_ == nullptr) return;
  set_term(screen_);
  endwin();
  // The screen the operator gets back: the terminal's own colours, its cursor, cleared.
  WriteCapability("sgr0");
  WriteCapability("op");
  WriteCapability("cnorm");
  std::fputs(sizeBack_.c_str(), out_);
  sizeBack_.clear();
  WriteCapability("clear");
  std::fflush(out_);
  delscreen(screen_);
  screen_ = nullptr;
  out_ = nullptr;
}

std::string TerminalRenderer::ResetBytes() const {
  std::string bytes;
  if (screen_ == nullptr) return bytes;
  set_term(screen_);
  for (const char* name : {"rmcup", "sgr0", "op", "cnorm"})
    if (const char* value = Capability(name)) bytes += WithoutPadding(value);
  bytes += sizeBack_;
  if (const char* value = Capability("clear")) bytes += WithoutPadding(value);
  return bytes;
}

}  // namespace host
