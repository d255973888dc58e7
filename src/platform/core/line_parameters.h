// The line parameter byte of the serial BIOS line set-up (SerialLineInit): the driver builds
// it, the host turns it into the tty's line settings, the simulation records it.
#pragma once

#include <cstdint>

constexpr uint8_t kLineDataBitsMask = 0x03;  // bits 1-0: data bits minus 5
constexpr uint8_t kLineTwoStopBits = 0x04;   // bit 2: two stop bits
constexpr uint8_t kLineParityMask = 0x18;    // bits 4-3: the parity
constexpr uint8_t kLineOddParity = 0x08;     // bits 4-3 = 01
constexpr uint8_t kLineEvenParity = 0x18;    // bits 4-3 = 11
constexpr int kLineBaudShift = 5;            // bits 7-5: the baud rate code
constexpr uint8_t kLineBaud9600 = 0xE0;      // bits 7-5 = 111
