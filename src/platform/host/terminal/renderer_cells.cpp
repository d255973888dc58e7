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
#include "platform/host/terminal/renderer_runs.h"
#include "platform/host/terminal/terminal_renderer.h"
#include "platform/host/terminal/terminfo_parameters.h"

namespace host {

using platform::kScreenColumns;
using platform::kScreenRows;
using platform::TextScreen;

namespace {

// Rows that moved up together (an area of the screen that scrolled) are moved on the terminal by
// scrolling a region of it when that spares writing at least this many rows, for a move of at
// most kMostScrolledRows rows.
constexpr int kRowsSparedByScrolling = 2;
constexpr int kMostScrolledRows = 4;

bool SameCell(const platform::ScreenCell& a, const platform::ScreenCell& b) {
  return a.ch == b.ch && a.attr == b.attr;
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

}  // namespace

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

void TerminalRenderer::PutGlyph(const Glyph& glyph) {
  SetLook(glyph.look);
  // Under UTF-8 the terminal never leaves its own character set.
  const bool drawn = (glyph.lineDrawing || charset_ != Charset::kNormal) && PutLineDrawing(glyph);
  if (!drawn) capture::AppendUtf8(output_, glyph.ch);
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

void TerminalRenderer::DrawGrid() {
  // After a clear every cell is a blank of the blank look: only the others are written then.
  const bool whole = layoutDirty_;
  // What the grid noted of its changes since the last presentation: a cell outside them shows
  // on the terminal as it is (the last presentation left the terminal as the grid was). Every
  // cell of a scrolled rectangle's rows may differ where the terminal has not moved them.
  const platform::ScreenChanges changes = platform::TakeScreenChanges();
  int from[kScreenRows];  // the first column of a row that may differ; kScreenColumns: none
  int to[kScreenRows];    // one after the last
  for (int y = 0; y < kScreenRows; ++y) {
    const bool inScroll =
        changes.scrollLines > 0 && y >= changes.scrollTop && y <= changes.scrollBottom;
    if (whole || changes.everything || rowUnknown_[y] || inScroll) {
      from[y] = 0;
      to[y] = kScreenColumns;
    } else if (changes.first[y] == platform::ScreenChanges::kNone) {
      from[y] = to[y] = kScreenColumns;
    } else {
      from[y] = changes.first[y];
      to[y] = changes.last[y] + 1;
    }
  }
  // The rows that differ from what the terminal shows, looked at once (again after a scroll,
  // whole).
  bool changed[kScreenRows];
  auto findChanged = [&] {
    int count = 0;
    for (int y = 0; y < kScreenRows; ++y) {
      const size_t width = static_cast<size_t>(to[y] - from[y]);
      changed[y] =
          whole || rowUnknown_[y] ||
          (to[y] > from[y] && std::memcmp(&TextScreen.cells[y][from[y]], &shown_[y][from[y]],
                                          width * sizeof shown_[y][0]) != 0);
      count += changed[y] ? 1 : 0;
    }
    return count;
  };
  const int changedRows = findChanged();
  if (!whole && ScrollMovedRows(changed, changedRows, changes)) {
    for (int y = 0; y < kScreenRows; ++y) {
      from[y] = 0;
      to[y] = kScreenColumns;
    }
    findChanged();
  }
  for (int y = 0; y < kScreenRows; ++y) {
    if (!changed[y]) continue;
    const platform::ScreenCell* now = TextScreen.cells[y];
    const platform::ScreenCell* shown = shown_[y];
    const bool unknown = rowUnknown_[y] && !whole;
    rowUnknown_[y] = false;
    auto due = [&](int x) {
      if (unknown) return true;
      if (!whole) return !SameCell(now[x], shown[x]);
      return !capture::Cp437IsBlank(now[x].ch) || !(looks_[now[x].attr] == blankLook_);
    };
    auto glyphAt = [&](int x) {
      const CellGlyph& glyph = cellGlyphs_[now[x].ch];
      return Glyph{glyph.ch, looks_[now[x].attr], glyph.lineDrawing};
    };
    WriteDue(y, from[y], to[y], due, glyphAt);
    std::memcpy(&shown_[y][from[y]], &now[from[y]],
                static_cast<size_t>(to[y] - from[y]) * sizeof shown_[y][0]);
  }
}

bool TerminalRenderer::ScrollMovedRows(const bool (&changed)[kScreenRows], int changedRows,
                                       const platform::ScreenChanges& scrolled) {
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
  // rows that scroll in below it (those are written whole). Where the grid noted its own scroll,
  // only that is looked at: the rows it moved, by as many rows.
  const bool known = !scrolled.everything && scrolled.scrollLines > 0;
  const int firstBy = known ? scrolled.scrollLines : 1;
  const int lastBy = known ? scrolled.scrollLines : kMostScrolledRows;
  const int firstTop = known ? scrolled.scrollTop : 0;
  int bestSpared = 0;
  int bestTop = 0;
  int bestEnd = 0;
  int bestBy = 0;
  for (int by = firstBy; by <= lastBy && bestSpared < changedRows - by; ++by) {
    for (int top = firstTop; top + by < kScreenRows;) {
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
      if (capture::Cp437IsBlank(now[row][x].ch)) return &now[row][x];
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

}  // namespace host
