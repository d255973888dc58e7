// The bytes of the line as the console takes them (WaitByte), for the host tests of the serial
// port over a pseudo-terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/uart.h"
#include "support/pty_far_end.h"

namespace pty_test {

// Takes `count` bytes with WaitByte, each within the bound; stops at the first time-out.
inline std::string ReceiveBytes(size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    uint8_t byte = 0;
    int16_t timedOut = 0;
    WaitByte(static_cast<int32_t>(kBound / std::chrono::milliseconds(1)), byte, timedOut);
    if (timedOut) break;
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

}  // namespace pty_test
