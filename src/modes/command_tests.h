// Command Test Mode: four pages that send one reader command per function key. Page 1 sends
// the LED, speaker and relay commands; the shared page machinery lives here too.
#pragma once

void RunCommandTestMode();
