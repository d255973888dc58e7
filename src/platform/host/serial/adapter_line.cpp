#include "platform/host/serial/adapter_line.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/host/serial/usb_latency.h"

namespace host {

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;

}  // namespace

void AdapterLine::Opened(Line& line) {
  use_ = announced_;
  line.UseDirection(use_.multidrop);
  Meet(line);
  filter_.reset();
  reportedDecision_ = false;
  if (Filtering()) {
    // The echo comes back after the adapter's latency and, behind a device server, the
    // network's round trip.
    uint64_t latencyNs = facts_.latencyMs > 0 ? uint64_t(facts_.latencyMs) * kNsPerMs : 0;
    if (facts_.roundTripUs > 0) latencyNs += uint64_t(facts_.roundTripUs) * 1000;
    filter_.emplace(echo_, EchoFilter::kBaseWindowNs + latencyNs);
  }
}

void AdapterLine::Meet(Line& line) {
  const LineDirection direction = line.Direction();
  facts_ = {};
  facts_.multidrop = use_.multidrop;
  facts_.rs485 = direction.kind;
  if (use_.multidrop) facts_.rs485Detail = direction.detail;
  facts_.echo = use_.multidrop ? echo_ : EchoMode::kOff;
  facts_.latencyMs = line.LatencyMs();
  if (use_.multidrop && facts_.latencyMs >= 0) {
    facts_.warning = LatencyWarning(use_.replyTimeoutMs, facts_.latencyMs).value_or("");
  }
  if (const std::optional<LineRemarks> remarks = line.Remarks()) {
    facts_.address = line.Resolved();
    facts_.network = remarks->network;
    facts_.roundTripUs = remarks->roundTripUs;
    facts_.lineWarnings = line.TakeWarnings();
    if (remarks->roundTripUs >= 0) {
      if (std::optional<std::string> warning = RoundTripWarning(
              use_.replyTimeoutMs, std::max(facts_.latencyMs, 0), remarks->roundTripUs))
        facts_.lineWarnings.push_back(std::move(*warning));
    }
  }
}

void AdapterLine::ReportOpened() const {
  ReportToAdapterListeners([&](AdapterEvents& events) { events.Opened(com_, facts_); });
}

void AdapterLine::Sent(uint8_t byte, uint64_t ns) {
  if (filter_) filter_->Sent(byte, ns);
}

void AdapterLine::Arrived(std::string_view bytes, uint64_t ns, std::string& out) {
  if (!filter_) {
    out.append(bytes);
    return;
  }
  filter_->Received(bytes, ns, outcomes_);
  Deliver(out);
}

void AdapterLine::Expired(uint64_t ns, std::string& out) {
  if (!filter_) return;
  filter_->Expire(ns, outcomes_);
  Deliver(out);
}

std::optional<uint64_t> AdapterLine::DeadlineNs() const {
  return filter_ ? filter_->Deadline() : std::nullopt;
}

void AdapterLine::Deliver(std::string& out) {
  for (const EchoOutcome& outcome : outcomes_) {
    switch (outcome.kind) {
      case EchoOutcome::Kind::kPassed:
        out.append(outcome.bytes);
        break;
      case EchoOutcome::Kind::kRemoved:
        removed_ += outcome.bytes.size();
        ReportToAdapterListeners(
            [&](AdapterEvents& events) { events.EchoRemoved(com_, outcome.bytes); });
        break;
      case EchoOutcome::Kind::kCollision:
        ++collisions_;
        ReportToAdapterListeners([&](AdapterEvents& events) { events.Collision(com_); });
        break;
    }
  }
  outcomes_.clear();
  if (!reportedDecision_ && filter_->Decided() && echo_ == EchoMode::kAuto) {
    reportedDecision_ = true;
    const bool removing = filter_->Removing();
    ReportToAdapterListeners([&](AdapterEvents& events) { events.EchoDecided(com_, removing); });
  }
}

void AdapterLine::Gone(std::string& out) {
  if (filter_) {
    filter_->Expire(UINT64_MAX, outcomes_);
    Deliver(out);
  }
  ReportToAdapterListeners([&](AdapterEvents& events) { events.DeviceGone(com_); });
}

void AdapterLine::Back(Line& line, const std::string& path) {
  const std::string device = line.Resolved();
  ReportToAdapterListeners([&](AdapterEvents& events) { events.DeviceBack(com_, path, device); });
  Meet(line);
  ReportOpened();
}

}  // namespace host
