// What a real adapter adds to one port's line above the line itself (line.h), kept out of the
// register meanings: the 2-wire echo removed before the receive ring, and the reports of what the
// line's opening found (its RS485 direction, latency and a warning), of the echo removed, of the
// collisions, and of the line going away and coming back. The echo removal and the RS485
// direction act only with the 485/422 protocol on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/port_io.h"
#include "platform/host/serial/adapter_events.h"
#include "platform/host/serial/echo_filter.h"
#include "platform/host/serial/line.h"

namespace host {

class AdapterLine {
 public:
  void Attach(int com) { com_ = com; }
  void Configure(EchoMode echo) { echo_ = echo; }
  // The use of the next opening (from the mode's port bracket).
  void Announce(const platform::LineUse& use) { announced_ = use; }

  // `line` was opened and its settings applied: its RS485 direction is switched for this
  // opening's use, and the echo removal set up with the line's latency.
  void Opened(Line& line);
  // Tells the events what Opened found (after the port's opening itself was reported).
  void ReportOpened() const;
  // A byte was written to the line at `ns`: the echo filter learns it.
  void Sent(uint8_t byte, uint64_t ns);
  // The line went away: held bytes go into `out`, and the events learn it.
  void Gone(std::string& out);
  // The line came back at `path` (as given): the events learn it, with what the path names now
  // and what the opening found again.
  void Back(Line& line, const std::string& path);

  // The bytes read pass as they are (no echo removal on this opening): Arrived, Expired and
  // DeadlineNs are not needed.
  bool PassesUnchanged() const { return !Filtering(); }
  // Bytes read at `ns`: those for the receive ring go into `out`, in line order.
  void Arrived(std::string_view bytes, uint64_t ns, std::string& out);
  // Nothing read until `ns`, the time DeadlineNs named: held bytes decided go into `out`.
  void Expired(uint64_t ns, std::string& out);
  // When Expired must run, or none.
  std::optional<uint64_t> DeadlineNs() const;

  // State, for tests and diagnostics.
  AdapterFacts Facts() const { return facts_; }
  bool EchoRemoving() const { return filter_ && filter_->Removing(); }
  uint64_t EchoBytesRemoved() const { return removed_; }
  uint64_t Collisions() const { return collisions_; }

 private:
  // The facts of `line` for this opening's use.
  void Meet(Line& line);
  // Takes the filter's outcomes: removed bytes and collisions counted and reported, passed
  // bytes into `out`.
  void Deliver(std::string& out);
  bool Filtering() const { return use_.multidrop && echo_ != EchoMode::kOff; }

  int com_ = 1;
  EchoMode echo_ = EchoMode::kAuto;
  platform::LineUse announced_;
  platform::LineUse use_;
  AdapterFacts facts_;
  std::optional<EchoFilter> filter_;
  bool reportedDecision_ = false;
  std::vector<EchoOutcome> outcomes_;
  uint64_t removed_ = 0;
  uint64_t collisions_ = 0;
};

}  // namespace host
