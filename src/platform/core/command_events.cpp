#include "platform/core/command_events.h"

namespace platform {

namespace {
CommandEventSink* boundCommandEvents = nullptr;
}

void BindCommandEvents(CommandEventSink* sink) { boundCommandEvents = sink; }

bool CommandEventsBound() { return boundCommandEvents != nullptr; }

void CommandSent(const CommandOutcome& outcome) {
  if (boundCommandEvents) boundCommandEvents->CommandSent(outcome);
}

void CommandsEnded() {
  if (boundCommandEvents) boundCommandEvents->CommandsEnded();
}

}  // namespace platform
