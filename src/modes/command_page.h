// What the four pages of Command Test Mode share: the page drawing, the port taken around
// every command key, the number prompt on row 22 and the digits it leaves in numberText.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/short_string.h"

// The prompt and message line of the pages.
constexpr int kPromptColumn = 10;
constexpr int kPromptRow = 22;

// The digits of the last number entered at any prompt of the four pages: two for a field of
// width 2, one for width 1. Empty until the first prompt; nothing else clears it.
extern ShortString numberText;
// numberText and the prompt's number as at program start.
void ResetCommandPageState();

// What a page's key loop hands back: the page to show next, or the way out of the mode.
constexpr int kLeaveCommandTests = 0;

// One fixed text of a page.
struct PageLine {
  uint8_t column;
  uint8_t row;
  const char* text;
};

// Clears rows 4 to 25 and writes the heading at `column` of row 5 in the heading colours; the
// page goes on in the normal colours.
void DrawCommandPage(std::string_view heading, int column);
// SaveComVectors, ResetRxRing and OpenPort with the port settings of InterfaceSettings.
bool OpenCommandPort();
// The prompt at column 10, row 22 with its field at (fieldColumn, 22); sets numberText.
void PromptNumber(std::string_view prompt, int fieldColumn, int width);
// Clears row 22, closes the port and puts the vectors back.
void FinishCommand();
// "Comm port failure - hit any key" at column 10, row 22, then one key.
void ReportCommandPortFailure();
