// Command frames: a command text becomes the bytes on the line in the plain form (text, CR) or
// the addressed form (0x80 + address, STX, text, ETX), and in the addressed form the reader's
// one reply byte is awaited.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/short_string.h"

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kCr = 0x0D;

extern ShortString CommandFrame;
// Reply variables, filled by WaitByte.
extern int32_t replyTimeout;
extern uint8_t lastReceivedByte;
extern int16_t replyTimedOut;
// CommandFrame empty and the reply variables 0, as at program start.
void ResetCommandFrameState();

void FrameCommand(std::string_view commandText);
void SendCommand();
// Control characters (below 32) in caret notation; at most 255 characters.
ShortString MakePrintable(std::string_view text);
