/*
 * Multiplies in unsigned 32 bits with the machineSpeed of the moment: base 500 at speed 2 gives
 * 1000.
 */
#include "modes/scaled_pause.h"

#include "platform/core/clock.h"
#include "settings/interface_settings.h"

uint32_t ScaledMs(int32_t base) {
  return static_cast<uint32_t>(base) * static_cast<uint32_t>(InterfaceSettings.machineSpeed);
}

void PauseScaled(int32_t base) { platform::PauseMs(ScaledMs(base)); }
