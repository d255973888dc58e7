// Command Test Mode: four pages that send one reader command per function key. Page 1 sends
// the LED, speaker and relay commands; the shared page machinery lives here too.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/short_string.h"

// The number the prompt edits; 0 before every prompt.
extern int32_t commandNumber;
// The digits of the last number entered at any prompt of the four pages: two for a field of
// width 2, one for width 1. Empty until the first prompt; nothing else clears it.
extern ShortString numberText;

// What a page's key loop hands back: the page to show next, or the way out of the mode.
constexpr int kLeaveCommandTests = 0;

void RunCommandTestMode();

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

// One fixed text of a page.
struct PageLine {
  uint8_t column;
  uint8_t row;
  const char* text;
};

// Page 1, "SERIAL COMMAND TESTS": draws it and runs its key loop; returns the next page.
int SerialCommandPage();
