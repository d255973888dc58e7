// The terminal renderer on a pseudo-terminal: what the renderer writes is interpreted by a small
// terminal model, and the screen the operator would see is compared with the grid.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/cp437.h"
#include "platform/core/text_screen.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/terminal/cp437_ascii.h"
#include "platform/host/terminal/status_line.h"
#include "platform/host/terminal/terminal_renderer.h"

namespace {

// A cell written straight into the grid, its change noted as the grid's own writes note theirs.
void SetCell(int x, int y, platform::ScreenCell cell) {
  platform::TextScreen.cells[y][x] = cell;
  platform::NoteChangedCell(x, y);
}

using platform::kScreenColumns;
using platform::kScreenRows;
using platform::TextScreen;

// The glyph a character of the line-drawing set (ESC ( 0) stands for.
char32_t LineGlyph(char32_t ch) {
  static const std::pair<char, char32_t> kLines[] = {
      {'j', U'\u2518'}, {'k', U'\u2510'}, {'l', U'\u250C'}, {'m', U'\u2514'},
      {'n', U'\u253C'}, {'q', U'\u2500'}, {'t', U'\u251C'}, {'u', U'\u2524'},
      {'v', U'\u2534'}, {'w', U'\u252C'}, {'x', U'\u2502'}};
  for (const auto& [letter, glyph] : kLines)
    if (ch == char32_t(letter)) return glyph;
  return ch;
}

// The part of a terminal that the renderer's output needs: printing, cursor motion, erasing,
// scrolling, colours, cursor visibility and the bell. A control byte that a terminal would
// act on and this model does not know is recorded as a fault.
class TerminalModel {
 public:
  // The default is a blank in the terminal's own colours; Resize gives this value to the cells it
  // adds.
  struct Cell {
    char32_t ch = U' ';
    int fg = -1;  // -1: the terminal's own colour
    int bg = -1;
    bool bold = false;
    bool reverse = false;
  };

  TerminalModel(int columns, int rows) { Resize(columns, rows); }

  // Rows are added or dropped first, then each is cut or widened, so what stays inside the new
  // size keeps its contents. The scroll region goes back to the whole screen. Both sizes must be
  // at least 1, because Clamp needs a non-empty range.
  void Resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    cells_.resize(static_cast<size_t>(rows));
    for (auto& row : cells_) row.resize(static_cast<size_t>(columns));
    top_ = 0;
    bottom_ = rows - 1;
    Clamp();
  }

  // The parser's state is kept in members, so a sequence or a glyph may be split between two
  // calls. The cast keeps bytes above 0x7F from turning negative where char is signed.
  void Feed(const std::string& bytes) {
    for (char c : bytes) FeedByte(static_cast<uint8_t>(c));
  }

  // Counts from zero, column first, without a bounds check. The platform calls count from one, so
  // WriteAt(10, 3, ...) lands in At(9, 2).
  const Cell& At(int x, int y) const { return cells_[size_t(y)][size_t(x)]; }
  // A length of -1 means up to the right edge, and a longer span is cut there, so the result can
  // be shorter than asked for.
  std::u32string Row(int y, int from = 0, int length = -1) const {
    std::u32string text;
    int end = length < 0 ? columns_ : from + length;
    for (int x = from; x < end && x < columns_; ++x) text.push_back(At(x, y).ch);
    return text;
  }
  // Every cell shows `ch`, to see afterwards which cells were written.
  void Fill(char32_t ch) {
    // Colours and attributes stay as they are; only the glyph is replaced.
    for (auto& row : cells_)
      for (auto& cell : row) cell.ch = ch;
  }

  // The scroll region, first and last row.
  std::pair<int, int> Region() const { return {top_, bottom_}; }

  // False: a terminal that wraps at once after writing the last column (no xenl).
  bool wrapsLate = true;
  // Counted from zero, and always inside the grid between two sequences.
  int cursorX = 0, cursorY = 0;
  bool cursorVisible = true;
  int bells = 0;
  // The attributes in force, which Print copies into each cell it writes. -1 is the terminal's own
  // colour, as in Cell.
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
  // Nothing empties this list, so a fault from an early presentation also fails the later checks
  // of the same model.
  std::vector<std::string> faults;

 private:
  void FeedByte(uint8_t b) {
    if (state_ == State::Escape) return Escape(b);
    if (state_ == State::Csi) return Csi(b);
    if (state_ == State::Osc) {
      if (b == 0x07 || b == 0x1B) state_ = b == 0x07 ? State::Ground : State::Escape;
      return;
    }
    if (state_ == State::Charset) {
      (designatingG1_ ? g1Lines : g0Lines) = b == '0';
      state_ = State::Ground;
      return;
    }
    if (utf8Needed_ > 0) {
      utf8Value_ = (utf8Value_ << 6) | (b & 0x3Fu);
      if (--utf8Needed_ == 0) Print(utf8Value_);
      return;
    }
    if (b >= 0xF0) {
      utf8Needed_ = 3, utf8Value_ = b & 0x07u;
    } else if (b >= 0xE0) {
      utf8Needed_ = 2, utf8Value_ = b & 0x0Fu;
    } else if (b >= 0xC0) {
      utf8Needed_ = 1, utf8Value_ = b & 0x1Fu;
    } else if (b >= 0x80) {
      faults.push_back("stray byte " + std::to_string(b));
    } else if (b >= 0x20 && b < 0x7F) {
      Print(b);
    } else {
      Control(b);
    }
  }

  // A byte without a case here is a fault, NUL included, so the renderer may not pad its output
  // with zero bytes.
  void Control(uint8_t b) {
    switch (b) {
      case 0x1B:
        state_ = State::Escape;
        return;
      case '\r':
        cursorX = 0, wrapPending_ = false;
        return;
      case '\n':
        LineFeed();
        return;
      case '\b':
        if (cursorX > 0) --cursorX;
        wrapPending_ = false;
        return;
      case '\t':
        // Tab stops lie every eight columns: from column 3 the cursor goes to 8, and from 78 on an
        // 80 column screen to 79 instead of 80.
        cursorX = std::min(columns_ - 1, (cursorX / 8 + 1) * 8);
        return;
      case 0x07:
        ++bells;
        return;
      case 0x0E:  // a character set switch: no glyph may be printed in the other set
        shifted_ = true;
        return;
      case 0x0F:
        shifted_ = false;
        return;
      default:
        faults.push_back("control byte " + std::to_string(b));
    }
  }

  void Print(char32_t ch) {
    if (shifted_ && !g1Lines) faults.push_back("glyph printed in the shifted character set");
    if (shifted_ ? g1Lines : g0Lines) ch = LineGlyph(ch);
    if (wrapPending_) {
      cursorX = 0;
      LineFeed();
    }
    auto& row = cells_[size_t(cursorY)];
    if (insert_) {
      row.insert(row.begin() + cursorX, Cell{});
      row.pop_back();
    }
    row[size_t(cursorX)] = Cell{ch, fg, bg, bold, reverse};
    last_ = ch;
    if (cursorX < columns_ - 1) {
      ++cursorX;
    } else if (autoWrap_ && wrapsLate) {
      wrapPending_ = true;
    } else if (autoWrap_) {
      cursorX = 0;
      LineFeed();
    }
  }

  // Keeps the column. Only the bottom row of the scroll region scrolls; on the last row of the
  // screen, when that lies below the region, nothing moves.
  void LineFeed() {
    wrapPending_ = false;
    if (cursorY == bottom_)
      ScrollUp(top_, bottom_, 1);
    else if (cursorY < rows_ - 1)
      ++cursorY;
  }

  // Erased and scrolled-in cells take the current background but no other attribute. The scrolling
  // test relies on this when it checks the colour of the row that came in.
  Cell Blank() const { return Cell{U' ', -1, bg, false, false}; }

  // Both limits are inclusive and rows outside them are untouched. Copying runs from the top down,
  // so each row is read before it is overwritten.
  void ScrollUp(int top, int bottom, int n) {
    for (int i = 0; i < n; ++i) {
      for (int y = top; y < bottom; ++y) cells_[size_t(y)] = cells_[size_t(y) + 1];
      cells_[size_t(bottom)].assign(size_t(columns_), Blank());
    }
  }
  // The mirror of ScrollUp: copying runs from the bottom up, or the top row would be spread over
  // the whole range.
  void ScrollDown(int top, int bottom, int n) {
    for (int i = 0; i < n; ++i) {
      for (int y = bottom; y > top; --y) cells_[size_t(y)] = cells_[size_t(y) - 1];
      cells_[size_t(top)].assign(size_t(columns_), Blank());
    }
  }

