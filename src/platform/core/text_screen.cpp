/*
 * Keeps a global character grid and records what a presenter needs to redraw. A write stores its
 * cells, widens the changed span of each row it touches and raises the version, and a presenter
 * collects the spans with TakeScreenChanges. Window and cursor are held in 1-based screen
 * coordinates, while the grid and the change record count from 0, hence the many "- 1".
 * InitTextScreen has to run before the first write, because a zeroed state puts the cursor outside
 * the grid.
 */
#include "platform/core/text_screen.h"

#include <cstring>

namespace platform {

TextScreenState TextScreen;

namespace {

void Touch() { ++TextScreen.version; }

bool InsideScreen(int x, int y) {
  return x >= 1 && x <= kScreenColumns && y >= 1 && y <= kScreenRows;
}

// Noting the two end columns is enough, since NoteChangedCell stretches the row's span to cover
// what lies between. An empty range writes and notes nothing. The version is left to the caller,
// which raises it once for a whole block of rows.
void BlankRow(int row, int left, int right, uint8_t attr) {
  for (int x = left; x <= right; ++x) TextScreen.cells[row - 1][x - 1] = ScreenCell{' ', attr};
  if (left <= right) {
    NoteChangedCell(left - 1, row - 1);
    NoteChangedCell(right - 1, row - 1);
  }
}

void ForgetChanges() {
  ScreenChanges& c = TextScreen.changes;
  for (int y = 0; y < kScreenRows; ++y) c.first[y] = c.last[y] = ScreenChanges::kNone;
  c.scrollLeft = c.scrollTop = c.scrollRight = c.scrollBottom = c.scrollLines = 0;
  c.everything = false;
}

// Rows top..bottom (0-based) of columns left..right moved up by `lines`: the columns that may
// differ move with them, those of the rows they came to stay (a superset), and the scroll joins
// the one noted already when it is of the same rectangle.
void NoteScroll(int left, int top, int right, int bottom, int lines) {
  ScreenChanges& c = TextScreen.changes;
  const bool same = c.scrollLeft == left && c.scrollTop == top && c.scrollRight == right &&
                    c.scrollBottom == bottom;
  // Scrolls add up only while a row of the old picture is left in the rectangle. With rows 0 to
  // 24, 24 one-line scrolls are followed, and the next makes 25 > 24 and gives up until the
  // changes are taken.
  if (c.scrollLines > 0 && (!same || c.scrollLines + lines > bottom - top)) c.everything = true;
  if (c.everything) return;
  c.scrollLeft = left;
  c.scrollTop = top;
  c.scrollRight = right;
  c.scrollBottom = bottom;
  c.scrollLines += lines;
  // Going down from the top reads each row's span before that row is itself widened. If row 5 has
  // span 10 to 20 and row 6 has 30 to 35, a scroll by one leaves row 5 with 10 to 35.
  for (int y = top; y + lines <= bottom; ++y) {
    const uint8_t from = c.first[y + lines];
    const uint8_t to = c.last[y + lines];
    if (from != ScreenChanges::kNone) {
      NoteChangedCell(from, y);
      NoteChangedCell(to, y);
    }
  }
}

}  // namespace

ScreenChanges TakeScreenChanges() {
  const ScreenChanges taken = TextScreen.changes;
  ForgetChanges();
  return taken;
}

void InitTextScreen(uint8_t attr) {
  // This comes before the blanking, so that the blanked rows are then noted as changed over their
  // full width.
  ForgetChanges();
  for (int y = 1; y <= kScreenRows; ++y) BlankRow(y, 1, kScreenColumns, attr);
  TextScreen.winLeft = 1;
  TextScreen.winTop = 1;
  TextScreen.winRight = kScreenColumns;
  TextScreen.winBottom = kScreenRows;
  TextScreen.cursorX = 1;
  TextScreen.cursorY = 1;
  TextScreen.attr = attr;
  TextScreen.cursorShape = CursorShape::Underline;
  TextScreen.bells = 0;
  Touch();
}

void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  TextScreen.winLeft = left;
  TextScreen.winTop = top;
  TextScreen.winRight = right;
  TextScreen.winBottom = bottom;
  // The write functions rely on the cursor lying inside the window, so a new window must move it.
  TextScreen.cursorX = left;
  TextScreen.cursorY = top;
  Touch();
}

// With the window's left edge at column 11, a cursor in screen column 15 reads as 5.
int WhereX() { return TextScreen.cursorX - TextScreen.winLeft + 1; }
int WhereY() { return TextScreen.cursorY - TextScreen.winTop + 1; }

