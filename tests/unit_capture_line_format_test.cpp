// The capture's text: the calendar arithmetic of its times, the deltas, the text field of every
// byte value, whole frame lines and the "# " lines.
#include <gtest/gtest.h>

#include <string>

#include "capture/civil_time.h"
#include "capture/cp437.h"
#include "capture/escaped_text.h"
#include "capture/line_format.h"

namespace {

using namespace std::string_view_literals;
using capture::Micros;

// A day in microseconds. The LL matters: 86,400,000,000 does not fit a 32-bit int.
constexpr Micros kDay = 86400LL * 1000000;

std::string Timestamp(Micros t) {
  std::string s;
  capture::AppendTimestamp(s, t);
  return s;
}

// Times are microseconds since 1970 and may be negative. -1 must give the last microsecond of
// 1969, so the division into days has to round down; rounding towards zero would put it on day 0
// with a negative time of day.
TEST(CaptureLineFormat, CivilDatesAcrossLeapYearsAndYearEnds) {
  struct Case {
    Micros time;
    const char* text;
  };
  // Several cases come in pairs around an edge. 4107456000 and 4107542400 are 86400 seconds apart,
  // so 28 February 2100 is followed at once by 1 March.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000000"},
      {-1, "1969-12-31T23:59:59.999999"},
      {951782400LL * 1000000, "2000-02-29T00:00:00.000000"},  // 400-year leap day
      {951868800LL * 1000000 - 1, "2000-02-29T23:59:59.999999"},
      {-2203891200LL * 1000000, "1900-03-01T00:00:00.000000"},  // 1900 had no 29 February
      {1709164800LL * 1000000, "2024-02-29T00:00:00.000000"},
      {1709251200LL * 1000000, "2024-03-01T00:00:00.000000"},
      {1735603200LL * 1000000, "2024-12-31T00:00:00.000000"},  // day 366
      {1798761600LL * 1000000 - 1, "2026-12-31T23:59:59.999999"},
      {1798761600LL * 1000000, "2027-01-01T00:00:00.000000"},
      {1798107302LL * 1000000 + 123456, "2026-12-24T10:15:02.123456"},
      {4107542400LL * 1000000, "2100-03-01T00:00:00.000000"},  // 2100 has no 29 February
      {4107456000LL * 1000000, "2100-02-28T00:00:00.000000"},
  };
  // The time is printed on a failure, to tell which case it was.
  for (const Case& c : cases) EXPECT_EQ(Timestamp(c.time), c.text) << c.time;
}

// 146097 days are 400 × 365 + 97 leap days, one whole cycle of the calendar. Each day is checked
// against the one before, starting from 31 December 1969, so the chain needs no second calendar to
// compare with.
TEST(CaptureLineFormat, EveryDayOfFourHundredYearsFollowsTheDayBefore) {
  capture::CivilTime previous = capture::CivilFromMicros(-kDay);
  for (int64_t day = 0; day < 146097; ++day) {
    // Noon, so that an error of some hours shows in the hour check below and does not hide behind
    // a right date.
    const capture::CivilTime t = capture::CivilFromMicros(day * kDay + kDay / 2);
    const bool nextDay =
        t.day == previous.day + 1 && t.month == previous.month && t.year == previous.year;
    const bool nextMonth =
        t.day == 1 && (t.month == previous.month + 1 ||
                       (t.month == 1 && previous.month == 12 && t.year == previous.year + 1));
    // ASSERT ends the run at the first bad day, since the later ones would be compared with a
    // wrong predecessor.
    ASSERT_TRUE(nextDay || nextMonth) << "day " << day;
    if (nextMonth) {
      const bool leap =
          (previous.year % 4 == 0 && previous.year % 100 != 0) || previous.year % 400 == 0;
      const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      // Checked as the month turns, when `previous` is the last day of the old month: a month that
      // ran too long or too short fails here, which the day-by-day step alone would let pass.
      ASSERT_EQ(previous.day, lengths[previous.month - 1])
          << previous.year << "-" << previous.month;
    }
    ASSERT_EQ(t.hour, 12);
    previous = t;
  }
}

