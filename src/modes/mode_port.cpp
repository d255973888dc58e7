/*
 * Takes the serial port for a mode with the values of InterfaceSettings and gives it back. The
 * vectors are saved before OpenPort and restored after ClosePort, so the two functions mirror each
 * other.
 */
#include "modes/mode_port.h"

#include <cstdint>

#include "platform/core/port_io.h"
#include "platform/core/text_screen.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"
#include "toolkit/keys.h"

bool OpenSettingsPort() {
  const TInterfaceSettings& s = InterfaceSettings;
  platform::LineUse use;
  use.portIndex = s.commPort == 2 ? 1 : 0;
  use.multidrop = ProtocolOn();
  // Multiplied in 64 bits so that a large product does not wrap; zero or less is announced as 0.
  const int64_t timeout = int64_t{s.pollTimeout} * s.machineSpeed;
  use.replyTimeoutMs = timeout > 0 ? static_cast<uint32_t>(timeout) : 0;
  platform::PortIo().AnnounceLineUse(use);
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
