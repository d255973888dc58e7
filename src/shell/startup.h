// Start-up and the exit procedure that gives the operator's screen back.
#pragma once

#include <cstdint>

extern uint8_t savedTextAttribute;

void RestoreScreenOnExit();
// The whole program: start-up in order, then the main menu until "Exit Program".
[[noreturn]] void RunConsole();