// The sign is always written, and it must come from the delta itself: -250 has 0 whole seconds,
// which carry no sign. Seconds are not split into minutes or hours, so an hour and a microsecond
// is +3600.000001.
TEST(CaptureLineFormat, Deltas) {
  struct Case {
    Micros delta;
    const char* text;
  };
  const Case cases[] = {
      {0, "+0.000000"},      {7546, "+0.007546"},     {1, "+0.000001"},
      {999999, "+0.999999"}, {1000000, "+1.000000"},  {3600000001LL, "+3600.000001"},
      {-250, "-0.000250"},   {-1500000, "-1.500000"},
  };
  for (const Case& c : cases) {
    std::string s;
    capture::AppendDelta(s, c.delta);
    EXPECT_EQ(s, c.text);
  }
}

// Reads a text field back into bytes: carets, ASCII, and code page 437 glyphs in UTF-8.
std::string ReadTextField(const std::string& field) {
  std::string bytes;
  // No step in the loop header: each branch moves on by the length of what it read.
  for (size_t i = 0; i < field.size();) {
    const uint8_t b = static_cast<uint8_t>(field[i]);
    if (b == '^' && i + 1 < field.size()) {
      // Flipping bit 6 undoes the caret form: 'A' (0x41) gives 1 and '?' (0x3F) gives 127. A '^'
      // at the very end has no partner and is read as itself.
      bytes += static_cast<char>(field[i + 1] ^ 0x40);
      i += 2;
    } else if (b < 0x80) {
      bytes += field[i++];
    } else {
      // The lead byte tells the length n, and 0x7F >> n keeps its payload bits: 0x1F, 0x0F or
      // 0x07. E2 96 A0 gives 2, then 0x96, then 0x25A0. The field must hold whole characters, for
      // the bytes after the lead are read unchecked.
      const int n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      char32_t ch = b & (0x7F >> n);
      for (int k = 1; k < n; ++k) ch = (ch << 6) | (static_cast<uint8_t>(field[i + k]) & 0x3F);
      i += n;
      const auto back = capture::Cp437FromUnicode(ch);
      // A character outside the code page becomes '?', so that the comparison with the original
      // bytes shows it.
      bytes += back ? static_cast<char>(*back) : '?';
    }
  }
  return bytes;
}

TEST(CaptureLineFormat, EveryByteValueInTheTextField) {
  std::string all;
  // Each byte sits at the index of its own value, so the neighbours looked for below are known.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string field;
  capture::AppendTextField(field, all);
  // No byte of the field is a control, so a reader's terminal shows it as it is.
  for (char c : field) EXPECT_FALSE(static_cast<uint8_t>(c) < 0x20 || c == 0x7F);
  // Carets for 0-31 and 127 (^@ for 0, ^? for 127); the rest read back to their bytes.
  EXPECT_EQ(field.substr(0, 8), "^@^A^B^C");
  // The edge between 31, the last control with a caret, and the space.
  EXPECT_NE(field.find("^_ !\"#"), std::string::npos);
  // The edge at 127: ^? stands between '~' and the first two glyphs of the upper half.
  EXPECT_NE(field.find("|}~^?\u00C7\u00FC"), std::string::npos);
  // Bytes 254 and 255, three and two bytes long in UTF-8.
  EXPECT_EQ(field.substr(field.size() - 5), "\u25A0\u00A0");
  // A '^' shows as itself, as on the screen (the hex bytes tell "^A" from 5E 41); every
  // other byte reads back.
  EXPECT_NE(field.find("]^_`"), std::string::npos);
  std::string noCaret = all, noCaretField;
  // Index 0x5E is the '^' itself. Left in, it would pair with the '_' after it and read back as
  // byte 31.
  noCaret.erase(0x5E, 1);
  capture::AppendTextField(noCaretField, noCaret);
  EXPECT_EQ(ReadTextField(noCaretField), noCaret);
  // One glyph per byte from 128: 128 multi-byte characters after the ASCII part.
  size_t glyphs = 0;
  // Counts lead bytes, whose top two bits are both set; continuation bytes start with 10 and ASCII
  // with 0.
  for (char c : field) glyphs += (static_cast<uint8_t>(c) & 0xC0) == 0xC0 ? 1 : 0;
  EXPECT_EQ(glyphs, 128u);
}

