#include "modes/command_tests.h"

#include "console/screen_primitives.h"
#include "platform/core/text_screen.h"
#include "shell/interface_settings.h"

void RunCommandTestMode() {
  if (!interfaceSelected) {
    Beep();
    platform::WriteAt(20, 25, "Interface has not been Selected");
    return;
  }
}