  void Escape(uint8_t b) {
    state_ = State::Ground;
    switch (b) {
      case '[':
        state_ = State::Csi, params_.clear();
        return;
      case ']':
        state_ = State::Osc;
        return;
      case '(':
      case ')':
      case '*':
      case '+':
        designatingG1_ = b == ')';
        state_ = State::Charset;
        return;
      case '7':
        savedX_ = cursorX, savedY_ = cursorY;
        return;
      case '8':
        cursorX = savedX_, cursorY = savedY_;
        return;
      case 'M':
        if (cursorY == top_)
          ScrollDown(top_, bottom_, 1);
        else if (cursorY > 0)
          --cursorY;
        return;
      case 'D':
        LineFeed();
        return;
      case 'E':
        cursorX = 0;
        LineFeed();
        return;
      case '=':
      case '>':
      case '\\':
        return;
      default:
        faults.push_back(std::string("ESC ") + char(b));
    }
  }

  // An omitted parameter is stored as -1 and gives the fallback, as does one past the end of the
  // list. A written 0 is returned as 0.
  int Param(size_t i, int fallback) const {
    if (i >= numbers_.size() || numbers_[i] < 0) return fallback;
    return numbers_[i];
  }

  void Csi(uint8_t b) {
    // Parameter and intermediate bytes are collected until another byte comes, which is the final
    // byte and selects the action.
    if (b >= 0x20 && b <= 0x3F) {
      params_.push_back(char(b));
      return;
    }
    state_ = State::Ground;
    bool privateMode = !params_.empty() && params_[0] == '?';
    numbers_.clear();
    // -1 stands for "no digit seen", which keeps an omitted number apart from 0: ";5" gives -1 and
    // 5. The question mark of a private sequence is skipped, so "?25" gives 25.
    int value = -1;
    for (char c : params_) {
      if (c >= '0' && c <= '9') value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (c == ';') numbers_.push_back(value), value = -1;
    }
    // No semicolon follows the last number, so it is added here. A sequence without parameters
    // thus has one entry of -1, which Sgr reads as 0 and takes as a reset.
    numbers_.push_back(value);
    // The cursor is about to be placed or the screen changed, so a wrap left over from the last
    // column must not catch the next glyph.
    wrapPending_ = false;
    // Most sequences count from a default of 1. The erasing ones below ask for a default of 0
    // instead, since their parameter is a mode.
    int n = Param(0, 1);
    switch (b) {
      case 'H':
      case 'f':
        // The row comes first and both count from one: ESC[25;80H puts the cursor at row 24,
        // column 79.
        cursorY = Param(0, 1) - 1, cursorX = Param(1, 1) - 1;
        break;
      case 'A':
        cursorY -= n;
        break;
      case 'B':
        cursorY += n;
        break;
      case 'C':
        cursorX += n;
        break;
      case 'D':
        cursorX -= n;
        break;
      case 'E':
        cursorY += n, cursorX = 0;
        break;
      case 'F':
        cursorY -= n, cursorX = 0;
        break;
      case 'G':
      case '`':
        cursorX = n - 1;
        break;
      case 'd':
        cursorY = n - 1;
        break;
      case 'J':
        EraseDisplay(Param(0, 0));
        break;
      case 'K':
        EraseLine(Param(0, 0));
        break;
      case 'X':
        // Blanks n cells from the cursor on without moving it, and stops at the right edge.
        for (int i = 0; i < n && cursorX + i < columns_; ++i) Put(cursorX + i, Blank());
        break;
      case 'P':
        DeleteChars(n);
        break;
      case '@':
        InsertChars(n);
        break;
      case 'L':
        // Acts only with the cursor inside the region. The rows from the cursor's down to the
        // region's bottom move, and those above it stay.
        if (cursorY >= top_ && cursorY <= bottom_) ScrollDown(cursorY, bottom_, n);
        break;
      case 'M':
        if (cursorY >= top_ && cursorY <= bottom_) ScrollUp(cursorY, bottom_, n);
        break;
      case 'S':
        ScrollUp(top_, bottom_, n);
        break;
      case 'T':
        ScrollDown(top_, bottom_, n);
        break;
      case 'r':
        // The sequence gives both limits counted from one, so ESC[9;22r is rows 8 to 21. Without
        // parameters the region is the whole screen again. Either way the cursor goes to the top
        // left corner.
        top_ = Param(0, 1) - 1, bottom_ = Param(1, rows_) - 1, cursorX = 0, cursorY = 0;
        break;
      case 'b':
        // Going through Print lets wrapping and the current colours apply as if the glyph had been
        // sent n times.
        for (int i = 0; i < n; ++i) Print(last_);
        break;
      case 'm':
        Sgr();
        break;
      case 'h':
      case 'l':
        // One sequence may name several modes. The same number means different things with and
        // without the question mark, so both are tested; other modes are ignored without a fault.
        for (int mode : numbers_) {
          if (privateMode && mode == 25) cursorVisible = b == 'h';
          if (privateMode && mode == 7) autoWrap_ = b == 'h';
          if (!privateMode && mode == 4) insert_ = b == 'h';
        }
        break;
      // Size requests and queries are accepted without effect: the model neither changes its size
      // nor answers. Tests that change the size call Resize themselves.
      case 't':
      case 'n':
      case 'c':
        break;
      default:
        faults.push_back(std::string("CSI ") + params_ + char(b));
    }
    // The cursor moves above may have left the grid. They have to be brought back before the next
    // glyph uses the cursor as an index.
    Clamp();
  }

  // Writes on the cursor's row; x must lie inside the grid.
  void Put(int x, const Cell& cell) { cells_[size_t(cursorY)][size_t(x)] = cell; }
  // Mode 0 runs from the cursor to the end, mode 1 from the start to the cursor, and other modes
  // cover the whole row. The cursor's own cell is erased in each of them.
  void EraseLine(int mode) {
    int from = mode == 0 ? cursorX : 0, to = mode == 1 ? cursorX : columns_ - 1;
    for (int x = from; x <= to; ++x) Put(x, Blank());
  }
  // The cursor's row is left to EraseLine in the same mode, and the rows on one side of it are
  // blanked whole. With the cursor on row 5, mode 0 blanks rows 6 and on, mode 1 rows 0 to 4.
  // Modes 2 and 3 blank every row, so EraseLine is not needed.
  void EraseDisplay(int mode) {
    int saved = cursorY;
    int from = mode == 0 ? cursorY + 1 : 0, to = mode == 1 ? cursorY - 1 : rows_ - 1;
    if (mode != 2 && mode != 3) EraseLine(mode);
    for (int y = from; y <= to; ++y) cells_[size_t(y)].assign(size_t(columns_), Blank());
    cursorY = saved;
  }
  // The rest of the row moves left and blanks come in at the right. Each erased cell is matched by
  // an added one, so the width holds and a count beyond the edge only leaves blanks.
  void DeleteChars(int n) {
    auto& row = cells_[size_t(cursorY)];
    for (int i = 0; i < n; ++i) {
      row.erase(row.begin() + cursorX);
      row.push_back(Blank());
    }
  }
  // The counterpart of DeleteChars: cells pushed past the right edge are lost.
  void InsertChars(int n) {
    auto& row = cells_[size_t(cursorY)];
    for (int i = 0; i < n; ++i) {
      row.insert(row.begin() + cursorX, Blank());
      row.pop_back();
    }
  }

  // Codes apply from left to right, so "0;1;31" resets first and then sets bold and red. Codes
  // that are not known are passed over without a fault.
  void Sgr() {
    for (size_t i = 0; i < numbers_.size(); ++i) {
      int p = numbers_[i] < 0 ? 0 : numbers_[i];
      if (p == 0)
        fg = bg = -1, bold = reverse = false;
      else if (p == 1)
        bold = true;
      else if (p == 22)
        bold = false;
      else if (p == 7)
        reverse = true;
      else if (p == 27)
        reverse = false;
      else if (p >= 30 && p <= 37)
        fg = p - 30;
      else if (p == 39)
        fg = -1;
      else if (p >= 40 && p <= 47)
        bg = p - 40;
      else if (p == 49)
        bg = -1;
      else if (p >= 90 && p <= 97)
        fg = p - 90 + 8;
      else if (p >= 100 && p <= 107)
        bg = p - 100 + 8;
      else if ((p == 38 || p == 48) && Param(i + 1, 0) == 5) {
        (p == 38 ? fg : bg) = Param(i + 2, 0);
        // Steps over the 5 and the colour number, which would otherwise be read as codes of their
        // own: the 1 in "38;5;1" would turn bold on.
        i += 2;
      }
    }
  }

