#include "shell/main_menu.h"

#include "modes/command_tests.h"
#include "modes/continuous_tests.h"
#include "modes/hardware_pass.h"
#include "modes/mode_names.h"
#include "modes/mode_refusal.h"
#include "modes/poll_modes.h"
#include "modes/terminal_mode.h"
#include "platform/core/command_events.h"
#include "platform/core/program_end.h"
#include "platform/core/text_screen.h"
#include "settings/config_file.h"
#include "shell/settings_screen.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

uint8_t menuItem = 1;

namespace {
// The row of the pointer, 7 + menuItem; kept from one pass of the loop to the next, so that the
// pointer is erased at its old row after menuItem has changed.
uint8_t menuRow = 8;
}  // namespace

void ResetMainMenuState() {
  menuItem = 1;
  menuRow = 8;
}

namespace {

constexpr int kMenuItemCount = 9;
constexpr const char* kMenuItems[kMenuItemCount] = {
    "Select Interface",    kContinuousTestModeName, kPollCurrentAddressName,
    kPollAllAddressesName, kTerminalModeName,       kCommandTestModeName,
    "Save Settings",       kHardwareTestName,       "Exit Program",
};
constexpr const char* kTitle = " Quillmarch Test System V1.0                            ";

// Runs a mode; true when it ran, false when it refused to start and left its message.
bool RanUnlessRefused(ReaderMode mode, void (*entry)()) {
  const bool refuses = ModeRefuses(mode);
  entry();
  return !refuses;
}

// Runs the item under the pointer; true when the menu must be drawn afresh afterwards.
bool RunMenuItem() {
  switch (menuItem) {
    case 9:
      ShowCursor();
      platform::Halt(0);
    case 8:
      HardwareTest();
      return hardwareTestShown;
    case 7:
      SaveSettings();
      return true;
    case 6:
      return RanUnlessRefused(ReaderMode::kCommandTests, RunCommandTestMode);
    case 3:
      return RanUnlessRefused(ReaderMode::kPollModes, PollCurrentAddress);
    case 4:
      return RanUnlessRefused(ReaderMode::kPollModes, PollAllAddresses);
    case 2:
      return RanUnlessRefused(ReaderMode::kContinuousTests, ContinuousTests);
    case 5:
      return RanUnlessRefused(ReaderMode::kTerminalMode, TerminalMode);
    default:
      InterfaceSettingsScreen();
      return true;
  }
}

}  // namespace

void DrawMainMenu() {
  HideCursor();
  UseNormalColours();
  platform::ClearWindow();
  UseHighlightColours();
  platform::SetWindow(1, 1, 80, 3);
  platform::ClearWindow();
  platform::SetWindow(1, 1, 80, 25);
  SetHighlightBoxColours();
  DrawBox(1, 1, 80, 3, 4);
  menuItem = 1;
  UseHighlightColours();
  platform::WriteAt(2, 2, kTitle);
  UseHeadingColours();
  platform::WriteAt(33, 5, "MAIN MENU");
  UseNormalColours();
  for (int i = 0; i < kMenuItemCount; ++i) platform::WriteAt(4, 8 + i, kMenuItems[i]);
}

void MainMenu() {
  DrawMainMenu();
  for (;;) {
    menuRow = static_cast<uint8_t>(7 + menuItem);
    UseNormalColours();
    platform::WriteAt(33, menuRow, "<---");
    WaitKey();
    ClearRow(25);
    if (KeyFlags.enterPressed) {
      const bool drawAfresh = RunMenuItem();
      platform::CommandsEnded();
      if (drawAfresh) {
        DrawMainMenu();
        continue;
      }
    }
    if (KeyFlags.downPressed && ++menuItem == 10) menuItem = 1;
    if (KeyFlags.upPressed && --menuItem == 0) menuItem = 9;
    platform::WriteAt(33, menuRow, "    ");
  }
}
