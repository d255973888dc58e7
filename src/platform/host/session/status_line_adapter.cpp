#include "platform/host/session/status_line_adapter.h"

#include <string>

#include "capture/line_format.h"

namespace host {

void StatusLineAdapter::Opened(int com, const AdapterFacts& facts) {
  Port& port = At(com);
  line_.SetRs485(com, facts.rs485);
  line_.SetLatency(com, facts.latencyMs);
  if (!facts.address.empty()) line_.SetDevice(com, facts.address);
  std::string network = facts.network;
  if (facts.roundTripUs >= 0)
    network += ", round trip " + capture::RoundTripText(facts.roundTripUs);
  line_.SetNetwork(com, network);
  // A device back after a replug is the same opening: its echo decision and collisions hold.
  if (port.returning) {
    port.returning = false;
    return;
  }
  port.collisions = 0;
  port.removing = facts.multidrop && facts.echo == EchoMode::kOn;
  line_.SetEcho(com, facts.multidrop ? EchoModeName(facts.echo) : "off");
}

void StatusLineAdapter::EchoDecided(int com, bool removing) {
  At(com).removing = removing;
  ShowEcho(com, removing ? "on" : "off");
}

void StatusLineAdapter::EchoRemoved(int /*com*/, std::string_view /*bytes*/) {}

void StatusLineAdapter::Collision(int com) {
  ++At(com).collisions;
  ShowEcho(com, At(com).removing ? "on" : "off");
}

void StatusLineAdapter::DeviceGone(int /*com*/) {}

void StatusLineAdapter::LineKicked(int com) { line_.SetNetwork(com, "kicked?"); }

// The device's facts follow at once, as an opening. The path is resolved again: the kernel may
// have given the returning adapter another name.
void StatusLineAdapter::DeviceBack(int com, std::string_view /*path*/,
                                   std::string_view /*device*/) {
  At(com).returning = true;
  line_.SetOpen(com, true);
}

void StatusLineAdapter::ShowEcho(int com, const char* state) {
  const uint64_t collisions = At(com).collisions;
  std::string text = state;
  if (collisions == 1) text += ", 1 collision";
  if (collisions > 1) text += ", " + std::to_string(collisions) + " collisions";
  line_.SetEcho(com, text);
}

}  // namespace host