  void Clamp() {
    cursorX = std::clamp(cursorX, 0, columns_ - 1);
    cursorY = std::clamp(cursorY, 0, rows_ - 1);
  }

  enum class State { Ground, Escape, Csi, Osc, Charset } state_ = State::Ground;
  int columns_ = 0, rows_ = 0, top_ = 0, bottom_ = 0;
  int savedX_ = 0, savedY_ = 0;
  bool wrapPending_ = false;
  bool autoWrap_ = true;
  bool insert_ = false;
  bool shifted_ = false;
  bool designatingG1_ = false;

 public:
  // Which sets hold the line-drawing characters (G0 is the one in use unless shifted).
  bool g0Lines = false, g1Lines = false;
  bool Shifted() const { return shifted_; }

 private:
  // The glyph that REP repeats.
  char32_t last_ = U' ';
  // The raw parameter text of the sequence being read; Csi splits it into numbers_, with -1 for
  // each omitted number.
  std::string params_;
  std::vector<int> numbers_;
  char32_t utf8Value_ = 0;
  // Continuation bytes still to come; zero between glyphs.
  int utf8Needed_ = 0;
  std::vector<std::vector<Cell>> cells_;
};

// A pseudo-terminal of a given size whose output is collected by a thread, so a large update
// never blocks the renderer.
class PseudoTerminal {
 public:
  // An early return leaves both streams null, which ok() reports. The size is set before the other
  // side is opened, so the renderer finds it at its first look. The thread starts last because it
  // reads master_.
  PseudoTerminal(int columns, int rows) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    SetSize(columns, rows);
    slaveName_ = ptsname(master_);
    int slave = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    // The second stream gets a duplicate of the descriptor, so that each fclose in the destructor
    // closes a descriptor of its own.
    out = fdopen(slave, "w");
    in = fdopen(dup(slave), "r");
    reader_ = std::thread([this] { Collect(); });
  }
  // The thread polls master_, so it is stopped and joined before that descriptor is closed.
  // Closing it earlier would leave the thread with a number the system may hand out again.
  ~PseudoTerminal() {
    if (out) std::fclose(out);
    if (in) std::fclose(in);
    if (master_ >= 0) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      shutdown_ = true;
      if (reader_.joinable()) {
        // Wake the reader: it polls with a short time-out and sees `stop_`.
        reader_.join();
      }
      close(master_);
    }
  }
  bool ok() const { return out != nullptr && in != nullptr; }

  // Set on the master side, the size is what the terminal side then reports. Tests call
  // RequestResize afterwards to make the renderer look again.
  void SetSize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }

  // Everything written to the terminal up to now: a mark is written after it, and the output
  // is collected until the mark comes back.
  std::string TakeOutput() {
    // An OSC, which a terminal reads without showing it. TakeOutput cuts it off, so it does not
    // reach the model.
    static const std::string kMark = "\x1b]qm-mark\x07";
    // The mark is written past the stream's buffer, so bytes still held there have to go first or
    // they would arrive after it.
    std::fflush(out);
    [[maybe_unused]] ssize_t n = write(fileno(out), kMark.data(), kMark.size());
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait too, so a mark that has already arrived is not
    // missed. The wait releases the mutex, which Collect needs to append.
    bool marked = seen_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return collected_.find(kMark) != std::string::npos; });
    // After ten seconds the caller gets this text as the output, instead of waiting for good.
    if (!marked) return "<no mark>";
    size_t at = collected_.find(kMark);
    std::string output = collected_.substr(0, at);
    // Bytes that arrived after the mark stay for the next call.
    collected_.erase(0, at + kMark.size());
    return output;
  }

  termios Modes() const {
    termios modes{};
    tcgetattr(fileno(out), &modes);
    return modes;
  }

  // Both streams belong to this object and are closed with it, so a renderer using them has to be
  // closed earlier.
  FILE* out = nullptr;
  FILE* in = nullptr;

 private:
  // Runs on the reader thread. The mutex is not held during poll and read, so TakeOutput can
  // search what has been collected meanwhile.
  void Collect() {
    char buffer[4096];
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      pollfd fd = {master_, POLLIN, 0};
      // The time-out of 20 ms bounds how long the destructor waits for the thread to see stop_.
      if (poll(&fd, 1, 20) <= 0) continue;
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        if (shutdown_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      collected_.append(buffer, static_cast<size_t>(n));
      // A mark may arrive in two pieces, so each piece wakes the waiter, which searches the whole
      // collected text again.
      seen_.notify_all();
    }
  }

  int master_ = -1;
  std::string slaveName_;
  std::thread reader_;
  // Guards collected_ and stop_, which both threads use.
  std::mutex mutex_;
  std::condition_variable seen_;
  std::string collected_;
  bool stop_ = false;
  // Atomic because Collect reads it without holding the mutex.
  std::atomic<bool> shutdown_{false};
};

// ANSI colour of a PC colour, as the model records it.
int AnsiColour(int pc) {
  // PC colours have blue in bit 0 and red in bit 2, ANSI the other way round: blue 1 becomes 4 and
  // brown 6 becomes 3. The bright bit is carried over, so 9 becomes 12.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pc & 7] + (pc & 8);
}

// Writes one to three bytes, enough for code points below 0x10000, where the glyphs of code page
// 437 lie. U+00E9 becomes C3 A9.
std::string Utf8(char32_t ch) {
  std::string s;
  if (ch < 0x80) {
    s += char(ch);
  } else if (ch < 0x800) {
    s += char(0xC0 | (ch >> 6)), s += char(0x80 | (ch & 0x3F));
  } else {
    s += char(0xE0 | (ch >> 12)), s += char(0x80 | ((ch >> 6) & 0x3F)),
        s += char(0x80 | (ch & 0x3F));
  }
  return s;
}

// Terminal types of its own, compiled with tic into a temporary directory that TERMINFO names
// while the fixture lives.
class OwnTerminalTypes {
 public:
  explicit OwnTerminalTypes(const std::string& source) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/qm-terminfo.XXXXXX";
    // On failure dir_ stays empty and ok_ false, so the destructor has no directory to remove.
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    const std::string file = dir_ + "/types.src";
    std::ofstream(file) << source;
    const std::string command = "tic -o " + dir_ + " " + file + " >/dev/null 2>&1";
    ok_ = std::system(command.c_str()) == 0;
    // TERMINFO is set only when the compilation worked; otherwise the usual terminal types stay in
    // reach.
    if (ok_) setenv("TERMINFO", dir_.c_str(), 1);
  }
  ~OwnTerminalTypes() {
    unsetenv("TERMINFO");
    // With an error code, remove_all reports a failure there instead of throwing out of a
    // destructor.
    std::error_code error;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, error);
  }
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

class Renderer : public ::testing::Test {
 protected:
  void SetUp() override {
    // wcwidth and the output of non-ASCII glyphs depend on the locale, which has to be UTF-8
    // before the renderer opens.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    // The grid is one global object, so what an earlier test left in it must not carry over.
    platform::InitTextScreen();
  }
  // Members are destroyed in reverse order, which would close the streams of pty_ before renderer_
  // goes. Closing here lets the renderer finish while they are still open.
  void TearDown() override { renderer_.Close(); }

  // Opens the renderer on a fresh pseudo-terminal of the given size and presents once.
  void Start(int columns, int rows, const char* term = "xterm-256color", bool wrapsLate = true) {
    pty_ = std::make_unique<PseudoTerminal>(columns, rows);
    ASSERT_TRUE(pty_->ok());
    before_ = pty_->Modes();
    model_ = std::make_unique<TerminalModel>(columns, rows);
    model_->wrapsLate = wrapsLate;
    renderer_.UseStyle(style_);
    ASSERT_TRUE(renderer_.Open(pty_->out, pty_->in, term));
    Present();
  }

