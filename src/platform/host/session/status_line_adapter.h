// The serial line's news on the status line: the port opened or given back, the cause of a
// failed opening, and the adapter's facts: how the RS485 direction is switched, the echo removal
// (auto until it has decided, then on or off, with the collisions counted while it is on) and
// the latency timer of each open port.
#pragma once

#include <cstdint>

#include "platform/host/serial/adapter_events.h"
#include "platform/host/terminal/status_line.h"

namespace host {

class StatusLineAdapter : public AdapterEvents {
 public:
  explicit StatusLineAdapter(StatusLine& line) : line_(line) {}

  void LineOpen(int com, bool open) override { line_.SetOpen(com, open); }
  void LineFailed(int com, const PortFailure& failure) override { line_.SetFailure(com, failure); }
  void Opened(int com, const AdapterFacts& facts) override;
  void EchoDecided(int com, bool removing) override;
  void EchoRemoved(int com, std::string_view bytes) override;
  void Collision(int com) override;
  void DeviceGone(int com) override;
  void LineKicked(int com) override;
  void DeviceBack(int com, std::string_view path, std::string_view device) override;

 private:
  struct Port {
    bool removing = false;
    uint64_t collisions = 0;
    bool returning = false;  // back after a replug; its facts come next
  };
  Port& At(int com) { return ports_[com == 2 ? 1 : 0]; }
  void ShowEcho(int com, const char* state);

  StatusLine& line_;
  Port ports_[2];
};

}  // namespace host
