// Puts every global of the console back to its state at program start, so that no test sees
// what an earlier one left behind. Each module's globals are listed in console_state.cpp.
#pragma once

void ResetConsoleState();
