#include "modes/routine_steps.h"

#include "modes/mode_port.h"
#include "modes/scaled_pause.h"
#include "modes/work_area.h"
#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/text_screen.h"
#include "serial/command_frame.h"
#include "serial/uart.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

namespace {

constexpr int kStepColumn = 5;

}  // namespace

void RunRoutineSteps(std::span<const RoutineOp> steps, CommandSent sent) {
  size_t groupStart = 0;
  uint16_t groupRunsLeft = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const RoutineOp& op = steps[i];
    switch (op.action) {
      case RoutineAction::kStepText:
        platform::WriteAt(kStepColumn, op.value, op.text);
        break;
      case RoutineAction::kPause:
        PauseScaled(op.value);
        break;
      case RoutineAction::kSend: {
        const uint64_t startedMs = sent != nullptr ? platform::NowMs() : 0;
        FrameCommand(op.text);
        SendCommand();
        if (sent != nullptr) sent(op.text, startedMs);
        break;
      }
      case RoutineAction::kRepeat:
        groupStart = i;
        groupRunsLeft = op.value;
        if (groupRunsLeft == 0)
          while (i + 1 < steps.size() && steps[i + 1].action != RoutineAction::kEndRepeat) ++i;
        break;
      case RoutineAction::kEndRepeat:
        if (groupRunsLeft > 1) {
          --groupRunsLeft;
          i = groupStart;
        }
        break;
    }
  }
}

bool RunTestRoutine(const TestRoutine& routine) {
  UseNormalColours();
  if (!OpenSettingsPort()) {
    ReportPortFailure(10, 22);
    return false;
  }
  DrawWorkArea();
  UseHeadingColours();
  platform::WriteAt(routine.headingColumn, 5, routine.heading);
  UseNormalColours();
  if (routine.subHeadingColumn != 0)
    platform::WriteAt(routine.subHeadingColumn, 7, routine.subHeading);
  RunRoutineSteps(routine.steps);
  platform::WriteAt(kStepColumn, routine.completionRow, routine.completionText);
  // A plain read: an extended key leaves its scan code for whoever reads next.
  KeyCode = platform::KeySourceReadChar();
  CloseSettingsPort();
  return true;
}
