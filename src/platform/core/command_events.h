// Command events: what only the logic knows of the commands it sends, published for whoever
// shows them (the status line of the host): the form and address of each command and the
// reader's reply to it, and the end of the mode that sent them. Unbound, every call is a test of
// one pointer and does nothing else.
#pragma once

#include <cstdint>

namespace platform {

// A command that was sent, and what came back.
struct CommandOutcome {
  bool addressed = false;  // the addressed form, which awaits one reply byte; else the plain form
  uint8_t address = 0;     // the address it was framed for (addressed form)
  bool replied = false;    // a byte came back within the reply time-out
  uint8_t reply = 0;       // that byte
  uint32_t afterMs = 0;    // from the command's last byte written to the reply read
  bool operator==(const CommandOutcome&) const = default;
};

class CommandEventSink {
 public:
  virtual ~CommandEventSink() = default;
  virtual void CommandSent(const CommandOutcome& outcome) = 0;
  // The operator is back at the main menu: the mode that sent the last command has ended.
  virtual void CommandsEnded() = 0;
};

// nullptr unbinds.
void BindCommandEvents(CommandEventSink* sink);
// Whether a sink listens (the logic reads the clock for a reply's time only then).
bool CommandEventsBound();

void CommandSent(const CommandOutcome& outcome);
void CommandsEnded();

}  // namespace platform