TEST(CaptureLineFormat, FrameLines) {
  // The frame's fields, flat: a table of plain values (no string to build or destroy).
  struct Case {
    capture::Direction direction;
    capture::FrameKind kind;
    int16_t address;
    Micros time;
    // A view, so that the EMPTY case can hold a 00: its sv suffix keeps the length, where a plain
    // literal would end at the 00.
    std::string_view bytes;
    Micros delta;
    std::string_view line;
  };
  const Micros t = 1798107302LL * 1000000 + 123456;
  using capture::Direction;
  using capture::FrameKind;
  const Case cases[] = {
      {Direction::kTx, FrameKind::kPoll, 1, t, "\x81\x02?\x03", 7546,
       "2026-12-24T10:15:02.123456 +0.007546 TX POLL a=001 81 02 3F 03 |\u00FC^B?^C|\n"},
      {Direction::kTx, FrameKind::kAck, capture::kNoAddress, t, "\x06", 0,
       "2026-12-24T10:15:02.123456 +0.000000 TX ACK 06 |^F|\n"},
      {Direction::kRx, FrameKind::kData, 127, t + 999,
       "\xFF\x02"
       "12|4 \x03",
       999,
       "2026-12-24T10:15:02.124455 +0.000999 RX DATA a=127 FF 02 31 32 7C 34 20 03 "
       "|\u00A0^B12|4 ^C|\n"},
      {Direction::kRx, FrameKind::kText, capture::kNoAddress, t, " | ", 1,
       "2026-12-24T10:15:02.123456 +0.000001 RX TEXT 20 7C 20 | | |\n"},
      {Direction::kRx, FrameKind::kEmpty, 200, t, "\x48\x02\x00\x03"sv, 0,
       "2026-12-24T10:15:02.123456 +0.000000 RX EMPTY a=200 48 02 00 03 |H^B^@^C|\n"},
      {Direction::kRx, FrameKind::kEcho, 5, t, "\x85", 0,
       "2026-12-24T10:15:02.123456 +0.000000 RX ECHO a=005 85 |\u00E0|\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    const capture::Frame frame{c.direction, c.kind, c.address, c.time, std::string(c.bytes)};
    capture::AppendFrameLine(line, frame, c.delta);
    EXPECT_EQ(line, c.line);
    // The text field runs from the first " |" to the line's last "|", whatever it holds.
    const size_t open = line.find(" |") + 2, close = line.rfind('|');
    // The round trip is exact because no case holds a '^' byte.
    EXPECT_EQ(ReadTextField(line.substr(open, close - open)), c.bytes);
  }
}

// One PortOpening is changed step by step, so a field not set again keeps its value from the line
// before.
TEST(CaptureLineFormat, HeaderLines) {
  capture::PortOpening port;
  port.com = 1;
  port.path = "/dev/serial/by-id/usb-x";
  port.device = "/dev/ttyUSB0";
  port.asked = {9600, 7, 'E', 1};
  // Equal settings print once; when the applied ones differ, as in the next opening, they follow
  // in brackets.
  port.applied = port.asked;
  EXPECT_EQ(capture::OpenLine(port, "Poll Mode - All Addresses"),
            "# open: COM1 /dev/serial/by-id/usb-x -> /dev/ttyUSB0 9600 7E1 Poll Mode - All "
            "Addresses\n");
  port.com = 2;
  // A line feed, a backslash, a valid two-byte character and a stray byte: the first and last are
  // escaped as hex, the backslash is doubled so that it can't be taken for an escape, and the
  // character stays. A raw line feed would split the header line.
  port.path = "link\nname\\\xC3\xA9\xFF";
  port.device = "/dev/pts/3";
  port.applied = {9600, 8, 'N', 2};
  EXPECT_EQ(capture::OpenLine(port, "Terminal Mode"),
            "# open: COM2 link\\x0Aname\\\\\xC3\xA9\\xFF -> /dev/pts/3 9600 7E1 Terminal Mode "
            "(applied 9600 8N2)\n");
  // Behind a device server: the URL, the address and what the server acknowledged.
  port.com = 1;
  port.path = "rfc2217://[::1]:2217";
  port.device = "[::1]:2217";
  port.applied = port.asked;
  port.note = "(acknowledged ? 7E1)";
  EXPECT_EQ(capture::OpenLine(port, "Terminal Mode"),
            "# open: COM1 rfc2217://[::1]:2217 -> [::1]:2217 9600 7E1 Terminal Mode "
            "(acknowledged ? 7E1)\n");
  EXPECT_EQ(capture::NetworkLine(0), "# network: round trip 0.0 ms\n");
  EXPECT_EQ(capture::NetworkLine(49), "# network: round trip 0.0 ms\n");
  // Microseconds shown in tenths of a millisecond: 1950 is 19.5 tenths and goes up to 2.0, while
  // 12345 is 123.45 tenths and goes down to 12.3.
  EXPECT_EQ(capture::NetworkLine(1950), "# network: round trip 2.0 ms\n");
  EXPECT_EQ(capture::NetworkLine(12345), "# network: round trip 12.3 ms\n");
  const Micros t = 1798107302LL * 1000000 + 123456;
  EXPECT_EQ(capture::StartedLine(t, 3600), "# started: 2026-12-24T10:15:02.123456 +01:00\n");
  // The offset is only shown, not added: the same time is printed for all three. -12600 seconds
  // are 3 hours 30 minutes, with one sign for both parts.
  EXPECT_EQ(capture::StartedLine(t, -12600), "# started: 2026-12-24T10:15:02.123456 -03:30\n");
  EXPECT_EQ(capture::StartedLine(t, 0), "# started: 2026-12-24T10:15:02.123456 +00:00\n");
  EXPECT_EQ(capture::VersionLine("1.0.0"), "# quillmar: 1.0.0\n");
  EXPECT_EQ(capture::Rs485Line("adapter"), "# rs485: adapter\n");
  EXPECT_EQ(capture::WarningLine("reply time-out 10 ms\r"),
            "# warning: reply time-out 10 ms\\x0D\n");
  EXPECT_EQ(capture::DeviceGoneLine(), "# device gone\n");
  EXPECT_EQ(capture::DeviceBackLine("reader\x1B", "/dev/pts/4"),
            "# device back: reader\\x1B -> /dev/pts/4\n");
  EXPECT_EQ(capture::OpenFailedLine(1, "/dev/ttyUSB0", "Poll Mode - Current Address",
                                    "in use by process 12 (pico\ncom)"),
            "# open failed: COM1 /dev/ttyUSB0 Poll Mode - Current Address: in use by process 12 "
            "(pico\\x0Acom)\n");
  EXPECT_EQ(capture::StoppedLine("No space left on device"),
            "# stopped: No space left on device\n");
}

// A sequence that is not well formed is escaped byte by byte, not dropped or replaced, so the
// value can still be told. The right bit patterns are not enough: ED A0 80 decodes to the
// surrogate U+D800 and F4 90 80 80 to U+110000, and both are refused for their value.
TEST(CaptureLineFormat, HeaderValuesKeepOnlyWellFormedUtf8) {
  struct Case {
    std::string value;
    std::string text;
  };
  const Case cases[] = {
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},              // a whole three-byte character
      {"\xE2\x82", "\\xE2\\x82"},                    // cut short
      {"\xC0\xAF", "\\xC0\\xAF"},                    // over-long
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // four bytes
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"a\x7F"
       "b",
       "a\\x7Fb"},
  };
  for (const Case& c : cases) {
    std::string s;
    capture::AppendHeaderValue(s, c.value);
    EXPECT_EQ(s, c.text);
  }
}

}  // namespace
