// The hardware test: one unattended pass over both LEDs, the speaker and the relay.
#pragma once

// False from the moment the test is entered, true once it has drawn anything beyond the
// refusal message; the main menu reads it to know whether to draw itself afresh.
extern bool hardwareTestShown;
// hardwareTestShown as at program start.
void ResetHardwarePassState();

void HardwareTest();
