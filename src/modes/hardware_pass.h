// The hardware test: one unattended pass over both LEDs, the speaker and the relay.
#pragma once

#include <span>

#include "modes/routine_steps.h"

// False from the moment the test is entered, true once it has drawn anything beyond the
// refusal message; the main menu reads it to know whether to draw itself afresh.
extern bool hardwareTestShown;
// hardwareTestShown as at program start.
void ResetHardwarePassState();

void HardwareTest();

// The pass's steps: its lines, pauses and commands in their order.
std::span<const RoutineOp> HardwareTestSteps();
