// Start-up and the exit procedure that gives the operator's screen back.
#pragma once

#include <cstdint>

void RestoreScreenOnExit();
// The saved attribute and exit procedure as at program start.
void ResetStartupState();
// The whole program: start-up in order, then the main menu until "Exit Program".
[[noreturn]] void RunConsole();
