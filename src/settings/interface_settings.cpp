/*
 * Holds the current interface settings, the tables that turn an option index into a value or
 * label, and the addresses in use. SetDefaultSettings has to run before the settings are used,
 * because until then the indexes are 0, the unused table entry.
 */
#include "settings/interface_settings.h"

#include <cstdio>

// The configuration file stores the index, not the rate, so reordering a table would change the
// meaning of saved files.
const uint16_t BaudRates[kBaudRateCount + 1] = {0, 1200, 2400, 4800, 9600};
const char ParityLetters[kParityCount + 1] = {' ', 'E', 'O', 'N'};
const char* const ParityNames[kParityCount + 1] = {"", "Even    ", "Odd     ", "Disabled"};
const uint16_t DataBitsValues[kDataBitsCount + 1] = {0, 7, 8};
const uint16_t StopBitsValues[kStopBitsCount + 1] = {0, 1, 2};
const char* const PollRangeNames[kPollRangeCount + 1] = {"",
                                                         "000 thru 127",
                                                         "000 thru 031",
                                                         "000 thru 063",
                                                         "000 thru 095",
                                                         "032 thru 063",
                                                         "032 thru 095",
                                                         "032 thru 127",
                                                         "064 thru 095",
                                                         "064 thru 127",
                                                         "096 thru 127"};

TInterfaceSettings InterfaceSettings;
ShortString unitAddressText;
ShortString pollingDelayText;
ShortString pollTimeoutText;
bool interfaceSelected = false;
uint8_t currentAddress = 1;
int32_t terminalAddress = 1;

// Selects 9600 baud, no parity, 8 data bits and 1 stop bit. The numbers match the fallbacks in
// ApplyConfigLine, and the texts below must match the numbers.
void SetDefaultSettings() {
  InterfaceSettings.baudIndex = 4;
  InterfaceSettings.parityIndex = 3;
  InterfaceSettings.dataBitsIndex = 2;
  InterfaceSettings.stopBitsIndex = 1;
  InterfaceSettings.commPort = 1;
  InterfaceSettings.unitAddress = 1;
  InterfaceSettings.protocol.Assign("No ");
  InterfaceSettings.pollingDelay = 100;
  InterfaceSettings.pollTimeout = 100;
  InterfaceSettings.machineSpeed = 1;
  InterfaceSettings.colourScreen = false;
  InterfaceSettings.pollRange = 1;
  InterfaceSettings.displayAllPolls = true;
  unitAddressText = RebuildNumberText(1, 3);
  pollingDelayText = RebuildNumberText(100, 4);
  pollTimeoutText = RebuildNumberText(100, 4);
  interfaceSelected = false;
  currentAddress = 1;
  terminalAddress = 1;
}

// For 7 in width 3, "  7" becomes "007". The width must stay below 16, because n is the full
// length even when text is too small to hold it.
ShortString RebuildNumberText(int32_t value, int width) {
  char text[16];
  int n = std::snprintf(text, sizeof text, "%*d", width, static_cast<int>(value));
  ShortString result;
  for (int i = 0; i < n; ++i) result.Append(static_cast<uint8_t>(text[i] == ' ' ? '0' : text[i]));
  return result;
}

// Not opposites: a text that is neither "Yes" nor "No " with its blank makes both false.
bool ProtocolOn() { return InterfaceSettings.protocol == "Yes"; }
bool ProtocolOff() { return InterfaceSettings.protocol == "No "; }
