// Line events: what only the logic knows about the traffic on the line, published for whoever
// records the line (the capture of --capture): the mode that opens the port and how it uses it,
// each poll sent, each reply as the poll counters count it, and the end of a poll mode.
// Unbound, every call is a test of one pointer and does nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capture/frame.h"

namespace platform {

using PortUse = capture::PortUse;
using ReplyOutcome = capture::ReplyOutcome;

class LineEventSink {
 public:
  virtual ~LineEventSink() = default;
  // Before the mode opens the port; it holds for the mode's later openings too.
  virtual void ModeOpensPort(std::string_view mode, PortUse use) = 0;
  // A poll frame to `address` was written.
  virtual void PollSent(uint8_t address) = 0;
  // The reply to the poll of `address` was counted, after the mode took `bytesTaken` bytes
  // from the receive ring for it.
  virtual void ReplyCounted(uint8_t address, ReplyOutcome outcome, size_t bytesTaken) = 0;
  // The poll mode leaves, after its last count.
  virtual void PollModeEnded() = 0;
};

// nullptr unbinds.
void BindLineEvents(LineEventSink* sink);

void ModeOpensPort(std::string_view mode, PortUse use);
void PollSent(uint8_t address);
void ReplyCounted(uint8_t address, ReplyOutcome outcome, size_t bytesTaken);
void PollModeEnded();

}  // namespace platform
