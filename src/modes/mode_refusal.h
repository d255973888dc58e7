// The modes that talk to the reader refuse to start without their preconditions: each refusal
// beeps and leaves its message on row 25, and the main menu keeps its screen.
#pragma once

#include <cstdint>

enum class ReaderMode : uint8_t {
  kContinuousTests,
  kPollModes,
  kTerminalMode,
  kCommandTests,
  kHardwareTest,
};

// Whether the mode refuses to start now. The poll modes test the protocol first and the
// interface second.
bool ModeRefuses(ReaderMode mode);
// When the mode refuses: Beep, its message on row 25, and true; the mode then returns at once.
bool RefuseToStart(ReaderMode mode);
