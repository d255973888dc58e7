#include "platform/host/serial/echo_filter.h"

namespace host {

std::string_view EchoModeName(EchoMode mode) {
  switch (mode) {
    case EchoMode::kOn:
      return "on";
    case EchoMode::kOff:
      return "off";
    case EchoMode::kAuto:
      break;
  }
  return "auto";
}

std::optional<EchoMode> ParseEchoMode(std::string_view text) {
  for (EchoMode mode : {EchoMode::kAuto, EchoMode::kOn, EchoMode::kOff})
    if (text == EchoModeName(mode)) return mode;
  return std::nullopt;
}

void EchoFilter::Sent(uint8_t byte, uint64_t ns) {
  if (decision_ == Decision::kKeep) return;
  // Bytes whose window closed with nothing held are no longer awaited.
  if (held_.empty() && !awaited_.empty() && ns > lastSentNs_ + windowNs_) awaited_.clear();
  if (awaited_.size() >= kMaxAwaited) {
    if (!held_.empty()) return;  // the receive side decides first
    awaited_.pop_front();
  }
  awaited_.push_back(byte);
  lastSentNs_ = ns;
}

void EchoFilter::Received(std::string_view bytes, uint64_t ns, std::vector<EchoOutcome>& out) {
  Expire(ns, out);
  for (char c : bytes) Take(static_cast<uint8_t>(c), out);
}

void EchoFilter::Take(uint8_t byte, std::vector<EchoOutcome>& out) {
  const std::string_view one(reinterpret_cast<const char*>(&byte), 1);
  if (decision_ == Decision::kKeep || awaited_.empty()) {
    Append(out, EchoOutcome::Kind::kPassed, one);
    return;
  }
  if (byte == awaited_.front()) {
    awaited_.pop_front();
    held_.push_back(static_cast<char>(byte));
    if (awaited_.empty()) {  // everything sent has come back verbatim
      decision_ = Decision::kRemove;
      Append(out, EchoOutcome::Kind::kRemoved, held_);
      held_.clear();
    }
    return;
  }
  // Not the echo: with removal on another talker spoke at the same moment; undecided, this
  // line does not echo.
  if (decision_ == Decision::kRemove) {
    Append(out, EchoOutcome::Kind::kCollision, {});
  } else {
    decision_ = Decision::kKeep;
  }
  Append(out, EchoOutcome::Kind::kPassed, held_);
  Append(out, EchoOutcome::Kind::kPassed, one);
  held_.clear();
  awaited_.clear();
}

void EchoFilter::Expire(uint64_t ns, std::vector<EchoOutcome>& out) {
  if (!awaited_.empty() && ns > lastSentNs_ + windowNs_) WindowClosed(out);
}

// The window closed before the whole echo came: what came of it is the echo when removal is
// on; undecided, the first bytes did not come back verbatim and this line does not echo.
void EchoFilter::WindowClosed(std::vector<EchoOutcome>& out) {
  if (decision_ == Decision::kRemove) {
    Append(out, EchoOutcome::Kind::kRemoved, held_);
  } else {
    decision_ = Decision::kKeep;
    Append(out, EchoOutcome::Kind::kPassed, held_);
  }
  held_.clear();
  awaited_.clear();
}

std::optional<uint64_t> EchoFilter::Deadline() const {
  if (awaited_.empty()) return std::nullopt;
  if (held_.empty() && decision_ != Decision::kUndecided) return std::nullopt;
  return lastSentNs_ + windowNs_ + 1;
}

void EchoFilter::Append(std::vector<EchoOutcome>& out, EchoOutcome::Kind kind,
                        std::string_view bytes) {
  if (kind != EchoOutcome::Kind::kCollision && bytes.empty()) return;
  if (kind != EchoOutcome::Kind::kCollision && !out.empty() && out.back().kind == kind) {
    out.back().bytes.append(bytes);
    return;
  }
  out.push_back(EchoOutcome{kind, std::string(bytes)});
}

}  // namespace host
