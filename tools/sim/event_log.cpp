/*
 * Renders raw line bytes as readable text and hands time-stamped lines to a sink. At puts the
 * timestamp before the text, and FileSink makes a sink that borrows an open file, which must
 * outlive it.
 */
#include "event_log.h"

namespace qmsim {

std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // As a signed char, a byte from 0x80 up would be negative and pass for a control character.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20) {
      out += '^';
      // CR is 0x0D, and 0x4D is 'M', giving ^M.
      out += static_cast<char>(b + 0x40);
    } else if (b == 0x7F) {
      out += "^?";
    } else if (b >= 0x80) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Quoted(std::string_view bytes) {
  std::string quoted = "\"";
  quoted += Printable(bytes);
  quoted += '"';
  return quoted;
}

std::string QuotedHead(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return Quoted(bytes);
  // The limit counts raw bytes, so the rendered text can be longer.
  return Quoted(bytes.substr(0, limit)) + " and " + std::to_string(bytes.size() - limit) + " more";
}

std::string Timestamp(Micros t) {
  if (t < 0) t = 0;
  const Micros ms = t / kMicrosPerMs;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text;
}

void EventLog::At(Micros t, std::string_view text) const {
  if (!sink_) return;
  std::string line = Timestamp(t);
  line += ' ';
  line += text;
  sink_(line);
}

EventLog::Sink FileSink(std::FILE* file) {
  return [file](const std::string& line) {
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fflush(file);
  };
}

}  // namespace qmsim
