// The simulator's event log: one line per event, each with the time since the simulator started
// ("12.345 addr 1: red LED on for 2 s"), and the rendering of line bytes for those lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace qmsim {

using Micros = std::int64_t;  // microseconds since the simulator started
inline constexpr Micros kNever = std::numeric_limits<Micros>::max();
inline constexpr Micros kMicrosPerMs = 1000;

// Control characters in caret notation (NUL as ^@, CR as ^M, DEL as ^?), bytes from 0x80 up as
// \xNN, every other byte as itself.
std::string Printable(std::string_view bytes);
// Printable between double quotes.
std::string Quoted(std::string_view bytes);
// Quoted, of the first limit bytes only, with " and N more" when there are more.
std::string QuotedHead(std::string_view bytes, std::size_t limit);
// Seconds with three decimals: 12345678 us gives "12.345".
std::string Timestamp(Micros t);

class EventLog {
 public:
  using Sink = std::function<void(const std::string& line)>;
  explicit EventLog(Sink sink) : sink_(std::move(sink)) {}
  // Writes "<timestamp> <text>".
  void At(Micros t, std::string_view text) const;

 private:
  Sink sink_;
};

// Writes each line and a newline to the file and flushes, so that a reader of the file sees
// every event as soon as it happened.
EventLog::Sink FileSink(std::FILE* file);

}  // namespace qmsim
