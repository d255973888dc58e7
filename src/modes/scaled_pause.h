// Every pause and time-out of the modes is a base value in milliseconds times machineSpeed.
#pragma once

#include <cstdint>

// `base` milliseconds times machineSpeed, without loss.
uint32_t ScaledMs(int32_t base);
void PauseScaled(int32_t base);
