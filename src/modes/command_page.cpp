/*
 * Draws the command pages and wraps one command in OpenCommandPort, PromptNumber and
 * FinishCommand, called in that order. The number typed goes from commandNumber into numberText as
 * digits, and stays there for later commands that show no prompt.
 */
#include "modes/command_page.h"

#include <cstdio>

#include "modes/mode_port.h"
#include "platform/core/text_screen.h"
#include "settings/interface_settings.h"
#include "toolkit/edit_number.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

ShortString numberText;

namespace {

// The number the prompt edits; 0 before every prompt.
int32_t commandNumber = 0;

}  // namespace

void ResetCommandPageState() {
  numberText.Clear();
  commandNumber = 0;
}

void DrawCommandPage(std::string_view heading, int column) {
  UseNormalColours();
  ClearWorkRows();
  UseHeadingColours();
  platform::WriteAt(column, 5, heading);
  UseNormalColours();
}

bool OpenCommandPort() { return OpenSettingsPort(); }

void PromptNumber(std::string_view prompt, int fieldColumn, int width) {
  commandNumber = 0;
  platform::WriteAt(kPromptColumn, kPromptRow, prompt);
  ShowCursor();
  EditNumber(fieldColumn, kPromptRow, width, commandNumber);
  HideCursor();
  // Width 2 goes through RebuildNumberText; another width takes the plain decimal digits, so 7 at
  // width 1 gives "7".
  if (width == 2) {
    numberText = RebuildNumberText(commandNumber, 2);
  } else {
    char digits[16];
    // Room for the longest value, "-2147483648" with its terminator, so n is the full length.
    const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(commandNumber));
    numberText.Assign(std::string_view(digits, static_cast<size_t>(n)));
  }
}

void FinishCommand() {
  ClearRow(kPromptRow);
  CloseSettingsPort();
}

void ReportCommandPortFailure() { ReportPortFailure(kPromptColumn, kPromptRow); }
