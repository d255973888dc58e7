#include "capture/line_format.h"

#include <cstdio>

#include "capture/civil_time.h"
#include "capture/cp437.h"

namespace capture {

namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kCaretOffset = 0x40;  // ^@ for 0, ^M for 13, ^_ for 31; ^? for 127

// Length of the well-formed UTF-8 character at the start of `s`, 0 if there is none.
size_t Utf8Length(std::string_view s) {
  const auto at = [&s](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = at(0);
  size_t n = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  return n;
}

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
  return tx ? "TX TEXT" : "RX TEXT";
}

void AppendDelta(std::string& out, Micros delta) {
  const bool negative = delta < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(delta) : static_cast<uint64_t>(delta);
  char text[40];
  std::snprintf(text, sizeof text, "%c%llu.%06llu", negative ? '-' : '+',
                static_cast<unsigned long long>(magnitude / 1000000),
                static_cast<unsigned long long>(magnitude % 1000000));
  out += text;
}

void AppendTextField(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < kFirstPrintable || b == kDelete) {
      out += '^';
      out += static_cast<char>(b ^ kCaretOffset);
    } else if (b >= kAddressBit) {
      AppendUtf8(out, Cp437ToUnicode(b));
    } else {
      out += c;
    }
  }
}

void AppendFrameLine(std::string& out, const Frame& frame, Micros delta) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  AppendTimestamp(out, frame.time);
  out += ' ';
  AppendDelta(out, delta);
  out += ' ';
  out += KindName(frame);
  if (frame.address != kNoAddress) {
    char address[16];
    std::snprintf(address, sizeof address, " a=%03d", frame.address);
    out += address;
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

void AppendHeaderValue(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t i = 0;
  while (i < value.size()) {
    const uint8_t b = static_cast<uint8_t>(value[i]);
    if (b == '\\') {
      out += "\\\\";
      ++i;
    } else if (b >= kFirstPrintable && b < kDelete) {
      out += value[i++];
    } else if (const size_t n = b >= kAddressBit ? Utf8Length(value.substr(i)) : 0; n > 0) {
      out += value.substr(i, n);
      i += n;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
      ++i;
    }
  }
}

void AppendLineSettings(std::string& out, const LineSettings& s) {
  char text[32];
  std::snprintf(text, sizeof text, "%u %u%c%u", s.baud, unsigned{s.dataBits}, s.parity,
                unsigned{s.stopBits});
  out += text;
}

std::string VersionLine(std::string_view version) { return HeaderLine("quillmar", version); }

std::string StartedLine(Micros localTime, int32_t utcOffsetSeconds) {
  std::string value;
  AppendTimestamp(value, localTime);
  const int32_t minutes = (utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds) / 60;
  char offset[16];
  std::snprintf(offset, sizeof offset, " %c%02d:%02d", utcOffsetSeconds < 0 ? '-' : '+',
                static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  value += offset;
  return HeaderLine("started", value);
}

std::string OpenLine(const PortOpening& port, std::string_view mode) {
  std::string line = port.com == 2 ? "# open: COM2 " : "# open: COM1 ";
  AppendHeaderValue(line, port.path);
  line += " -> ";
  AppendHeaderValue(line, port.device);
  line += ' ';
  AppendLineSettings(line, port.asked);
  line += ' ';
  AppendHeaderValue(line, mode);
  if (!(port.applied == port.asked)) {
    line += " (applied ";
    AppendLineSettings(line, port.applied);
    line += ')';
  }
  line += '\n';
  return line;
}

std::string Rs485Line(std::string_view text) { return HeaderLine("rs485", text); }
std::string WarningLine(std::string_view text) { return HeaderLine("warning", text); }
std::string LatencyLine(int milliseconds) {
  return HeaderLine("latency", std::to_string(milliseconds) + " ms");
}
std::string DeviceGoneLine() { return "# device gone\n"; }
std::string OpenFailedLine(int com, std::string_view path, std::string_view mode,
                           std::string_view cause) {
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
std::string StoppedLine(std::string_view reason) { return HeaderLine("stopped", reason); }

}  // namespace capture