  // Collects everything the renderer wrote, feeds it to the model and also returns the raw bytes,
  // so a test can check both the resulting screen and the size of the update.
  std::string Present() {
    renderer_.Present();
    std::string output = pty_->TakeOutput();
    model_->Feed(output);
    EXPECT_TRUE(model_->faults.empty()) << "first: " << model_->faults.front();
    return output;
  }

  // The model's screen shows exactly the grid, glyph for glyph.
  void ExpectScreenIsGrid() {
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenColumns; ++x) {
        char32_t expected = capture::Cp437ToUnicode(TextScreen.cells[y][x].ch);
        ASSERT_EQ(model_->At(x, y).ch, expected)
            << "cell " << x + 1 << "," << y + 1 << " byte " << int(TextScreen.cells[y][x].ch);
      }
  }

  static void FillWithEveryByte() {
    for (int b = 0; b < 256; ++b) SetCell(b % 64, b / 64, platform::ScreenCell{uint8_t(b), 0x07});
    ++TextScreen.version;
  }

  // A status line on the first port, with the line settings of the defaults.
  static void ShowPort(host::StatusLine& status, std::string_view path) {
    status.SetPath(1, path);
    status.ShowPort(1, capture::LineSettings{});
  }

  host::TerminalStyle style_;
  host::TerminalRenderer renderer_;
  std::unique_ptr<PseudoTerminal> pty_;
  std::unique_ptr<TerminalModel> model_;
  termios before_{};
};

TEST_F(Renderer, EveryCellByteShowsAsItsGlyphAndNoneAsAControl) {
  Start(80, 25);
  FillWithEveryByte();
  std::string output = Present();
  for (int b = 0; b < 256; ++b) {
    char32_t glyph = capture::Cp437ToUnicode(uint8_t(b));
    EXPECT_EQ(wcwidth(wchar_t(glyph)), 1) << "byte " << b;
    if (b > 32) {
      EXPECT_NE(output.find(Utf8(glyph)), std::string::npos) << "byte " << b;
    }
  }
  ExpectScreenIsGrid();
}

TEST_F(Renderer, GlyphTableIsOneToOneAndReversible) {
  for (int b = 1; b < 256; ++b) {
    char32_t glyph = capture::Cp437ToUnicode(uint8_t(b));
    EXPECT_EQ(capture::Cp437FromUnicode(glyph), std::optional<uint8_t>(uint8_t(b))) << b;
  }
  EXPECT_EQ(capture::Cp437ToUnicode(0xC9), U'\u2554');
  EXPECT_EQ(capture::Cp437ToUnicode(0x10), U'\u25BA');
  EXPECT_EQ(capture::Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(capture::Cp437FromUnicode(U'\u20AC'), std::nullopt);
  // The bytes taken for blanks without the table are those whose glyph is the space.
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(capture::Cp437IsBlank(uint8_t(b)), capture::Cp437ToUnicode(uint8_t(b)) == U' ') << b;
  }
}

// The stand-ins of a terminal without UTF-8, checked against the glyphs: every byte has a
// printable ASCII one; exactly the box-drawing glyphs are lines, drawn as the letter of their
// shape; the shades and blocks are '#'.
TEST_F(Renderer, AsciiStandInsFollowTheGlyphs) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = uint8_t(b);
    const char ascii = host::Cp437Ascii(byte);
    const char32_t glyph = capture::Cp437ToUnicode(byte);
    EXPECT_TRUE(ascii >= 0x20 && ascii < 0x7F);
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(ascii, char(b));
    }
    const char line = host::Cp437LineDrawing(byte);
    EXPECT_EQ(line != '\0', glyph >= U'\u2500' && glyph <= U'\u257F');
    if (line != '\0') {
      EXPECT_EQ(ascii, line == 'q' ? '-' : line == 'x' ? '|' : '+');
      // Its single-line shape: the glyph's own where it is single, else one of the same corner.
      const char32_t single = LineGlyph(static_cast<unsigned char>(line));
      if (glyph == U'\u2500' || glyph == U'\u2502' ||
          (glyph >= U'\u250C' && glyph <= U'\u253C' && (glyph - U'\u250C') % 4 == 0)) {
        EXPECT_EQ(single, glyph);
      }
    }
    EXPECT_EQ(ascii == '#' && b != '#', glyph >= U'\u2580' && glyph <= U'\u2593');
  }
  const std::string accents = "\x80\x81\x82\x8E\x90\x99\x9A\xA0\xA4\xA5";
  std::string bases;
  for (char c : accents) bases += host::Cp437Ascii(uint8_t(c));
  EXPECT_EQ(bases, "CueAEOUanN");
  EXPECT_EQ(std::string({host::Cp437Ascii(0x18), host::Cp437Ascii(0x19), host::Cp437Ascii(0x1A),
                         host::Cp437Ascii(0x1B)}),
            "^v><");
  EXPECT_EQ(host::Cp437Ascii(0xFF), ' ');
  EXPECT_EQ(host::Cp437Ascii(0xE0), '?');
}

TEST_F(Renderer, UpdatesFollowTheGridThroughWritesAndScrolling) {
  Start(80, 25);
  platform::SetTextAttr(0x1F);
  platform::ClearWindow();
  for (int i = 0; i < 60; ++i) {  // scrolls the whole screen many times over
    platform::WriteText("line " + std::to_string(i) + " \xC9\xCD\xBB ");
    // Presenting only after every seventh text makes each update carry several writes at once.
    if (i % 7 == 0) {
      Present();
      ExpectScreenIsGrid();
    }
  }
  // A window scrolling in its own colours, a rectangle scrolled outside the cursor's path and a
  // write to the last cell all fall into one presentation.
  platform::SetWindow(10, 5, 50, 15);
  platform::SetTextAttr(0x4E);
  for (int i = 0; i < 30; ++i) platform::WriteText("scrolled inside a window \x10\x11 ");
  platform::ScrollUpRect(1, 20, 80, 25, 2, 0x30);
  platform::SetWindow(1, 1, 80, 25);
  platform::GotoXY(80, 25);
  platform::WriteCellInPlace(0xBC, 0x70);
  Present();
  ExpectScreenIsGrid();
  // GotoXY counts from one, the model from zero; writing the last cell in place has not moved the
  // cursor.
  EXPECT_EQ(model_->cursorX, 79);
  EXPECT_EQ(model_->cursorY, 24);
  EXPECT_TRUE(model_->cursorVisible);
}

// An area inside a frame that scrolls, as the output of terminal mode does: the terminal moves
// the rows itself in a scroll region, so a presentation writes the row that came in and the
// one that changed, not the whole area again; the frame, the rows around and the colours stay.
TEST_F(Renderer, ScrolledAreaIsMovedByTheTerminalNotRewritten) {
  for (const char* term : {"xterm-256color", "vt100"}) {
    SCOPED_TRACE(term);
    platform::InitTextScreen();
    Start(80, 25, term);
    platform::SetTextAttr(0x07);
    platform::WriteAt(1, 8, "\xCC" + std::string(78, '\xCD') + "\xB9");
    platform::WriteAt(1, 23, "\xC8" + std::string(78, '\xCD') + "\xBC");
    platform::WriteAt(1, 25, "bottom row");
    for (int row = 9; row <= 22; ++row) {
      platform::SetTextAttr(0x07);
      platform::WriteAt(1, row, "\xBA");
      platform::WriteAt(80, row, "\xBA");
      platform::SetTextAttr(0x1F);
      std::string text;  // every row unlike its neighbours in every cell
      for (int x = 0; x < 78; ++x) text += char('A' + (row * 3 + x) % 26);
      platform::WriteAt(2, row, text);
    }
    Present();
    ExpectScreenIsGrid();
    for (int i = 0; i < 3; ++i) {
      platform::SetTextAttr(0x1F);
      platform::WriteAt(60, 22, "more");
      platform::ScrollUpRect(2, 9, 79, 22, 1, 0x1F);
      platform::WriteAt(2, 22, "new " + std::to_string(i));
      const std::string output = Present();
      ExpectScreenIsGrid();
      EXPECT_LT(output.size(), 3u * 80) << "more than the two rows that changed was written";
      // The row that scrolled in came in as blanks of the area: after the first time (when the
      // row that moved into it was rewritten) only its text and its frame cells are written.
      if (i > 0) {
        EXPECT_LT(output.size(), 120u) << "the row that scrolled in was written whole";
      }
      EXPECT_EQ(model_->Region(), std::make_pair(0, 24)) << "the scroll region is given back";
      if (std::string(term) == "xterm-256color") {
        EXPECT_EQ(model_->At(10, 12).bg, 4);
        EXPECT_EQ(model_->At(10, 21).bg, 4) << "the row scrolled in has the area's colours";
        EXPECT_EQ(model_->At(0, 12).bg, 0) << "the frame keeps its own";
        for (int x = 1; x <= 78; ++x) EXPECT_EQ(model_->At(x, 21).bg, 4) << "column " << x + 1;
        EXPECT_EQ(model_->At(0, 21).bg, 0);
        EXPECT_EQ(model_->At(79, 21).bg, 0);
      }
    }
    renderer_.Close();
  }
}

