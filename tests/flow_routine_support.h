// Shared by the flows of the test screens that frame their work area (hardware test,
// continuous tests, poll modes): the expected screen built row by row, and the bytes the
// simulated reader saw cut into command frames with the virtual time each one left.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/text_screen.h"
#include "platform/test/sim_uart.h"

namespace flow {

inline std::string Framed(char left, char fill, char right) {
  return std::string(1, left) + std::string(78, fill) + std::string(1, right);
}

// Rows 4 to 25 of a framed test screen: blanks, the frame from row 6 to row 24 and the
// separator on row 8. Texts are put in at full-screen positions.
class WorkScreen {
 public:
  WorkScreen() {
    for (int row = 4; row <= 25; ++row) rows_[row] = std::string(80, ' ');
    rows_[6] = Framed('\xDA', '\xC4', '\xBF');
    for (int row = 7; row <= 23; ++row) rows_[row] = Framed('\xB3', ' ', '\xB3');
    rows_[8] = Framed('\xC3', '\xC4', '\xB4');
    rows_[24] = Framed('\xC0', '\xC4', '\xD9');
  }
  WorkScreen& Put(int column, int row, std::string_view text) {
    rows_[row].replace(column - 1, text.size(), text);
    return *this;
  }
  const std::string& RowAt(int row) const { return rows_[row]; }

  // Every cell of rows 4 to 25.
  void ExpectOnScreen() const {
    for (int row = 4; row <= 25; ++row)
      EXPECT_EQ(std::string(platform::RowText(row)), rows_[row]) << "row " << row;
  }

 private:
  std::array<std::string, 26> rows_;
};

// Every cell of rows from..to has the attribute, except those the caller checks otherwise.
inline void ExpectAttributes(int fromRow, int toRow, uint8_t attr) {
  for (int row = fromRow; row <= toRow; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(platform::CellAt(column, row).attr, attr) << "column " << column << " row " << row;
}

struct SentFrame {
  uint64_t timeMs;
  std::string bytes;
  bool operator==(const SentFrame&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SentFrame& frame) {
  out << frame.timeMs << ":";
  for (unsigned char c : frame.bytes) {
    if (c >= 32 && c < 127)
      out << c;
    else
      out << "<" << static_cast<int>(c) << ">";
  }
  return out;
}

// The sent bytes cut after every `end` byte (CR for the plain form, ETX for the addressed
// form); each frame carries the time its first byte left.
inline std::vector<SentFrame> SentFrames(const platform::SimUart& sim, char end) {
  std::vector<SentFrame> frames;
  bool open = false;
  for (const platform::SimUart::SentByte& sent : sim.SentBytes()) {
    if (!open) frames.push_back({sent.timeMs, ""});
    frames.back().bytes.push_back(static_cast<char>(sent.byte));
    open = static_cast<char>(sent.byte) != end;
  }
  return frames;
}

inline std::string Plain(std::string_view command) { return std::string(command) + "\r"; }
inline std::string Addressed(uint8_t address, std::string_view command) {
  return std::string(1, static_cast<char>(0x80 + address)) + "\x02" + std::string(command) + "\x03";
}

}  // namespace flow
