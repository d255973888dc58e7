// The interface settings screen, "CURRENT INTERFACE SETTINGS".
#pragma once

#include <cstdint>

extern int16_t settingsField;

void InterfaceSettingsScreen();
void CycleBaud();
void CycleDataBits();
void CycleStopBits();
void CycleParity();
