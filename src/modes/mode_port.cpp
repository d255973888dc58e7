#include "modes/mode_port.h"

#include "platform/core/text_screen.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"
#include "toolkit/keys.h"

bool OpenSettingsPort() {
  const TInterfaceSettings& s = InterfaceSettings;
  SaveComVectors();
  ResetRxRing();
  return OpenPort(s.commPort, BaudRates[s.baudIndex], ParityLetters[s.parityIndex],
                  static_cast<int16_t>(DataBitsValues[s.dataBitsIndex]),
                  static_cast<int16_t>(StopBitsValues[s.stopBitsIndex]));
}

void CloseSettingsPort() {
  ClosePort();
  RestoreComVectors();
}

void ReportPortFailure(int column, int row) {
  platform::WriteAt(column, row, "Comm port failure - hit any key");
  WaitKey();
}