TEST_F(Renderer, ColoursFollowTheAttribute) {
  Start(80, 25);
  for (int a = 0; a < 256; ++a) SetCell(a % 64, 4 + a / 64, platform::ScreenCell{'A', uint8_t(a)});
  ++TextScreen.version;
  Present();
  for (int a = 0; a < 256; ++a) {
    const auto& cell = model_->At(a % 64, 4 + a / 64);
    EXPECT_EQ(cell.fg, AnsiColour(a & 0x0F)) << "attribute " << a;
    EXPECT_EQ(cell.bg, AnsiColour((a >> 4) & 0x07)) << "attribute " << a;
  }
}

TEST_F(Renderer, EightColourTerminalShowsBrightAsBold) {
  Start(80, 25, "linux");
  SetCell(0, 0, platform::ScreenCell{'B', 0x1F});
  SetCell(1, 0, platform::ScreenCell{'N', 0x17});
  SetCell(2, 0, platform::ScreenCell{'G', 0x07});
  ++TextScreen.version;
  Present();
  EXPECT_TRUE(model_->At(0, 0).bold);
  EXPECT_EQ(model_->At(0, 0).fg, 7);
  EXPECT_EQ(model_->At(0, 0).bg, 4);
  EXPECT_FALSE(model_->At(1, 0).bold);
  EXPECT_EQ(model_->At(1, 0).bg, 4);
  EXPECT_FALSE(model_->At(2, 0).bold);
  ExpectScreenIsGrid();
}

TEST_F(Renderer, MonochromeTerminalShowsLightGroundsReversed) {
  Start(80, 25, "vt100");
  SetCell(0, 0, platform::ScreenCell{'R', 0x70});  // black on light grey
  SetCell(1, 0, platform::ScreenCell{'H', 0x10});  // black on blue
  SetCell(2, 0, platform::ScreenCell{'N', 0x07});
  SetCell(3, 0, platform::ScreenCell{'B', 0x0F});
  ++TextScreen.version;
  Present();
  EXPECT_TRUE(model_->At(0, 0).reverse);
  EXPECT_TRUE(model_->At(1, 0).reverse);
  EXPECT_FALSE(model_->At(2, 0).reverse);
  EXPECT_FALSE(model_->At(2, 0).bold);
  EXPECT_TRUE(model_->At(3, 0).bold);
  EXPECT_FALSE(model_->At(3, 0).reverse);
  ExpectScreenIsGrid();
}

