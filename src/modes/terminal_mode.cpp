#include "modes/terminal_mode.h"

#include "console/screen_primitives.h"
#include "platform/core/text_screen.h"
#include "shell/interface_settings.h"

void TerminalMode() {
  if (!interfaceSelected) {
    Beep();
    platform::WriteAt(23, 25, "Interface has not been Selected");
    return;
  }
}
