/*
 * Clears hardwareTestShown, then, while no interface is selected, beeps and writes the refusal on
 * row 25.
 */
#include "modes/hardware_test.h"

#include "console/screen_primitives.h"
#include "platform/core/text_screen.h"
#include "shell/interface_settings.h"
#include "shell/main_menu.h"

void HardwareTest() {
  hardwareTestShown = false;
  if (!interfaceSelected) {
    Beep();
    platform::WriteAt(20, 25, "Interface has not been Selected");
    return;
  }
}
