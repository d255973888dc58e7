/*
 * Builds the capture's text lines from frames, port data and messages. Most "# " lines go through
 * HeaderLine, which escapes the value and adds the LF; lines with several fields are put together
 * by hand and call AppendHeaderValue for each text that comes from the caller. AppendFrameLine
 * joins the timestamp, delta, kind, address, hex bytes and readable text of one frame. Nothing is
 * stored here, so the caller has to work out the delta from the previous frame itself.
 */
#include "capture/line_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "capture/civil_time.h"
#include "capture/escaped_text.h"

namespace capture {

namespace {

// An LF inside `value` comes out as \x0A, so a value cannot begin a second line. `key` is written
// unescaped and must be a plain literal, as it is in the calls below.
std::string HeaderLine(std::string_view key, std::string_view value) {
  std::string line = "# ";
  line += key;
  line += ": ";
  AppendHeaderValue(line, value);
  line += '\n';
  return line;
}

}  // namespace

std::string_view KindName(const Frame& frame) {
  const bool tx = frame.direction == Direction::kTx;
  switch (frame.kind) {
    case FrameKind::kPoll:
      return "TX POLL";
    case FrameKind::kCmd:
      return "TX CMD";
    case FrameKind::kAck:
      return "TX ACK";
    case FrameKind::kText:
      return tx ? "TX TEXT" : "RX TEXT";
    case FrameKind::kData:
      return "RX DATA";
    case FrameKind::kEmpty:
      return "RX EMPTY";
    case FrameKind::kReply:
      return "RX REPLY";
    case FrameKind::kEcho:
      return "RX ECHO";
  }
  // Reached only by a kind outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind lacks its case.
  return tx ? "TX TEXT" : "RX TEXT";
}

void AppendDelta(std::string& out, Micros delta) {
  const bool negative = delta < 0;
  // Negating after the cast to unsigned is defined for the lowest int64_t too, where negating the
  // signed value would overflow.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(delta) : static_cast<uint64_t>(delta);
  char text[40];
  text[0] = negative ? '-' : '+';
  char* at = std::to_chars(text + 1, text + 24, magnitude / 1000000).ptr;
  *at++ = '.';
  uint64_t micros = magnitude % 1000000;
  // Digits are filled in from the right, which keeps the leading zeros: a remainder of 7546
  // becomes 007546.
  for (int i = 5; i >= 0; --i, micros /= 10) at[i] = static_cast<char>('0' + micros % 10);
  out.append(text, static_cast<size_t>(at + 6 - text));
}

void AppendFrameLine(std::string& out, const Frame& frame, Micros delta) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  AppendTimestamp(out, frame.time);
  out += ' ';
  AppendDelta(out, delta);
  out += ' ';
  out += KindName(frame);
  // The field has exactly three digits, so 7 is written " a=007". kNoAddress is -1 and leaves the
  // field out.
  if (frame.address >= 0 && frame.address <= 999) {
    const char address[] = {' ',
                            'a',
                            '=',
                            static_cast<char>('0' + frame.address / 100),
                            static_cast<char>('0' + frame.address / 10 % 10),
                            static_cast<char>('0' + frame.address % 10)};
    out.append(address, sizeof address);
  }
  for (char c : frame.bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    out += ' ';
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  out += " |";
  AppendTextField(out, frame.bytes);
  out += "|\n";
}

void AppendLineSettings(std::string& out, const LineSettings& s) {
  // The longest text is 18 characters, with ten digits of baud and three for each uint8_t, so it
  // fits with its terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%u %u%c%u", s.baud, unsigned{s.dataBits}, s.parity,
                unsigned{s.stopBits});
  out += text;
}

std::string VersionLine(std::string_view version) { return HeaderLine("quillmar", version); }

std::string StartedLine(Micros localTime, int32_t utcOffsetSeconds) {
  std::string value;
  AppendTimestamp(value, localTime);
  value += ' ';
  AppendUtcOffset(value, utcOffsetSeconds);
  return HeaderLine("started", value);
}

std::string OpenLine(const PortOpening& port, std::string_view mode) {
  // Any `com` other than 2 is named COM1.
  std::string line = port.com == 2 ? "# open: COM2 " : "# open: COM1 ";
  AppendHeaderValue(line, port.path);
  line += " -> ";
  AppendHeaderValue(line, port.device);
  line += ' ';
  AppendLineSettings(line, port.asked);
  line += ' ';
  AppendHeaderValue(line, mode);
  // The second group of settings appears only when some field differs, for example 8N2 applied
  // where 8N1 was asked.
  if (!(port.applied == port.asked)) {
    line += " (applied ";
    AppendLineSettings(line, port.applied);
    line += ')';
  }
  if (!port.note.empty()) {
    line += ' ';
    AppendHeaderValue(line, port.note);
  }
  line += '\n';
  return line;
}

std::string Rs485Line(std::string_view text) { return HeaderLine("rs485", text); }
std::string WarningLine(std::string_view text) { return HeaderLine("warning", text); }
std::string RoundTripText(int microseconds) {
  // Adding 50 before the division rounds to the nearest tenth: 149 us gives 0.1 ms and 150 us
  // gives 0.2 ms. A negative time counts as 0.
  const int tenths = (std::max(microseconds, 0) + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " ms";
}
std::string NetworkLine(int roundTripUs) {
  return HeaderLine("network", "round trip " + RoundTripText(roundTripUs));
}
std::string LatencyLine(int milliseconds) {
  return HeaderLine("latency", std::to_string(milliseconds) + " ms");
}
std::string DeviceGoneLine() { return "# device gone\n"; }
std::string OpenFailedLine(int com, std::string_view path, std::string_view mode,
                           std::string_view cause) {
  // Put together by hand because the cause follows several fields; each of them is escaped
  // separately, so the separators stay as written.
  std::string line = com == 2 ? "# open failed: COM2 " : "# open failed: COM1 ";
  AppendHeaderValue(line, path);
  line += ' ';
  AppendHeaderValue(line, mode);
  line += ": ";
  AppendHeaderValue(line, cause);
  line += '\n';
  return line;
}

std::string DeviceBackLine(std::string_view path, std::string_view device) {
  std::string line = "# device back: ";
  AppendHeaderValue(line, path);
  line += " -> ";
  AppendHeaderValue(line, device);
  line += '\n';
  return line;
}
std::string EchoLine(bool removing) { return removing ? "# echo: on\n" : "# echo: off\n"; }
std::string CollisionLine() { return "# collision\n"; }
std::string StoppedLine(std::string_view reason) { return HeaderLine("stopped", reason); }
std::string PcapngStoppedLine(std::string_view reason) {
  return HeaderLine("pcapng stopped", reason);
}

}  // namespace capture
