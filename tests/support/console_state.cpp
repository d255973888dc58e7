#include "support/console_state.h"

#include <cstring>

#include "modes/command_page.h"
#include "modes/hardware_pass.h"
#include "modes/poll_modes.h"
#include "modes/terminal_mode.h"
#include "serial/command_frame.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"
#include "shell/main_menu.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

namespace {

// The driver's and the frames' globals as at program start: port closed, ring empty.
void ResetSerialState() {
  std::memset(UartPort.rxBuffer, 0, sizeof UartPort.rxBuffer);
  UartPort.portOpen = false;
  UartPort.portNumber = 0;
  UartPort.portBase = 0;
  UartPort.portIrq = 0;
  UartPort.rxOverflow = false;
  UartPort.rxCount = 0;
  UartPort.rxHighWater = 0;
  UartPort.rxHead = 0;
  UartPort.rxTail = 0;
  savedVector0B = nullptr;
  savedVector0C = nullptr;
  CommandFrame.Clear();
  replyTimeout = 0;
  lastReceivedByte = 0;
  replyTimedOut = 0;
}

}  // namespace

void ResetConsoleState() {
  SetDefaultSettings();
  KeyCode = 0;
  std::memset(&KeyFlags, 0, sizeof KeyFlags);
  boxBackground = 0;
  boxForeground = 7;
  clearBackground = 0;
  menuItem = 1;
  menuRow = 8;
  hardwareTestShown = false;
  terminalColumn = 1;
  terminalRow = 9;
  ResetCommandPageState();
  PollCounters = {};
  replyBuffer.Clear();
  outputRow = 8;
  pollRangeLow = 0;
  pollRangeHigh = 127;
  ResetSerialState();
}
