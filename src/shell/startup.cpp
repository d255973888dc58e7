#include "shell/startup.h"

#include "platform/core/program_end.h"
#include "platform/core/text_screen.h"
#include "settings/config_file.h"
#include "settings/interface_settings.h"
#include "shell/main_menu.h"
#include "toolkit/screen_primitives.h"

namespace {
// The text attribute of the screen when the program started, for RestoreScreenOnExit.
uint8_t savedTextAttribute = 0x07;
// The exit procedure RestoreScreenOnExit replaced and puts back.
platform::ExitProcedure previousExitProc = nullptr;
}  // namespace

void ResetStartupState() {
  savedTextAttribute = 0x07;
  previousExitProc = nullptr;
}

void RestoreScreenOnExit() {
  platform::SetExitProc(previousExitProc);
  platform::SetTextAttr(savedTextAttribute);
  platform::SetWindow(1, 1, 80, 25);
  platform::ClearWindow();
}

void RunConsole() {
  previousExitProc = platform::GetExitProc();
  platform::SetExitProc(RestoreScreenOnExit);
  savedTextAttribute = platform::GetTextAttr();
  SetDefaultSettings();
  HideCursor();
  LoadSettings();
  MainMenu();
}
