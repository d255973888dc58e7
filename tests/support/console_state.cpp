/*
 * Runs a fixed list of module resets in a straight line, settings first and start-up last, with no
 * condition and no result handed back.
 */
#include "support/console_state.h"

#include "modes/command_check.h"
#include "modes/command_page.h"
#include "modes/continuous_tests.h"
#include "modes/hardware_pass.h"
#include "modes/poll_modes.h"
#include "modes/terminal_mode.h"
#include "serial/command_frame.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"
#include "shell/main_menu.h"
#include "shell/settings_screen.h"
#include "shell/startup.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

// The list is kept by hand: a module that gains global state needs its reset called here too, or
// that state carries over into the next test in the same process.
void ResetConsoleState() {
  SetDefaultSettings();
  ResetKeyState();
  ResetScreenPrimitivesState();
  ResetUartState();
  ResetCommandFrameState();
  ResetCommandPageState();
  ResetContinuousTestsState();
  ResetHardwarePassState();
  ResetCommandCheckState();
  ResetPollModeState();
  ResetTerminalModeState();
  ResetMainMenuState();
  ResetSettingsScreenState();
  ResetStartupState();
}
