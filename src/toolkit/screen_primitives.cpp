/*
 * Sets colours, draws frames and blanks areas through the platform's text screen. The colour
 * functions read InterfaceSettings.colourScreen at each call, so a changed setting shows only once
 * they are called again. Text colours go to the platform at once, while the frame pair waits in
 * globals until DrawBox applies it, so the pair has to be set before the frame is drawn.
 */
#include "toolkit/screen_primitives.h"

#include "platform/core/text_screen.h"
#include "settings/interface_settings.h"

uint8_t boxBackground = 0;
uint8_t boxForeground = 7;
uint8_t clearBackground = 0;

void ResetScreenPrimitivesState() {
  boxBackground = 0;
  boxForeground = 7;
  clearBackground = 0;
}

namespace {

void SetColours(uint8_t background, uint8_t foreground) {
  platform::SetTextBackground(background);
  platform::SetTextColor(foreground);
}

struct BoxLines {
  uint8_t topLeft, horizontal, topRight, vertical, bottomLeft, bottomRight;
};

// Style n is at index n - 1.
constexpr BoxLines kBoxStyles[4] = {
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9},
    {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC},
};

}  // namespace

void UseNormalColours() {
  if (InterfaceSettings.colourScreen)
    SetColours(1, 15);
  else
    SetColours(monoNormalBackground, 7);
}

void UseHighlightColours() {
  if (InterfaceSettings.colourScreen)
    SetColours(4, 15);
  else
    SetColours(monoHighlightBackground, monoHighlightForeground);
}

// On a colour screen this is the same pair as the normal colours; headings stand out only in
// monochrome, with 15 instead of 7.
void UseHeadingColours() {
  if (InterfaceSettings.colourScreen)
    SetColours(1, 15);
  else
    SetColours(0, 15);
}

// Stores the frame pair only. Text written afterwards keeps its colours until UseHighlightColours
// is called as well.
void SetHighlightBoxColours() {
  if (InterfaceSettings.colourScreen) {
    boxBackground = 4;
    boxForeground = 15;
  } else {
    boxBackground = monoHighlightBackground;
    boxForeground = monoHighlightForeground;
  }
}

void UseWorkAreaColours() {
  if (InterfaceSettings.colourScreen) {
    boxBackground = 1;
    boxForeground = 15;
  } else {
    boxBackground = 0;
    boxForeground = 7;
  }
  SetColours(boxBackground, boxForeground);
}

void DrawBox(int x1, int y1, int x2, int y2, int style) {
  // Keeps the table index within 0 to 3, and returns before the attribute or the cursor is
  // touched.
  if (style < 1 || style > 4) return;
  const BoxLines& lines = kBoxStyles[style - 1];
  uint8_t saved = platform::GetTextAttr();
  SetColours(boxBackground, boxForeground);
  platform::GotoXY(x1, y1);
  platform::WriteChar(lines.topLeft);
  // The corners are written separately, so the line covers x1 + 1 to x2 - 1: 78 cells for a frame
  // from 1 to 80.
  for (int x = x1 + 1; x <= x2 - 1; ++x) platform::WriteChar(lines.horizontal);
  platform::WriteChar(lines.topRight);
  for (int y = y1 + 1; y <= y2 - 1; ++y) {
    platform::GotoXY(x1, y);
    platform::WriteChar(lines.vertical);
    platform::GotoXY(x2, y);
    platform::WriteChar(lines.vertical);
  }
  platform::GotoXY(x1, y2);
  platform::WriteChar(lines.bottomLeft);
  for (int x = x1 + 1; x <= x2 - 1; ++x) platform::WriteChar(lines.horizontal);
  // The bottom-right corner is written in place, so a frame ending on the screen's last cell
  // does not scroll the screen.
  platform::WriteCellInPlace(lines.bottomRight, platform::GetTextAttr());
  platform::SetTextAttr(saved);
}

// Uses the current text colours, not the frame pair, and spans columns 1 to 80, so it suits only
// frames of full width.
void DrawSeparator(int row) {
  platform::GotoXY(1, row);
  platform::WriteChar(0xC3);
  for (int x = 2; x <= 79; ++x) platform::WriteChar(0xC4);
  platform::WriteChar(0xB4);
}

void ClearArea(int x1, int y1, int x2, int y2) {
  // The attribute holds the background in its high four bits and the foreground in the low four:
  // background 1 gives 1 * 16 + 15 = 31.
  platform::ScrollUpRect(x1, y1, x2, y2, 0, static_cast<uint8_t>(clearBackground * 16 + 15));
}

void ClearWorkRows() {
  platform::SetWindow(1, 4, 80, 25);
  platform::ClearWindow();
  // Without this the small window would stay in force for whatever is drawn next.
  platform::SetWindow(1, 1, 80, 25);
}

void ClearRow(int row) {
  platform::GotoXY(1, row);
  platform::ClearToEndOfLine();
}

void HideCursor() { platform::SetCursorShape(platform::CursorShape::Hidden); }
void ShowCursor() { platform::SetCursorShape(platform::CursorShape::Underline); }
void Beep() { platform::WriteChar(platform::kBel); }
