// The 80 x 25 text screen: a grid of code page 437 cells, each a character byte and an
// attribute byte (background * 16 + foreground), with a text window, a cursor and a current
// attribute. Both the terminal renderer and the tests read this same grid.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr uint8_t kBel = 7;

struct ScreenCell {
  uint8_t ch;
  uint8_t attr;
};

enum class CursorShape : uint8_t { Hidden, Underline };

// What changed on the grid since its presenter last took the changes (TakeScreenChanges), as the
// grid is written, so that a presentation looks at those cells only: for each row the columns
// that may differ, and a scroll of a rectangle that the terminal may repeat. A cell outside them
// is as it was at the last take, or, inside the scrolled rectangle, as the cell `lines` rows
// below it was.
struct ScreenChanges {
  static constexpr uint8_t kNone = 0xFF;
  uint8_t first[kScreenRows];  // the first column (0-based) that may differ; kNone: none
  uint8_t last[kScreenRows];   // the last one
  // The rectangle (0-based, inclusive) whose rows moved up by `lines`; 0 lines: none.
  int scrollLeft, scrollTop, scrollRight, scrollBottom, scrollLines;
  // The changes were not followed (a scroll of another rectangle on top of one): every cell
  // may differ, and nothing is known of a scroll.
  bool everything;
};

struct TextScreenState {
  ScreenCell cells[kScreenRows][kScreenColumns];
  // Text window, 1-based full-screen coordinates, inclusive.
  int winLeft, winTop, winRight, winBottom;
  // Cursor, 1-based full-screen coordinates.
  int cursorX, cursorY;
  uint8_t attr;
  CursorShape cursorShape;
  // Bumped on every change of a cell, the cursor or its shape: the renderer presents when
  // it differs from what it last showed.
  uint64_t version;
  // Bells rung so far; the renderer rings the terminal's bell for each new one.
  uint64_t bells;
  ScreenChanges changes;
};

extern TextScreenState TextScreen;

// Start state: blanks in light grey on black, whole-screen window, cursor home, underline.
void InitTextScreen(uint8_t attr = 0x07);

// Text window in full-screen coordinates; the cursor goes to its top-left cell. A window that
// does not fit the screen is ignored.
void SetWindow(int left, int top, int right, int bottom);
// Cursor placement relative to the window (1-based); outside the window it is ignored.
inline void GotoXY(int x, int y);
int WhereX();  // relative to the window
int WhereY();

inline uint8_t GetTextAttr();
inline void SetTextAttr(uint8_t attr);
inline void SetTextColor(uint8_t foreground);       // 0..15, keeps the background
inline void SetTextBackground(uint8_t background);  // 0..7, keeps the foreground

// Writes at the cursor in the current attribute and advances; wraps at the window's right edge
// and scrolls the window at its bottom. BEL rings the bell and writes nothing.
inline void WriteChar(uint8_t ch);
void WriteText(std::string_view text);
// Writes text at a full-screen position (moves the cursor there first).
void WriteAt(int column, int row, std::string_view text);

// Fills the window with blanks in the current attribute and homes the cursor.
void ClearWindow();
// Fills from the cursor to the window's right edge; the cursor stays.
void ClearToEndOfLine();

// Scrolls the rectangle (full-screen coordinates) up by `lines`, blanking the freed rows with
// `attr`; 0 lines blanks the whole rectangle. The cursor and the current attribute stay.
void ScrollUpRect(int left, int top, int right, int bottom, int lines, uint8_t attr);
// Writes one cell at the cursor with the given attribute without moving the cursor.
void WriteCellInPlace(uint8_t ch, uint8_t attr);
void SetCursorShape(CursorShape shape);
void RingBell();

// The changes since the last take, and none from then on.
ScreenChanges TakeScreenChanges();

// Reading the grid (full-screen 1-based coordinates).
ScreenCell CellAt(int column, int row);
// The characters of a row from `column`, `length` cells long, as bytes.
std::string_view RowText(int row, int column = 1, int length = kScreenColumns);

// Inline: the busiest loops (terminal mode shows each received byte with them) call these once
// or twice per character.

inline void GotoXY(int x, int y) {
  const int ax = TextScreen.winLeft + x - 1;
  const int ay = TextScreen.winTop + y - 1;
  if (x < 1 || y < 1 || ax > TextScreen.winRight || ay > TextScreen.winBottom) return;
  TextScreen.cursorX = ax;
  TextScreen.cursorY = ay;
  ++TextScreen.version;
}

inline uint8_t GetTextAttr() { return TextScreen.attr; }
inline void SetTextAttr(uint8_t attr) { TextScreen.attr = attr; }
inline void SetTextColor(uint8_t foreground) {
  TextScreen.attr = static_cast<uint8_t>((TextScreen.attr & 0x70) | (foreground & 0x0F));
}
inline void SetTextBackground(uint8_t background) {
  TextScreen.attr = static_cast<uint8_t>((TextScreen.attr & 0x0F) | ((background & 0x07) << 4));
}

// WriteChar's rare cases: the bell, and a write in the window's last column (the cursor wraps to
// the next row and may scroll the window).
void WriteBellOrWrap(uint8_t ch);

// The cell at 0-based `x`, `y` may have changed.
inline void NoteChangedCell(int x, int y) {
  ScreenChanges& c = TextScreen.changes;
  if (c.first[y] == ScreenChanges::kNone || x < c.first[y]) c.first[y] = static_cast<uint8_t>(x);
  if (c.last[y] == ScreenChanges::kNone || x > c.last[y]) c.last[y] = static_cast<uint8_t>(x);
}

inline void WriteChar(uint8_t ch) {
  if (ch == kBel || TextScreen.cursorX >= TextScreen.winRight) {
    WriteBellOrWrap(ch);
    return;
  }
  TextScreen.cells[TextScreen.cursorY - 1][TextScreen.cursorX - 1] =
      ScreenCell{ch, TextScreen.attr};
  NoteChangedCell(TextScreen.cursorX - 1, TextScreen.cursorY - 1);
  ++TextScreen.cursorX;
  ++TextScreen.version;
}

}  // namespace platform
