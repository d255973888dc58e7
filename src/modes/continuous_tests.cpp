/*
 * Shows a sub-menu of three test routines and runs the one under the pointer until Esc. The
 * routines are constant tables of steps that RunTestRoutine carries out, so a change to a test is
 * a change to its table. markedItem, counted from 1, links the two halves: less one, it indexes
 * both kSubMenuItems for the pointer's row and kRoutines for the routine to run, so the two arrays
 * must keep the same order.
 */
#include "modes/continuous_tests.h"

#include <cstdint>

#include "modes/mode_names.h"
#include "modes/mode_refusal.h"
#include "modes/routine_steps.h"
#include "platform/core/line_events.h"
#include "platform/core/text_screen.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

namespace {
// The sub-menu item under the pointer, 1 to 3.
int markedItem = 1;
}  // namespace

void ResetContinuousTestsState() { markedItem = 1; }

namespace {

// One step a line: its text, then its sequence.
// clang-format off
constexpr RoutineOp kLedSteps[] = {
    StepText(9, "TURN RED LED OFF"), Pause(500), Send("{00"), Pause(500),
    StepText(10, "TURN GREEN LED OFF"), Pause(500), Send("[00"), Pause(500),
    StepText(11, "TURN RED LED ON FOR TWO SECONDS"), Send("}02"), Pause(2000),
    StepText(12, "TURN GREEN LED ON FOR TWO SECONDS"), Send("]02"), Pause(2000),
    StepText(13, "TURN OFF BOTH LEDS"), Send("{00"), Send("[00"), Pause(500),
    StepText(14, "BLINK GREEN LED USING ON/OFF COMMANDS"),
        Repeat(5), Send("]00"), Pause(500), Send("[00"), Pause(500), EndRepeat(), Pause(500),
    StepText(15, "BLINK RED LED USING ON/OFF COMMANDS"),
        Repeat(5), Send("}00"), Pause(500), Send("{00"), Pause(500), EndRepeat(), Pause(500),
    StepText(16, "BLINK BOTH LEDS USING ON/OFF COMMANDS"),
        Repeat(5), Send("}00"), Send("]00"), Pause(500), Send("{00"), Send("[00"), Pause(500),
        EndRepeat(), Pause(500),
};

// The digits after "&" count tens of milliseconds: "&50" is 500 ms, the half second of the text,
// and "&10" is 100 ms. In the last step the 250 pause therefore leaves a silent gap between the
// beeps.
constexpr RoutineOp kSpeakerSteps[] = {
    StepText(10, "SPEAKER ON FOR 1/2 SECOND"), Pause(500), Send("&50"), Pause(2000),
    StepText(11, "SPEAKER ON FOR 1/4 SECOND"), Pause(500), Send("&25"), Pause(2000),
    StepText(12, "SPEAKER ON FOR 1/10 SECOND"), Pause(500), Send("&10"), Pause(2000),
    StepText(13, "SPEAKER ON/OFF AT 1/4 SECOND INTERVALS"),
        Pause(500), Repeat(10), Send("&10"), Pause(250), EndRepeat(), Pause(1000),
};

// Each pause is longer than the relay time sent before it, 8000 after 5 seconds and 2000 after 1,
// so that the relay can drop out before the next command.
constexpr RoutineOp kRelaySteps[] = {
    StepText(9, "RELAY ON FOR 5 SECONDS"), Pause(500), Send("!05"), Pause(8000),
    StepText(10, "RELAY ON FOR 1 SECOND"), Pause(500), Send("!01"), Pause(3000),
    StepText(11, "CONTINUOUS RELAY ON AT 1 SECOND INTERVALS"),
        Pause(500), Repeat(5), Send("!01"), Pause(2000), EndRepeat(), Pause(1000),
};
// clang-format on

constexpr const char* kRoutinesHeading = "CONTINUOUS TEST ROUTINES";

// Indexed by the sub-menu item, 1 to 3.
constexpr TestRoutine kRoutines[] = {
    {27, kRoutinesHeading, 32, "LED TESTS", kLedSteps, 18,
     "LED TEST COMPLETE - HIT ANY KEY TO CONTINUE"},
    {27, kRoutinesHeading, 30, "SPEAKER TESTS", kSpeakerSteps, 15,
     "SPEAKER TEST COMPLETE - HIT ANY KEY TO CONTINUE"},
    {27, kRoutinesHeading, 30, "RELAY TESTS", kRelaySteps, 15,
     "RELAY TEST COMPLETE - HIT ANY KEY TO CONTINUE"},
};

struct SubMenuItem {
  uint8_t row;
  const char* text;
};

constexpr SubMenuItem kSubMenuItems[] = {
    {8, "Test LED'S"}, {10, "Test Speaker"}, {12, "Test Relay"}};
// The limit at which markedItem wraps. It must equal the length of kSubMenuItems and of kRoutines,
// since neither index is checked.
constexpr int kSubMenuItemCount = 3;
constexpr int kPointerColumn = 29;

void DrawSubMenu() {
  UseNormalColours();
  ClearWorkRows();
  UseHeadingColours();
  platform::WriteAt(30, 5, "CONTINUOUS TESTS");
  UseNormalColours();
  for (const SubMenuItem& item : kSubMenuItems) platform::WriteAt(4, item.row, item.text);
  // Each drawing starts at the first item, so the pointer does not stay on a routine that has just
  // run.
  markedItem = 1;
}

}  // namespace

void ContinuousTests() {
  if (RefuseToStart(ReaderMode::kContinuousTests)) return;
  platform::ModeOpensPort(kContinuousTestModeName, platform::PortUse::kCommands);
  DrawSubMenu();
  for (;;) {
    // Kept from before the keys move markedItem, because the old pointer is blanked at this row.
    // Down on item 3 makes markedItem 4, which wraps to 1, and the blanks still go to row 12.
    const int pointerRow = kSubMenuItems[markedItem - 1].row;
    platform::WriteAt(kPointerColumn, pointerRow, "<---");
    WaitKey();
    ClearRow(22);
    if (KeyFlags.enterPressed) {
      RunTestRoutine(kRoutines[markedItem - 1]);
      DrawSubMenu();
      // Skips the blanking below: DrawSubMenu has already cleared the work rows and reset the
      // pointer.
      continue;
    }
    // The increment runs only when Down is pressed, as && stops before it otherwise; the same
    // holds for Up.
    if (KeyFlags.downPressed && ++markedItem > kSubMenuItemCount) markedItem = 1;
    if (KeyFlags.upPressed && --markedItem < 1) markedItem = kSubMenuItemCount;
    if (KeyFlags.escPressed) return;
    platform::WriteAt(kPointerColumn, pointerRow, "    ");
  }
}
