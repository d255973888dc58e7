// Puts every global of the console back to its state at program start, so that no test sees
// what an earlier one left behind: calls the reset that each module keeps beside its state.
#pragma once

void ResetConsoleState();