// NO_COLOR: a terminal of 256 colours shows every look as a monochrome one does, in bold and
// reverse only, and no colour is ever set or reset.
TEST_F(Renderer, NoColourShowsEveryLookInBoldAndReverseOnly) {
  auto everyAttribute = [] {
    for (int a = 0; a < 256; ++a)
      SetCell(a % 64, 4 + a / 64, platform::ScreenCell{'A', uint8_t(a)});
    ++TextScreen.version;
  };
  Start(80, 25, "vt100");
  everyAttribute();
  Present();
  const TerminalModel monochrome = *model_;
  renderer_.Close();

  style_.colours = false;
  platform::InitTextScreen();
  Start(80, 25, "xterm-256color");
  everyAttribute();
  std::string output = Present();
  output += renderer_.ResetBytes();
  for (int a = 0; a < 256; ++a) {
    const auto& cell = model_->At(a % 64, 4 + a / 64);
    const auto& expected = monochrome.At(a % 64, 4 + a / 64);
    EXPECT_EQ(cell.fg, -1) << "attribute " << a;
    EXPECT_EQ(cell.bg, -1) << "attribute " << a;
    EXPECT_EQ(cell.bold, expected.bold) << "attribute " << a;
    EXPECT_EQ(cell.reverse, expected.reverse) << "attribute " << a;
  }
  EXPECT_TRUE(model_->At(0, 5).reverse) << "black on grey is reversed";
  // No SGR sets a colour (30-49, 90-107), not even the terminal's own (39, 49).
  for (size_t at = output.find("\x1b["); at != std::string::npos;
       at = output.find("\x1b[", at + 1)) {
    const size_t end =
        output.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ`abcdefghijklmnopqrstuvwxyz{|}~", at + 2);
    ASSERT_NE(end, std::string::npos);
    if (output[end] != 'm') continue;
    const std::string params = output.substr(at + 2, end - at - 2);
    for (size_t p = 0; p <= params.size();) {
      const size_t next = std::min(params.find(';', p), params.size());
      const int n = next > p ? std::stoi(params.substr(p, next - p)) : 0;
      EXPECT_FALSE((n >= 30 && n <= 49) || (n >= 90 && n <= 107)) << "SGR " << params;
      p = next + 1;
    }
  }
}

// Where the locale's character set is not UTF-8 every byte written is ASCII: the lines and
// corners are drawn with the terminal's alternate character set (double ones as single ones),
// or with + - | where it has none, and every other glyph as its nearest ASCII character. The
// terminal is left in its own character set after each presentation and at the end.
TEST_F(Renderer, TerminalWithoutUtf8GetsAsciiAndItsOwnLineDrawing) {
  OwnTerminalTypes types(
      "qm-no-lines|no alternate character set,\n\tam, xenl, cols#80, lines#25,"
      " clear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH, sgr0=\\E[m, bold=\\E[1m, rev=\\E[7m,\n");
  if (!types.ok()) GTEST_SKIP() << "tic cannot compile terminal types here";
  const struct {
    const char* term;
    bool lines;
  } cases[] = {{"xterm-256color", true},
               {"screen-256color", true},
               {"linux", true},
               {"vt220", true},
               {"qm-no-lines", false}};
  style_.utf8 = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    renderer_.Close();
    platform::InitTextScreen();
    Start(80, 25, c.term);
    auto expectScreen = [&] {
      for (int y = 0; y < kScreenRows; ++y)
        for (int x = 0; x < kScreenColumns; ++x) {
          const uint8_t b = TextScreen.cells[y][x].ch;
          const char line = host::Cp437LineDrawing(b);
          const char32_t expected = c.lines && line != '\0'
                                        ? LineGlyph(static_cast<unsigned char>(line))
                                        : static_cast<unsigned char>(host::Cp437Ascii(b));
          ASSERT_EQ(model_->At(x, y).ch, expected) << "cell " << x + 1 << "," << y + 1;
        }
      EXPECT_FALSE(model_->Shifted());
      EXPECT_FALSE(model_->g0Lines);
    };
    FillWithEveryByte();
    platform::SetTextAttr(0x1E);
    platform::WriteAt(
        1, 10, "\xC9\xCD\xCB\xBB frame \xDA\xC4\xC2\xBF \x82t\x82 \x18\x19\x1A\x1B \xB0\xDB");
    std::string output = Present();
    expectScreen();
    // Only the cells that change, amid lines and letters.
    platform::WriteAt(3, 10, "x\xCD");
    platform::WriteAt(70, 20, "\xB3");
    output += Present();
    expectScreen();
    EXPECT_EQ(model_->Row(9, 0, 4), c.lines ? U"\u250C\u2500x\u2500" : U"+-x-");
    renderer_.Close();
    const std::string closing = pty_->TakeOutput();
    model_->Feed(closing);
    EXPECT_FALSE(model_->Shifted());
    EXPECT_FALSE(model_->g0Lines);
    for (char ch : output + closing) {
      ASSERT_LT(static_cast<unsigned char>(ch), 0x80u) << "a byte beyond ASCII";
    }
  }
}

TEST_F(Renderer, PresentsOnlyWhatChangedAndRingsEachNewBell) {
  Start(80, 25);
  FillWithEveryByte();
  Present();
  EXPECT_EQ(Present(), "") << "nothing changed, nothing written";
  platform::WriteAt(40, 12, "x");
  std::string update = Present();
  EXPECT_LT(update.size(), 64u) << "one changed cell is a small update";
  ExpectScreenIsGrid();
  platform::RingBell();
  platform::RingBell();
  Present();
  // Two rings before one presentation give two bells, and the presentation after it adds none.
  EXPECT_EQ(model_->bells, 2);
  Present();
  EXPECT_EQ(model_->bells, 2);
}

TEST_F(Renderer, CursorShapeShowsAndHidesTheCursor) {
  Start(80, 25);
  platform::SetCursorShape(platform::CursorShape::Hidden);
  Present();
  EXPECT_FALSE(model_->cursorVisible);
  platform::SetCursorShape(platform::CursorShape::Underline);
  platform::GotoXY(5, 7);
  Present();
  EXPECT_TRUE(model_->cursorVisible);
  // GotoXY(5, 7) counts from one, so the model has the cursor at 4, 6.
  EXPECT_EQ(model_->cursorX, 4);
  EXPECT_EQ(model_->cursorY, 6);
}

TEST_F(Renderer, SmallTerminalShowsTheNoticeUntilItIsLargeEnough) {
  Start(80, 24);
  FillWithEveryByte();
  Present();
  EXPECT_TRUE(renderer_.ShowsNotice());
  std::u32string expected =
      U"Quillmarch console needs a terminal of at least 80 x 25; this one is 80 x 24.";
  EXPECT_EQ(model_->Row(0, 0, int(expected.size())), expected);
  // Row 1 of the grid holds bytes 64 to 127 at this point, so a blank row shows that the grid is
  // not drawn behind the notice.
  EXPECT_EQ(model_->Row(1), std::u32string(80, U' '));
  EXPECT_FALSE(model_->cursorVisible);

  // The size has to change in three places: the pseudo-terminal that the renderer asks, the model,
  // and the renderer, which takes it up at the next presentation.
  pty_->SetSize(80, 25);
  model_->Resize(80, 25);
  renderer_.RequestResize();
  Present();
  EXPECT_FALSE(renderer_.ShowsNotice());
  ExpectScreenIsGrid();
}

TEST_F(Renderer, NarrowTerminalGetsTheNoticeWrapped) {
  Start(30, 10);
  // The text breaks at spaces: 26 characters fit here, and the next word of 8 would reach past
  // column 30.
  EXPECT_EQ(model_->Row(0), U"Quillmarch console needs a    ");
  EXPECT_EQ(model_->Row(1), U"terminal of at least 80 x 25; ");
  EXPECT_EQ(model_->Row(2), U"this one is 30 x 10.          ");
}

TEST_F(Renderer, LargerTerminalShowsTheConsoleAtTopLeft) {
  Start(100, 30);
  FillWithEveryByte();
  platform::WriteAt(1, 25, "bottom row");
  Present();
  ExpectScreenIsGrid();
  // The columns to the right of the grid and the rows below it must stay untouched.
  for (int y = 0; y < 30; ++y) EXPECT_EQ(model_->Row(y, 80), std::u32string(20, U' ')) << y;
  for (int y = 25; y < 30; ++y) EXPECT_EQ(model_->Row(y), std::u32string(100, U' ')) << y;
}

TEST_F(Renderer, CloseGivesTheTerminalBackCleared) {
  Start(80, 25);
  FillWithEveryByte();
  platform::SetCursorShape(platform::CursorShape::Hidden);
  Present();
  EXPECT_NE(pty_->Modes().c_lflag & ICANON, before_.c_lflag & ICANON) << "raw while open";
  renderer_.Close();
  // Close writes outside Present, so its bytes are collected and fed to the model here.
  model_->Feed(pty_->TakeOutput());
  EXPECT_TRUE(model_->faults.empty());
  for (int y = 0; y < 25; ++y) EXPECT_EQ(model_->Row(y), std::u32string(80, U' ')) << y;
  EXPECT_TRUE(model_->cursorVisible);
  // The attributes in force are the terminal's own again, so whatever prints next is not coloured.
  EXPECT_EQ(model_->fg, -1);
  EXPECT_EQ(model_->bg, -1);
  termios after = pty_->Modes();
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
}

TEST_F(Renderer, ResetBytesRestoreWithoutTheLibrary) {
  Start(80, 25);
  std::string reset = renderer_.ResetBytes();
  EXPECT_NE(reset.find("\x1b[?25h"), std::string::npos) << "shows the cursor";
  EXPECT_NE(reset.find("\x1b[2J"), std::string::npos) << "clears the screen";
  // Terminfo writes delays as $<...>; such a mark sent as it stands would show up as text.
  EXPECT_EQ(reset.find('$'), std::string::npos) << "no padding marks";
}

TEST_F(Renderer, TallTerminalShowsTheStatusLineOnRow26WhenItChanges) {
  host::StatusLine status;
  ShowPort(status, "/nonexistent/com1");
  renderer_.ShowStatusLine(&status);
  Start(80, 30);
  FillWithEveryByte();
  Present();
  ExpectScreenIsGrid();
  EXPECT_EQ(model_->Row(25), U"COM1 /nonexistent/com1 -> -  9600 8N1" + std::u32string(43, U' '));
  for (int y = 26; y < 30; ++y) EXPECT_EQ(model_->Row(y), std::u32string(80, U' ')) << y;
  EXPECT_EQ(Present(), "") << "nothing changed, nothing written";

  // A change of the line alone is presented, without the grid; one that gives the same text is
  // not.
  status.SetOpen(1, true);
  status.SetLatency(1, 16);
  std::string update = Present();
  EXPECT_LT(update.size(), 200u) << "only row 26 is written";
  EXPECT_EQ(model_->Row(25, 0, 79),
            U"COM1 /nonexistent/com1 -> -  9600 8N1  rs485: -  echo: -  latency: 16 ms  captu");
  status.SetLatency(1, 16);
  status.SetPath(1, "/nonexistent/com1");
  EXPECT_EQ(Present(), "");
  ExpectScreenIsGrid();

  // A path's control bytes are shown escaped, and a long line is cut at the terminal's edge,
  // where an ellipsis shows the cut.
  status.SetOpen(1, false);
  status.SetPath(1, "/tmp/\x1b]2;owned\x07\r\n" + std::string(200, 'p'));
  Present();
  const std::u32string escaped = U"COM1 /tmp/\\x1B]2;owned\\x07\\x0D\\x0A";
  EXPECT_EQ(model_->Row(25), escaped + std::u32string(79 - escaped.size(), U'p') + U"\u2026");
  EXPECT_EQ(model_->Row(26), std::u32string(80, U' '));
  ExpectScreenIsGrid();

  // Shrunk to the screen's own size: the line goes; grown again: it comes back.
  pty_->SetSize(80, 25);
  model_->Resize(80, 25);
  renderer_.RequestResize();
  Present();
  ExpectScreenIsGrid();
  pty_->SetSize(80, 26);
  model_->Resize(80, 26);
  renderer_.RequestResize();
  Present();
  EXPECT_EQ(model_->Row(25, 0, 10), U"COM1 /tmp/");
  ExpectScreenIsGrid();
}

TEST_F(Renderer, StatusLineChangesNothingOnATerminalOfTheScreensSize) {
  // The same grid and the same steps with and without a status line: at 80 x 25 the bytes
  // written are the same, the status line's changes included.
  auto run = [this](host::StatusLine* status) {
    // The second run replaces the pseudo-terminal, so the renderer lets go of the first one here.
    renderer_.Close();
    renderer_.ShowStatusLine(status);
    platform::InitTextScreen();
    std::string all;
    // What the first presentation writes inside Start is not part of the returned bytes; the
    // comparison begins with the next one.
    Start(80, 25);
    FillWithEveryByte();
    all += Present();
    if (status) status->SetOpen(1, true);
    all += Present();
    platform::WriteAt(10, 25, "row 25");
    if (status) status->SetEcho(1, "on");
    all += Present();
    renderer_.Close();
    // The bytes written by Close are compared too.
    all += pty_->TakeOutput();
    return all;
  };
  host::StatusLine status;
  ShowPort(status, "/dev/null");
  const std::string without = run(nullptr);
  const std::string with = run(&status);
  EXPECT_EQ(with, without);
  EXPECT_EQ(with.find("COM1"), std::string::npos);
}

// The last command and the address warning are on row 26; a terminal of 27 rows or more shows
// the warning whole on row 27; at 80 x 25 none of it is written.
TEST_F(Renderer, TheLatestWarningIsOnRow27AndNothingOfItAt25Rows) {
  host::StatusLine status;
  ShowPort(status, "/dev/null");
  status.ShowUnitAddress(200);
  status.ShowCommand({true, 200, false, 0, 99});
  renderer_.ShowStatusLine(&status);
  Start(80, 27);
  FillWithEveryByte();
  Present();
  ExpectScreenIsGrid();
  const std::string row26 = status.Text();
  ASSERT_GT(row26.size(), 80u);
  EXPECT_EQ(model_->Row(25), std::u32string(row26.begin(), row26.begin() + 79) + U"\u2026");
  const std::string notice = host::AddressNotice(200);
  ASSERT_LE(notice.size(), 80u);
  EXPECT_EQ(model_->Row(26), std::u32string(notice.begin(), notice.end()) +
                                 std::u32string(80 - notice.size(), U' '));
  // The warning goes with the address: row 27 is blank again, row 26 keeps the command.
  status.ShowUnitAddress(5);
  Present();
  EXPECT_EQ(model_->Row(26), std::u32string(80, U' '));
  const std::u32string command = U"COM1 /dev/null -> /dev/null  9600 8N1  cmd a=200: no reply";
  EXPECT_EQ(model_->Row(25), command + std::u32string(80 - command.size(), U' '));
  ExpectScreenIsGrid();

  // At 26 rows there is no row 27; at 25 rows nothing of the status line is written.
  status.ShowUnitAddress(300);
  pty_->SetSize(80, 26);
  model_->Resize(80, 26);
  renderer_.RequestResize();
  Present();
  EXPECT_EQ(model_->Row(25).substr(60), U"warning: address 30\u2026") << "cut where the width ends";
  pty_->SetSize(80, 25);
  model_->Resize(80, 25);
  renderer_.RequestResize();
  const std::string output = Present();
  status.ShowCommand({true, 200, true, 6, 12});
  EXPECT_EQ(Present(), "") << "a change of the status line alone writes nothing at 25 rows";
  for (const char* text : {"cmd", "warning", "COM1"})
    EXPECT_EQ(output.find(text), std::string::npos) << text;
  ExpectScreenIsGrid();
}

TEST_F(Renderer, TerminalTooSmallIsAskedToGrowAndGivenItsSizeBack) {
  // A request has the form ESC[8;rows;columns t. Only a dimension that is too small is raised: 100
  // x 20 asks for 25 rows and keeps its 100 columns. Empty strings mean that no request may be
  // written at all.
  struct Case {
    int columns, rows;
    const char* request;  // written when the renderer takes the terminal
    const char* back;     // written when it gives the terminal back
  };
  const Case cases[] = {
      {80, 24, "\x1b[8;25;80t", "\x1b[8;24;80t"},
      {100, 20, "\x1b[8;25;100t", "\x1b[8;20;100t"},
      {60, 40, "\x1b[8;40;80t", "\x1b[8;40;60t"},  // never shrunk where it is large enough
      {30, 10, "\x1b[8;25;80t", "\x1b[8;10;30t"},
      {80, 25, "", ""},
      {132, 50, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    renderer_.Close();
    pty_ = std::make_unique<PseudoTerminal>(c.columns, c.rows);
    ASSERT_TRUE(pty_->ok());
    // Opened directly and not through Start, which would take the output with the request in it
    // and feed it to the model.
    ASSERT_TRUE(renderer_.Open(pty_->out, pty_->in, "xterm-256color"));
    renderer_.Present();
    const std::string start = pty_->TakeOutput();  // the request and the notice
    // Taken while the renderer is open, so it can be compared with what Close then writes.
    const std::string reset = renderer_.ResetBytes();
    renderer_.Close();
    const std::string end = pty_->TakeOutput();
    if (*c.request == '\0') {
      EXPECT_EQ(start.find("\x1b[8;"), std::string::npos);
      EXPECT_EQ(reset.find("\x1b[8;"), std::string::npos);
      EXPECT_EQ(end.find("\x1b[8;"), std::string::npos);
      continue;
    }
    const size_t request = start.find(c.request);
    ASSERT_NE(request, std::string::npos);
    EXPECT_LT(request, start.find("Quillmarch console needs")) << "before the notice";
    // The search starts one byte after the first match, so it finds only a second request.
    EXPECT_EQ(start.find("\x1b[8;", request + 1), std::string::npos) << "once";
    EXPECT_NE(reset.find(c.back), std::string::npos) << "the handler's bytes give it back too";
    const size_t back = end.find(c.back);
    ASSERT_NE(back, std::string::npos);
    EXPECT_EQ(end.find("\x1b[8;", back + 1), std::string::npos) << "once";
    // Searching from the position of the size request also checks the order: the size first, then
    // the clearing.
    EXPECT_NE(end.find("\x1b[2J", back), std::string::npos) << "then the screen is cleared";
  }
}

// A type without a description, or one that cannot address the cursor (no cup, an empty one,
// a hard-copy or generic type), is refused with its reason before anything is written to the
// terminal or its modes are touched.
TEST_F(Renderer, TypesThatCannotBeUsedAreRefusedWithTheirReasonUntouched) {
  OwnTerminalTypes types(
      "qm-empty-cup|an empty cursor address,\n\tcols#80, lines#25, cup=, clear=\\E[H\\E[2J,\n"
      "qm-no-cup|no cursor address,\n\tcols#80, lines#25, clear=\\E[H\\E[2J,\n"
      "qm-padding-cup|a cursor address of padding alone,\n\tcols#80, lines#25, cup=$<5>,\n");
  if (!types.ok()) GTEST_SKIP() << "tic cannot compile terminal types here";
  const struct {
    const char* term;
    host::TerminalRefusal refusal;
  } cases[] = {
      {"qm-empty-cup", host::TerminalRefusal::kNoCursorAddressing},
      {"qm-no-cup", host::TerminalRefusal::kNoCursorAddressing},
      {"qm-padding-cup", host::TerminalRefusal::kNoCursorAddressing},
      {"dumb", host::TerminalRefusal::kNoCursorAddressing},
      {"qm-no-such-type", host::TerminalRefusal::kNoEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    pty_ = std::make_unique<PseudoTerminal>(80, 25);
    ASSERT_TRUE(pty_->ok());
    const termios before = pty_->Modes();
    EXPECT_FALSE(renderer_.Open(pty_->out, pty_->in, c.term));
    EXPECT_EQ(renderer_.Refusal(), c.refusal);
    EXPECT_FALSE(renderer_.IsOpen());
    renderer_.Present();
    renderer_.Close();
    EXPECT_EQ(pty_->TakeOutput(), "");
    EXPECT_EQ(pty_->Modes().c_lflag, before.c_lflag);
  }
  EXPECT_TRUE(renderer_.Open(pty_->out, pty_->in, "xterm-256color"));
  EXPECT_EQ(renderer_.Refusal(), host::TerminalRefusal::kNone);
}

TEST_F(Renderer, BottomRightCellNeverScrollsATerminalThatWrapsAtOnce) {
  // Terminals that wrap as soon as the last column is written (am without xenl), with each of
  // the ways to write the last cell, and without any. One addresses the cursor in a form of its
  // own (HVP), which goes through the entry's template.
  struct Case {
    const char* name;
    const char* capabilities;
    bool cornerShown;
  };
  const Case cases[] = {
      {"qm-wrap-margins", "rmam=\\E[?7l, smam=\\E[?7h,", true},
      {"qm-wrap-insert-mode", "smir=\\E[4h, rmir=\\E[4l,", true},
      {"qm-wrap-insert-one", "ich1=\\E[@,", true},
      {"qm-wrap-insert-n", "ich=\\E[%p1%d@,", true},
      {"qm-wrap-plain", "", false},
  };
  std::string source;
  for (const Case& c : cases) {
    const bool ownForm = std::string_view(c.name) == "qm-wrap-insert-n";
    source += std::string(c.name) +
              "|wraps at once,\n\tam, cols#80, lines#25, colors#8, pairs#64,"
              " bel=^G, clear=\\E[H\\E[2J, cnorm=\\E[?25h,"
              " civis=\\E[?25l, sgr0=\\E[m, bold=\\E[1m, rev=\\E[7m, op=\\E[39;49m,"
              " setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, " +
              (ownForm ? "cup=\\E[%i%p1%d;%p2%df, " : "cup=\\E[%i%p1%d;%p2%dH, ") + c.capabilities +
              "\n";
  }
  OwnTerminalTypes types(source);
  if (!types.ok()) GTEST_SKIP() << "tic cannot compile terminal types here";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer_.Close();
    platform::InitTextScreen();
    Start(80, 25, c.name, false);
    for (int round = 0; round < 2; ++round) {
      // The whole screen, then the last cell alone; the cell left of it always differs.
      if (round == 0) FillWithEveryByte();
      SetCell(78, 24, platform::ScreenCell{'L', 0x1E});
      SetCell(79, 24, platform::ScreenCell{uint8_t(round == 0 ? 'R' : 0xDB), 0x4F});
      ++TextScreen.version;
      Present();
      for (int y = 0; y < kScreenRows; ++y)
        for (int x = 0; x < kScreenColumns; ++x) {
          if (x == 79 && y == 24 && !c.cornerShown) continue;
          ASSERT_EQ(model_->At(x, y).ch, capture::Cp437ToUnicode(TextScreen.cells[y][x].ch))
              << "cell " << x + 1 << "," << y + 1 << " in round " << round;
        }
      EXPECT_EQ(model_->At(78, 24).fg, 3) << "yellow on blue stays on its cell";
      EXPECT_EQ(model_->At(78, 24).bg, 4);
      if (c.cornerShown) {
        EXPECT_EQ(model_->At(79, 24).fg, 7);
        EXPECT_EQ(model_->At(79, 24).bg, 1);
        EXPECT_TRUE(model_->At(79, 24).bold);
      }
    }
  }
}

// A terminal that takes nothing for a while (a stalled ssh session, a terminal program that
// stopped reading): a presentation writes what the terminal takes and returns at once, and one
// asked for meanwhile is held back. The host's waits write the rest once the terminal takes more,
// then the held presentation, and the screen arrives whole, as the grid is by then.
TEST(RendererWrites, ATerminalThatTakesNothingHoldsUpNoPresentation) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  const int small = 4096;
  setsockopt(sockets[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(sockets[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  FILE* out = fdopen(sockets[0], "w");
  platform::InitTextScreen();
  host::TerminalRenderer renderer;
  ASSERT_TRUE(renderer.Open(out, out, "xterm-256color"));
  // Full before the presentation: these bytes are taken off before the model reads the rest.
  size_t filler = 0;
  const std::string nul(256, '\0');
  for (ssize_t n; (n = send(sockets[0], nul.data(), nul.size(), MSG_DONTWAIT)) > 0;)
    filler += size_t(n);
  ASSERT_GT(filler, 0u);

  for (int b = 0; b < 256; ++b)
    for (int row = 0; row < 5; ++row)
      SetCell(b % 64, row * 5 + b / 64, platform::ScreenCell{uint8_t(b), uint8_t(b)});
  ++TextScreen.version;
  const auto began = std::chrono::steady_clock::now();
  renderer.Present();
  platform::WriteAt(1, 25, "changed while the terminal took nothing");
  renderer.Present();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(500))
      << "a presentation waited for the terminal";
  EXPECT_TRUE(renderer.OutputPending());

  std::atomic<bool> done{false};
  std::string taken;
  std::thread reader([&] {
    char buffer[4096];
    for (;;) {
      pollfd readable{sockets[1], POLLIN, 0};
      if (poll(&readable, 1, 200) <= 0) {
        if (done) return;
        continue;
      }
      const ssize_t n = read(sockets[1], buffer, sizeof buffer);
      if (n <= 0) return;
      taken.append(buffer, size_t(n));
    }
  });
  host::WatchOutputDuringWaits(&renderer);
  for (int i = 0; i < 500 && renderer.OutputPending(); ++i)
    host::WaitUntilNs(host::MonotonicNs() + 10'000'000);
  host::WatchOutputDuringWaits(nullptr);
  EXPECT_FALSE(renderer.OutputPending()) << "the waits did not write what was left";
  done = true;
  reader.join();

  ASSERT_GE(taken.size(), filler);
  TerminalModel model(80, 25);
  model.Feed(taken.substr(filler));
  EXPECT_TRUE(model.faults.empty()) << model.faults.front();
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kScreenColumns; ++x)
      ASSERT_EQ(model.At(x, y).ch, capture::Cp437ToUnicode(TextScreen.cells[y][x].ch))
          << "cell " << x + 1 << "," << y + 1;
  renderer.Close();
  unsetenv("LINES");
  unsetenv("COLUMNS");
  std::fclose(out);
  close(sockets[1]);
}

// A renderer writing into a socket that keeps each write apart, to see what one presentation
// writes.
TEST(RendererWrites, APresentationIsOneWriteOfTheChangedCellsOnly) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
  setenv("LINES", "25", 1);  // a socket has no window size
  setenv("COLUMNS", "80", 1);
  FILE* out = fdopen(sockets[0], "w");
  auto writes = [&] {
    std::vector<std::string> taken;
    static char buffer[1 << 17];
    ssize_t n;
    while ((n = recv(sockets[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      taken.emplace_back(buffer, size_t(n));
    return taken;
  };
  platform::InitTextScreen();
  host::TerminalRenderer renderer;
  ASSERT_TRUE(renderer.Open(out, out, "xterm-256color"));
  writes();
  TerminalModel model(80, 25);
  auto expectGrid = [&] {
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenColumns; ++x)
        ASSERT_EQ(model.At(x, y).ch, capture::Cp437ToUnicode(TextScreen.cells[y][x].ch))
            << "cell " << x + 1 << "," << y + 1;
  };

  for (int b = 0; b < 256; ++b)
    SetCell(b % 64, b / 64, platform::ScreenCell{uint8_t(b), uint8_t(b)});
  ++TextScreen.version;
  platform::RingBell();
  renderer.Present();
  std::vector<std::string> taken = writes();
  ASSERT_EQ(taken.size(), 1u) << "the whole screen and the bell in one write";
  model.Feed(taken[0]);
  expectGrid();
  EXPECT_EQ(model.bells, 1);
  renderer.Present();
  EXPECT_TRUE(writes().empty()) << "nothing changed, nothing written";

  // Cells apart in three rows, the cursor moved, a bell: one write, and only those cells.
  platform::SetTextAttr(0x4E);
  platform::WriteAt(10, 3, "ab");
  platform::WriteAt(70, 20, "z");
  platform::WriteAt(1, 25, "\xC9");
  platform::SetCursorShape(platform::CursorShape::Underline);
  platform::GotoXY(5, 6);
  platform::RingBell();
  renderer.Present();
  taken = writes();
  ASSERT_EQ(taken.size(), 1u);
  model.Fill(U'#');
  model.Feed(taken[0]);
  EXPECT_TRUE(model.faults.empty());
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kScreenColumns; ++x) {
      const bool changed =
          (y == 2 && (x == 9 || x == 10)) || (y == 19 && x == 69) || (y == 24 && x == 0);
      EXPECT_EQ(model.At(x, y).ch == U'#', !changed) << "cell " << x + 1 << "," << y + 1;
    }
  EXPECT_EQ(model.bells, 2);
  EXPECT_EQ(model.cursorX, 4);
  EXPECT_EQ(model.cursorY, 5);

  // A row of one new attribute: the colours are set once for the row, not for every cell.
  platform::SetTextAttr(0x1F);
  platform::WriteAt(1, 12, std::string(80, '='));
  renderer.Present();
  taken = writes();
  ASSERT_EQ(taken.size(), 1u);
  model.Feed(taken[0]);
  size_t colourChanges = 0;
  for (size_t at = taken[0].find('m'); at != std::string::npos; at = taken[0].find('m', at + 1))
    ++colourChanges;
  EXPECT_LE(colourChanges, 2u) << "foreground and background once";
  EXPECT_EQ(model.At(79, 11).fg, 15);
  EXPECT_EQ(model.At(79, 11).bg, 4);

  renderer.Close();
  unsetenv("LINES");
  unsetenv("COLUMNS");
  std::fclose(out);
  close(sockets[1]);
}

}  // namespace
