/*
 * Runs the command test pages as a loop over a page number: a page function draws itself, handles
 * keys until the operator moves on, and returns the next page or kLeaveCommandTests. On page 1 a
 * function key picks a row of kSerialCommandKeys, whose letter and two prompted digits make up the
 * command. The port is taken for one command at a time, not for the whole mode.
 */
#include "modes/command_tests.h"

#include <cstdint>

#include "modes/command_page.h"
#include "modes/mode_names.h"
#include "modes/mode_refusal.h"
#include "modes/programming_commands.h"
#include "platform/core/line_events.h"
#include "platform/core/text_screen.h"
#include "serial/command_frame.h"
#include "serial/uart.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

namespace {

// A command key of page 1: the prompt for its two digits and the reader's command letter.
struct SerialCommandKey {
  bool TKeyFlags::*flag;
  const char* prompt;
  // Puts the field over the "00" of the prompt: "# SECONDS: " is 11 characters from column 10, so
  // the digits start at 21.
  uint8_t fieldColumn;
  char letter;
};

constexpr SerialCommandKey kSerialCommandKeys[] = {
    {&TKeyFlags::f1Pressed, "# SECONDS: 00", 21, ']'},
    {&TKeyFlags::f2Pressed, "# SECONDS: 00", 21, '['},
    {&TKeyFlags::f3Pressed, "# SECONDS: 00", 21, '}'},
    {&TKeyFlags::f4Pressed, "# SECONDS: 00", 21, '{'},
    {&TKeyFlags::f5Pressed, "# 10mS: 00", 18, '&'},
    {&TKeyFlags::f6Pressed, "# SECONDS: 00", 21, '!'},
};

constexpr PageLine kSerialPageLines[] = {
    {4, 8, "----------- LED'S ----------"},
    {6, 10, "F1  GREEN LED ON"},
    {6, 11, "F2  GREEN LED OFF"},
    {6, 12, "F3  RED LED ON"},
    {6, 13, "F4  RED LED OFF"},
    {4, 15, "--------- SPEAKER -----------"},
    {6, 17, "F5  SPEAKER ON"},
    {45, 8, "--------- RELAY -------------"},
    {45, 10, "F6  RELAY ON"},
    {33, 25, "\x19 for more"},
};

const SerialCommandKey* PressedSerialCommandKey() {
  for (const SerialCommandKey& key : kSerialCommandKeys)
    if (KeyFlags.*(key.flag)) return &key;
  // Null sends the page loop on to its Down and Esc tests.
  return nullptr;
}

void RunSerialCommand(const SerialCommandKey& key) {
  if (!OpenCommandPort()) {
    ReportCommandPortFailure();
    return;
  }
  PromptNumber(key.prompt, key.fieldColumn, 2);
  // The letter comes first, then the digits PromptNumber has just left: F1 with 12 entered gives
  // "]12".
  ShortString command;
  command.Append(static_cast<uint8_t>(key.letter));
  command.Append(numberText.View());
  FrameCommand(command.View());
  SendCommand();
  FinishCommand();
}

}  // namespace

int SerialCommandPage() {
  DrawCommandPage("SERIAL COMMAND TESTS", 28);
  for (const PageLine& line : kSerialPageLines) platform::WriteAt(line.column, line.row, line.text);
  for (;;) {
    WaitKey();
    // Cleared only after a key, so a port failure message stays readable until then.
    ClearRow(kPromptRow);
    if (const SerialCommandKey* key = PressedSerialCommandKey()) {
      RunSerialCommand(*key);
      continue;
    }
    if (KeyFlags.downPressed) return 2;
    if (KeyFlags.escPressed) return kLeaveCommandTests;
  }
}

// The pages form a chain; each page's loop hands back the page to show next, so walking up and
// down any number of times keeps the stack flat.
void RunCommandTestMode() {
  // Returns before the port use is announced, so a refused start leaves no trace there.
  if (RefuseToStart(ReaderMode::kCommandTests)) return;
  platform::ModeOpensPort(kCommandTestModeName, platform::PortUse::kCommands);
  int page = 1;
  while (page != kLeaveCommandTests)
    page = page == 1 ? SerialCommandPage() : ProgrammingCommandPage(page);
}
