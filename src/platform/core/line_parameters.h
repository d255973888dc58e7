// The line parameter byte of the serial BIOS line set-up (PortIoDevice::SerialLineInit): what
// the UART driver builds from the port settings and what the port io sets the line up from.
#pragma once

#include <cstdint>

constexpr uint8_t kLineBaudMask = 0xE0;      // bits 7-5: baud code, 110 150 300 ... 9600
constexpr int kLineBaudShift = 5;            // the baud code's lowest bit
constexpr uint8_t kLineBaud9600 = 0xE0;      // bits 7-5 = 111
constexpr uint8_t kLineParityMask = 0x18;    // bits 4-3: 00 or 10 none
constexpr uint8_t kLineOddParity = 0x08;     // bits 4-3 = 01
constexpr uint8_t kLineEvenParity = 0x18;    // bits 4-3 = 11
constexpr uint8_t kLineTwoStopBits = 0x04;   // bit 2: two stop bits, else one
constexpr uint8_t kLineDataBitsMask = 0x03;  // bits 1-0: data bits minus 5
