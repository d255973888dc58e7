#include "modes/hardware_pass.h"

#include "modes/mode_names.h"
#include "modes/mode_refusal.h"
#include "modes/routine_steps.h"
#include "platform/core/line_events.h"

bool hardwareTestShown = false;

void ResetHardwarePassState() { hardwareTestShown = false; }

namespace {

// One step a line: its text, then its sequence. "}00" and "]00" light the LEDs with no time
// limit, so the pass leaves both lit.
// clang-format off
constexpr RoutineOp kHardwareTestSteps[] = {
    StepText(9, "LED'S OFF"), Send("{00"), Send("[00"), Pause(1000),
    StepText(10, "RED LED ON"), Send("}00"), Pause(1000),
    StepText(11, "GREEN LED ON"), Send("]00"), Pause(750),
    StepText(12, "SPEAKER ON FOR 1/2 SECOND"), Pause(500), Send("&50"), Pause(750),
    StepText(13, "RELAY ON FOR 1 SECOND"), Pause(500), Send("!01"), Pause(1500),
};
// clang-format on

constexpr TestRoutine kHardwareTest = {
    .headingColumn = 31,
    .heading = "HARDWARE TEST",
    .steps = kHardwareTestSteps,
    .completionRow = 15,
    .completionText = "HARDWARE TEST COMPLETE - HIT ANY KEY TO CONTINUE",
};

}  // namespace

std::span<const RoutineOp> HardwareTestSteps() { return kHardwareTestSteps; }

void HardwareTest() {
  hardwareTestShown = false;
  if (RefuseToStart(ReaderMode::kHardwareTest)) return;
  platform::ModeOpensPort(kHardwareTestName, platform::PortUse::kCommands);
  RunTestRoutine(kHardwareTest);
  hardwareTestShown = true;
}
