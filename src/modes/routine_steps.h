// Fixed test routines of the reader's outputs, as data: a table of operations (write a step's
// line, pause, send a command, repeat a group) and one small interpreter that walks it inside
// the framed test screen. The hardware test and the continuous tests are such tables.
#pragma once

#include <cstdint>
#include <span>

enum class RoutineAction : uint8_t {
  kStepText,   // write `text` at column 5 of row `value`
  kPause,      // pause `value` x machineSpeed milliseconds
  kSend,       // FrameCommand(`text`) and SendCommand
  kRepeat,     // run the operations up to the next kEndRepeat `value` times (no nesting)
  kEndRepeat,  // end of a repeated group
};

struct RoutineOp {
  RoutineAction action;
  uint16_t value;
  const char* text;
};

constexpr RoutineOp StepText(uint16_t row, const char* text) {
  return {RoutineAction::kStepText, row, text};
}
constexpr RoutineOp Pause(uint16_t baseMs) { return {RoutineAction::kPause, baseMs, nullptr}; }
constexpr RoutineOp Send(const char* command) { return {RoutineAction::kSend, 0, command}; }
constexpr RoutineOp Repeat(uint16_t times) { return {RoutineAction::kRepeat, times, nullptr}; }
constexpr RoutineOp EndRepeat() { return {RoutineAction::kEndRepeat, 0, nullptr}; }

// One routine's screen and steps. The heading stands on row 5 in the heading colours; the
// optional sub-heading on row 7 in the normal colours.
struct TestRoutine {
  uint8_t headingColumn;
  const char* heading;
  uint8_t subHeadingColumn = 0;  // 0: no sub-heading
  const char* subHeading = nullptr;
  std::span<const RoutineOp> steps;
  uint8_t completionRow;
  const char* completionText;
};

// Opens the port; on failure reports it at column 10, row 22 and returns false with nothing
// closed or restored. Otherwise draws the routine's screen, walks its steps, writes the
// completion message, reads one character of the key source into KeyCode, closes the port,
// puts the vectors back and returns true.
bool RunTestRoutine(const TestRoutine& routine);
// Told after each command of a routine was sent and its reply awaited: the command's text and
// the clock's time just before it was framed.
using CommandSent = void (*)(const char* command, uint64_t startedMs);
// Walks the operations (the step lines, pauses, commands and repeated groups) alone.
void RunRoutineSteps(std::span<const RoutineOp> steps, CommandSent sent = nullptr);
