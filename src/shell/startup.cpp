#include "shell/startup.h"

#include "platform/core/program_end.h"
#include "platform/core/text_screen.h"
#include "settings/config_file.h"
#include "settings/interface_settings.h"
#include "shell/main_menu.h"
#include "toolkit/screen_primitives.h"

uint8_t savedTextAttribute = 0x07;

namespace {
platform::ExitProcedure previousExitProc = nullptr;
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
