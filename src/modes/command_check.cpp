/*
 * Runs the Hardware Test's steps with Note as the callback and keeps what each command got in a
 * fixed table at file scope. A new run clears the table first, so the earlier replies are lost.
 */
#include "modes/command_check.h"

#include <array>

#include "modes/hardware_pass.h"
#include "modes/mode_port.h"
#include "platform/core/clock.h"
#include "platform/core/line_events.h"
#include "serial/command_frame.h"
#include "settings/interface_settings.h"

namespace {
constexpr size_t kMostCommands = 16;
std::array<CommandReply, kMostCommands> replies{};
size_t replyCount = 0;
}  // namespace

void ResetCommandCheckState() {
  replies = {};
  replyCount = 0;
}

namespace {

// Reads the shared reply state, so it must run before the next command changes it. The command
// pointer is stored as it is, and entries beyond the table's 16 are dropped.
void Note(const char* command, uint64_t startedMs) {
  if (replyCount == replies.size()) return;
  CommandReply& reply = replies[replyCount++];
  reply.command = command;
  reply.replied = replyTimedOut == 0;
  reply.byte = reply.replied ? lastReceivedByte : 0;
  reply.afterMs = platform::NowMs() - startedMs;
}

}  // namespace

size_t CheckCommandCount() {
  size_t count = 0;
  for (const RoutineOp& op : HardwareTestSteps())
    if (op.action == RoutineAction::kSend) ++count;
  return count;
}

// The span looks into the table itself, so a reset or a new run changes what it shows.
std::span<const CommandReply> CheckReplies() { return {replies.data(), replyCount}; }

RunEnd RunCommandCheck(uint8_t address) {
  ResetCommandCheckState();
  platform::ModeOpensPort(kCommandCheckName, platform::PortUse::kCommands);
  if (!OpenSettingsPort()) {
    CloseSettingsPort();
    return RunEnd::kPortFailed;
  }
  currentAddress = address;
  RunRoutineSteps(HardwareTestSteps(), Note);
  CloseSettingsPort();
  return RunEnd::kDone;
}
