// Drawing primitives every screen shares: the colour roles, frames, rectangle blanking, the
// cursor shape and the bell.
#pragma once

#include <cstdint>

constexpr uint8_t monoNormalBackground = 0;
constexpr uint8_t monoHighlightForeground = 0;
constexpr uint8_t monoHighlightBackground = 1;

// Frame colour pair read by DrawBox.
extern uint8_t boxBackground;
extern uint8_t boxForeground;
// Background of the blanks ClearArea writes.
extern uint8_t clearBackground;
// The frame colour pair and clearBackground as at program start.
void ResetScreenPrimitivesState();

void UseNormalColours();
void UseHighlightColours();
void UseHeadingColours();
void SetHighlightBoxColours();
// The framed work areas of the test screens: frame pair and text colours white on blue on a
// colour screen, light grey on black on a monochrome one.
void UseWorkAreaColours();

// Frame in BoxStyle 1 (single), 2 (double sides), 3 (double top and bottom) or 4 (double);
// any other style draws nothing. The text attribute is kept; the cursor ends on (x2, y2).
void DrawBox(int x1, int y1, int x2, int y2, int style);
// The separator under a frame's first line: 0xC3, 78 x 0xC4, 0xB4 across row `row`.
void DrawSeparator(int row);
// Blanks the rectangle in white on clearBackground; cursor and attribute stay.
void ClearArea(int x1, int y1, int x2, int y2);
// Clears rows 4 to 25 in the current attribute through a window, then restores the whole
// screen as the window. The title bar on rows 1 to 3 stays.
void ClearWorkRows();
// Cursor to column 1 of `row` and clear to the end of the line.
void ClearRow(int row);
void HideCursor();
void ShowCursor();
void Beep();
