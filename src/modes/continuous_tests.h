// The continuous tests: a sub-menu of LED, speaker and relay routines.
#pragma once

void ContinuousTests();
// The sub-menu's pointer as at program start.
void ResetContinuousTestsState();
