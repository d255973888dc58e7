// Command Test Mode: four pages that send one reader command per function key. Page 1 sends
// the LED, speaker and relay commands; pages 2 to 4 are the programming commands.
#pragma once

void RunCommandTestMode();

// Page 1, "SERIAL COMMAND TESTS": draws it and runs its key loop; returns the next page.
int SerialCommandPage();
