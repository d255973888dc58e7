// The one record of interface settings, its option tables and the run state that goes with it.
#pragma once

#include <cstdint>

#include "settings/short_string.h"

// Option tables, indexed from 1 (entry 0 is unused).
constexpr int kBaudRateCount = 4;
constexpr int kParityCount = 3;
constexpr int kDataBitsCount = 2;
constexpr int kStopBitsCount = 2;
constexpr int kPollRangeCount = 10;

extern const uint16_t BaudRates[kBaudRateCount + 1];
extern const char ParityLetters[kParityCount + 1];
extern const char* const ParityNames[kParityCount + 1];
extern const uint16_t DataBitsValues[kDataBitsCount + 1];
extern const uint16_t StopBitsValues[kStopBitsCount + 1];
extern const char* const PollRangeNames[kPollRangeCount + 1];

struct TInterfaceSettings {
  int16_t baudIndex;
  int16_t parityIndex;
  int16_t dataBitsIndex;
  int16_t stopBitsIndex;
  int16_t commPort;
  int32_t unitAddress;
  ShortString protocol;  // "Yes" or "No "
  int32_t pollingDelay;
  int32_t pollTimeout;
  int32_t machineSpeed;
  bool colourScreen;
  uint8_t pollRange;
  bool displayAllPolls;
};

extern TInterfaceSettings InterfaceSettings;

// Companion display texts of the three numeric fields.
extern ShortString unitAddressText;
extern ShortString pollingDelayText;
extern ShortString pollTimeoutText;

// Run state, not saved.
extern bool interfaceSelected;
extern uint8_t currentAddress;
extern int32_t terminalAddress;

void SetDefaultSettings();
// value in decimal, right-aligned in `width` columns, leading blanks turned into zeros.
ShortString RebuildNumberText(int32_t value, int width);

// True when the protocol text is exactly "Yes" (addressed frames, reply wait).
bool ProtocolOn();
// True when the protocol text is exactly "No " (the poll modes refuse).
bool ProtocolOff();