void WriteBellOrWrap(uint8_t ch) {
  if (ch == kBel) {
    RingBell();
    return;
  }
  TextScreen.cells[TextScreen.cursorY - 1][TextScreen.cursorX - 1] =
      ScreenCell{ch, TextScreen.attr};
  NoteChangedCell(TextScreen.cursorX - 1, TextScreen.cursorY - 1);
  // The wrap follows the write at once, so the cursor never rests beyond the right edge. A
  // character in the window's bottom right cell therefore scrolls the window immediately.
  if (++TextScreen.cursorX > TextScreen.winRight) {
    TextScreen.cursorX = TextScreen.winLeft;
    if (++TextScreen.cursorY > TextScreen.winBottom) {
      TextScreen.cursorY = TextScreen.winBottom;
      ScrollUpRect(TextScreen.winLeft, TextScreen.winTop, TextScreen.winRight, TextScreen.winBottom,
                   1, TextScreen.attr);
    }
  }
  Touch();
}

void WriteText(std::string_view text) {
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void WriteAt(int column, int row, std::string_view text) {
  // GotoXY adds the window's origin again, so it is taken off here. The position has to lie in the
  // window, because GotoXY leaves the cursor where it was for one outside.
  GotoXY(column - TextScreen.winLeft + 1, row - TextScreen.winTop + 1);
  WriteText(text);
}

void ClearWindow() {
  for (int y = TextScreen.winTop; y <= TextScreen.winBottom; ++y)
    BlankRow(y, TextScreen.winLeft, TextScreen.winRight, TextScreen.attr);
  TextScreen.cursorX = TextScreen.winLeft;
  TextScreen.cursorY = TextScreen.winTop;
  Touch();
}

void ClearToEndOfLine() {
  BlankRow(TextScreen.cursorY, TextScreen.cursorX, TextScreen.winRight, TextScreen.attr);
  Touch();
}

void ScrollUpRect(int left, int top, int right, int bottom, int lines, uint8_t attr) {
  if (left < 1) left = 1;
  if (top < 1) top = 1;
  if (right > kScreenColumns) right = kScreenColumns;
  if (bottom > kScreenRows) bottom = kScreenRows;
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  // Both cases become a full-height scroll: the copy loop below then has no row to move, and the
  // blanking loop starts at `top`.
  if (lines <= 0 || lines >= height) lines = height;
  const size_t width = static_cast<size_t>(right - left + 1) * sizeof(ScreenCell);
  // Spans must move before the freed rows are blanked, or the blanks' own spans would be carried
  // up too. A full blanking needs no scroll noted.
  if (lines < height) NoteScroll(left - 1, top - 1, right - 1, bottom - 1, lines);
  // Source and target are different rows, as `lines` is at least 1 here, so memcpy never overlaps.
  // For rows 1 to 25 and 3 lines, rows 4 to 25 land on 1 to 22, and 23 to 25 are blanked.
  for (int y = top; y + lines <= bottom; ++y)
    std::memcpy(&TextScreen.cells[y - 1][left - 1], &TextScreen.cells[y - 1 + lines][left - 1],
                width);
  for (int y = bottom - lines + 1; y <= bottom; ++y) BlankRow(y, left, right, attr);
  Touch();
}

void WriteCellInPlace(uint8_t ch, uint8_t attr) {
  TextScreen.cells[TextScreen.cursorY - 1][TextScreen.cursorX - 1] = ScreenCell{ch, attr};
  NoteChangedCell(TextScreen.cursorX - 1, TextScreen.cursorY - 1);
  Touch();
}

void SetCursorShape(CursorShape shape) {
  TextScreen.cursorShape = shape;
  Touch();
}

void RingBell() { ++TextScreen.bells; }

ScreenCell CellAt(int column, int row) {
  // A zero character marks a position off the screen; a blank cell holds a space instead.
  if (!InsideScreen(column, row)) return ScreenCell{0, 0};
  return TextScreen.cells[row - 1][column - 1];
}

std::string_view RowText(int row, int column, int length) {
  // The view returned points into this one buffer, so the next call overwrites it; copy the text
  // to keep it. Cells past the right edge are dropped: column 78 with length 10 gives 3 bytes.
  static char buffer[kScreenColumns + 1];
  int n = 0;
  for (int x = column; x < column + length && x <= kScreenColumns && row >= 1 && row <= kScreenRows;
       ++x)
    buffer[n++] = static_cast<char>(TextScreen.cells[row - 1][x - 1].ch);
  return std::string_view(buffer, static_cast<size_t>(n));
}

}  // namespace platform
