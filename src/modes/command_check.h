// The command check, run without a terminal: the Hardware Test's commands in its order and with
// its pauses, in the addressed form, each with the reply byte it got or none within the reply
// time-out. Nothing else is sent, so the reader ends as the Hardware Test leaves it (both LEDs
// lit). The screen is written as the test writes it and not presented; no key is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "modes/unattended_poll.h"

struct CommandReply {
  const char* command;  // the command text, e.g. "{00"
  bool replied;         // a byte came within the reply time-out
  uint8_t byte;         // the byte, when one came
  uint64_t afterMs;     // from just before the command was framed to the end of its wait
};

// Takes the port, sends the commands to `address`, gives the port back. kPortFailed when the
// port could not be opened (nothing was sent then). Needs the protocol on.
RunEnd RunCommandCheck(uint8_t address);

// The replies of the check so far, in the order the commands went; and how many commands it
// sends in all.
std::span<const CommandReply> CheckReplies();
size_t CheckCommandCount();
// No replies, as at program start.
void ResetCommandCheckState();

inline constexpr const char* kCommandCheckName = "Command Check";
