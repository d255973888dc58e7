#include "support/console_state.h"

#include <cstring>

#include "console/keys.h"
#include "console/screen_primitives.h"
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
}
