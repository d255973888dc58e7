#include "shell/settings_screen.h"

int16_t settingsField = 1;

void InterfaceSettingsScreen() {}
void CycleBaud() {}
void CycleDataBits() {}
void CycleStopBits() {}
void CycleParity() {}
