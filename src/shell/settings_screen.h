// The interface settings screen, "CURRENT INTERFACE SETTINGS".
#pragma once

#include <cstdint>

void InterfaceSettingsScreen();
// The field that has the cursor back on field 1, as at program start.
void ResetSettingsScreenState();
void CycleBaud();
void CycleDataBits();
void CycleStopBits();
void CycleParity();
