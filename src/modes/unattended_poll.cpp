#include "modes/unattended_poll.h"

#include "modes/mode_names.h"
#include "modes/mode_port.h"
#include "modes/poll_modes.h"
#include "platform/core/clock.h"
#include "platform/core/line_events.h"
#include "settings/interface_settings.h"

namespace {

const char* ModeName(const PollRunPlan& plan) {
  if (plan.kind == PollRunKind::kSurvey) return kSurveyName;
  return plan.oneAddress ? kPollCurrentAddressName : kPollAllAddressesName;
}

uint64_t CyclesOf(const PollRunPlan& plan) {
  if (plan.kind == PollRunKind::kTimedPoll) return plan.cycles;
  const uint64_t addresses = plan.oneAddress ? 1u : plan.high - plan.low + 1u;
  return uint64_t{plan.passes} * addresses;
}

}  // namespace

RunEnd RunUnattendedPoll(const PollRunPlan& plan) {
  // The poll frame is addressed in any case; the protocol on gives the opening of the port the
  // line's echo removal, RS485 direction and latency warning, as for a multidrop master.
  InterfaceSettings.protocol.Assign("Yes");
  platform::ModeOpensPort(ModeName(plan), platform::PortUse::kPolling);
  if (!OpenSettingsPort()) {
    CloseSettingsPort();
    return RunEnd::kPortFailed;
  }
  const PollMode mode = plan.oneAddress ? PollMode::kCurrentAddress : PollMode::kAllAddresses;
  if (plan.oneAddress)
    BeginPollingAddress(plan.low);
  else
    BeginPollingRange(plan.low, plan.high);
  const uint64_t cycles = CyclesOf(plan);
  const uint64_t startMs = platform::NowMs();
  for (uint64_t done = 0; cycles == 0 || done < cycles; ++done) {
    if (plan.forMs != 0 && platform::NowMs() - startMs >= plan.forMs) break;
    PollCycle(mode);
  }
  platform::PollModeEnded();
  CloseSettingsPort();
  return RunEnd::kDone;
}
