// The line parameter byte of the serial BIOS line set-up (PortIoDevice::SerialLineInit): what
// the UART driver builds from the port settings and what the port io sets the line up from.
#pragma once

#include <cstdint>

#include "capture/line_settings.h"

constexpr uint8_t kLineBaudMask = 0xE0;      // bits 7-5: baud code, 110 150 300 ... 9600
constexpr int kLineBaudShift = 5;            // the baud code's lowest bit
constexpr uint8_t kLineBaud9600 = 0xE0;      // bits 7-5 = 111
constexpr uint8_t kLineParityMask = 0x18;    // bits 4-3: 00 or 10 none
constexpr uint8_t kLineOddParity = 0x08;     // bits 4-3 = 01
constexpr uint8_t kLineEvenParity = 0x18;    // bits 4-3 = 11
constexpr uint8_t kLineTwoStopBits = 0x04;   // bit 2: two stop bits, else one
constexpr uint8_t kLineDataBitsMask = 0x03;  // bits 1-0: data bits minus 5

// The baud rates with their codes (bits 7-5), in the serial BIOS's order: the driver looks a
// rate's code up in it, the port io a code's rate.
struct BaudCode {
  uint16_t baud;
  uint8_t code;
};
constexpr int kBaudTableSize = 8;
constexpr BaudCode BaudTable[kBaudTableSize] = {
    {110, 0x00},  {150, 0x20},  {300, 0x40},  {600, 0x60},
    {1200, 0x80}, {2400, 0xA0}, {4800, 0xC0}, {9600, kLineBaud9600},
};

// What a line parameter byte asks for.
constexpr capture::LineSettings AskedLineSettings(uint8_t parameters) {
  capture::LineSettings s;
  s.baud = BaudTable[parameters >> kLineBaudShift].baud;
  s.dataBits = static_cast<uint8_t>(5 + (parameters & kLineDataBitsMask));
  const uint8_t parity = parameters & kLineParityMask;
  s.parity = parity == kLineOddParity ? 'O' : parity == kLineEvenParity ? 'E' : 'N';
  s.stopBits = (parameters & kLineTwoStopBits) ? 2 : 1;
  return s;
}
