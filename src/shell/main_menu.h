// The main menu: the title bar, the nine items and the pointer; the only loop at the top.
#pragma once

#include <cstdint>

// The item the pointer marks, 1 to 9.
extern uint8_t menuItem;
// The pointer on item 1, as at program start.
void ResetMainMenuState();

// Clears the screen and draws the title bar, the heading and the items; pointer on item 1.
void DrawMainMenu();
// Draws the menu and runs its loop; the program ends from inside it.
[[noreturn]] void MainMenu();
