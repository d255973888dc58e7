// The main menu: the title bar, the nine items and the pointer; the only loop at the top.
#pragma once

#include <cstdint>

extern uint8_t menuItem;
extern uint8_t menuRow;

// Clears the screen and draws the title bar, the heading and the items; pointer on item 1.
void DrawMainMenu();
// Draws the menu and runs its loop; the program ends from inside it.
[[noreturn]] void MainMenu();
