// The line settings of an opened port, as asked and as the device applied them, and the time
// one character takes on such a line.
#pragma once

#include <cstdint>

#include "capture/frame.h"

namespace capture {

struct LineSettings {
  uint32_t baud = 9600;
  uint8_t dataBits = 8;
  char parity = 'N';  // 'N', 'E' or 'O'
  uint8_t stopBits = 1;

  bool operator==(const LineSettings&) const = default;
};

// A start bit, the data bits, the parity bit if any and the stop bits, at the baud rate.
inline Micros CharacterTime(const LineSettings& s) {
  const uint32_t bits = 1u + s.dataBits + (s.parity == 'N' ? 0u : 1u) + s.stopBits;
  const uint32_t baud = s.baud == 0 ? 9600 : s.baud;
  return static_cast<Micros>((bits * 1000000ull + baud - 1) / baud);
}

}  // namespace capture
