// One reader at one unit address: its red and green LEDs, speaker and relay with the time each
// goes off again, its programming settings, and its queue of bar codes waiting to be polled.
// Every change is written to the event log as "addr N: ...". Time is passed in; nothing here
// does I/O.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "bar_codes.h"
#include "event_log.h"

namespace qmsim {

// The programming settings table, with the values a reader has before it is programmed.
struct ReaderSettings {
  bool code39On = true;
  bool code39CheckDigit = false;      // labels carry a check character that is verified
  bool code39CheckDigitSent = false;  // ... and it is transmitted
  int code39Length = 0;
  bool code39StartStopSent = true;  // the '*' start/stop characters are transmitted
  bool i25On = true;
  bool i25CheckDigit = false;
  bool i25CheckDigitSent = false;
  int i25Length = 0;
  int i25Algorithm = 0;
  int goodReadBeepMs = 20;  // 0: no beep after a good read
  int goodReadRelayS = 0;   // 0: no relay after a good read
  int goodReadGreenS = 0;   // 0: green LED not lit after a good read
  int goodReadRedS = 0;
  bool greenOnAtPowerUp = false;
  bool redOnAtPowerUp = false;
  bool operator==(const ReaderSettings&) const = default;
};

// An output that is on or off; when on, it goes off by itself at offAt (kNever: stays on until
// it is switched off).
struct OutputState {
  bool on = false;
  Micros offAt = kNever;
};

inline constexpr std::size_t kQueueCapacity = 64;  // bar codes a reader holds for polling

class Reader {
 public:
  Reader(int address, const EventLog& log) : address_(address), log_(&log) {}

  int Address() const { return address_; }
  const ReaderSettings& Settings() const { return settings_; }
  const OutputState& RedLed() const { return red_; }
  const OutputState& GreenLed() const { return green_; }
  const OutputState& Speaker() const { return speaker_; }
  const OutputState& Relay() const { return relay_; }
  const std::deque<std::string>& Queue() const { return queue_; }

  // The LEDs as the power-up settings leave them.
  void PowerUp(Micros now);
  // Carries out an output command ("}02") or a programming command (NUL and letters); anything
  // else is logged as unknown. Polls are the caller's business.
  void Execute(std::string_view text, Micros now);
  // A label under the reader: decoded by the settings, queued, and the outputs after a good read
  // switched on. Returns the text queued, or nothing when the symbology is off.
  std::optional<std::string> Read(const Symbol& symbol, Micros now);
  // Puts a bar code text at the end of the queue as it is.
  void Enqueue(std::string text, Micros now);
  // The oldest bar code went out in a data packet; returns how often it went out before.
  int OldestSent() { return oldestSends_++; }
  // The console acknowledged the oldest bar code: it leaves the queue.
  void Acknowledged(Micros now);
  // Outputs whose time is up go off.
  void Expire(Micros now);
  Micros NextExpiry() const;

 private:
  void Log(Micros now, std::string_view text) const;
  bool ExecuteOutputCommand(std::string_view text, Micros now);
  bool ExecuteProgrammingCommand(std::string_view text, Micros now);
  void SwitchOnFor(OutputState& output, const char* name, Micros duration, const char* unit,
                   long amount, Micros now, const char* why);
  void SwitchOff(OutputState& output, const char* name, Micros now, const char* why);
  std::string Decode(const Symbol& symbol) const;

  int address_;
  const EventLog* log_;
  ReaderSettings settings_;
  OutputState red_, green_, speaker_, relay_;
  std::deque<std::string> queue_;
  int oldestSends_ = 0;
};

}  // namespace qmsim
