#include "support/console_state.h"

#include <cstring>

#include "console/keys.h"
#include "console/screen_primitives.h"
#include "modes/command_tests.h"
#include "modes/poll_modes.h"
#include "modes/terminal_mode.h"
#include "shell/interface_settings.h"
#include "shell/main_menu.h"

void ResetConsoleState() {
  SetDefaultSettings();
  KeyCode = 0;
  std::memset(&KeyFlags, 0, sizeof KeyFlags);
  boxBackground = 0;
  boxForeground = 7;
  clearBackground = 0;
  menuItem = 1;
  menuRow = 8;
  hardwareTestShown = false;
  terminalColumn = 1;
  terminalRow = 9;
  commandNumber = 0;
  numberText.Clear();
  PollCounters = {};
  replyBuffer.Clear();
  outputRow = 8;
  pollRangeLow = 0;
  pollRangeHigh = 127;
}
