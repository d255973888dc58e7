/*
 * Hands each event to the one bound sink before the call returns, so the sink's work delays the
 * caller. Binding replaces the earlier sink, and events that come while none is bound are dropped,
 * not queued.
 */
#include "platform/core/line_events.h"

namespace platform {

namespace {
LineEventSink* boundLineEvents = nullptr;
}

void BindLineEvents(LineEventSink* sink) { boundLineEvents = sink; }

void ModeOpensPort(std::string_view mode, PortUse use) {
  if (boundLineEvents) boundLineEvents->ModeOpensPort(mode, use);
}

void PollSent(uint8_t address) {
  if (boundLineEvents) boundLineEvents->PollSent(address);
}

void ReplyCounted(uint8_t address, ReplyOutcome outcome, size_t bytesTaken) {
  if (boundLineEvents) boundLineEvents->ReplyCounted(address, outcome, bytesTaken);
}

void PollModeEnded() {
  if (boundLineEvents) boundLineEvents->PollModeEnded();
}

}  // namespace platform
