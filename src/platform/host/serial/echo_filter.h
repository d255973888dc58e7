// The 2-wire line's echo: a 2-wire RS485 adapter whose receiver stays on hears every byte the
// console sends. Bytes that come back right after being sent (within the window after the last
// byte sent) and equal what was sent are the echo; with removal on they never reach the receive
// ring. `kAuto` turns removal on for the rest of the port's opening when the first bytes sent
// come back verbatim within the window, and off when they do not. Bytes that may be echo are
// held back until that is decided, so nothing downstream ever sees an echoed poll. A byte that
// differs while removal is on (another talker on the line at the same moment) is kept, with the
// held bytes before it, and counts a collision.
//
// Pure: bytes sent with their times and bytes received with their times in, the received bytes
// out as removed, passed or collision, in line order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class EchoMode : uint8_t { kAuto, kOn, kOff };

// "auto", "on", "off".
std::string_view EchoModeName(EchoMode mode);
// The mode of an `--echo` value, or none.
std::optional<EchoMode> ParseEchoMode(std::string_view text);

// One outcome of the received bytes. Neighbouring outcomes of the same kind are joined.
struct EchoOutcome {
  enum class Kind : uint8_t { kPassed, kRemoved, kCollision };
  Kind kind = Kind::kPassed;
  std::string bytes;  // the bytes passed or removed; empty for a collision
};

class EchoFilter {
 public:
  // The window after the last byte sent within which its echo must come: 20 ms.
  static constexpr uint64_t kBaseWindowNs = 20'000'000;
  // Sent bytes kept waiting for their echo at most; the oldest goes first.
  static constexpr size_t kMaxAwaited = 4096;

  EchoFilter(EchoMode mode, uint64_t windowNs) : mode_(mode), windowNs_(windowNs) {}

  // A byte written to the line at `ns`.
  void Sent(uint8_t byte, uint64_t ns);
  // Bytes read at `ns`; their outcomes are appended to `out` in line order.
  void Received(std::string_view bytes, uint64_t ns, std::vector<EchoOutcome>& out);
  // The time is `ns` and nothing was read: what the closed window decides is appended to `out`.
  void Expire(uint64_t ns, std::vector<EchoOutcome>& out);
  // When Expire must run: while bytes are held back or auto still waits for its first echo.
  std::optional<uint64_t> Deadline() const;

  // Removal is on: `kOn`, or `kAuto` that found the echo.
  bool Removing() const { return decision_ == Decision::kRemove; }
  // `kAuto` has decided (the other modes have nothing to decide).
  bool Decided() const { return decision_ != Decision::kUndecided; }
  EchoMode Mode() const { return mode_; }

 private:
  enum class Decision : uint8_t { kUndecided, kRemove, kKeep };

  void Take(uint8_t byte, std::vector<EchoOutcome>& out);
  void WindowClosed(std::vector<EchoOutcome>& out);
  static void Append(std::vector<EchoOutcome>& out, EchoOutcome::Kind kind, std::string_view bytes);

  EchoMode mode_;
  uint64_t windowNs_;
  Decision decision_ = mode_ == EchoMode::kOn    ? Decision::kRemove
                       : mode_ == EchoMode::kOff ? Decision::kKeep
                                                 : Decision::kUndecided;
  std::deque<uint8_t> awaited_;  // sent bytes whose echo has not come yet, oldest first
  uint64_t lastSentNs_ = 0;
  std::string held_;  // received bytes equal to the sent ones so far: the echo, if it goes on
};

}  // namespace host
