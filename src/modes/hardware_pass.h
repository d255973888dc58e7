// The hardware test: one unattended pass over both LEDs, the speaker and the relay.
#pragma once

void HardwareTest();
