#include "modes/poll_modes.h"

#include "console/screen_primitives.h"
#include "platform/core/text_screen.h"
#include "shell/interface_settings.h"

namespace {

// The poll modes refuse with the protocol message first, then the interface message.
bool PollModeRefused() {
  UseNormalColours();
  if (ProtocolOff()) {
    Beep();
    platform::WriteAt(20, 25, "Cannot Poll while Protocol is OFF");
    return true;
  }
  if (!interfaceSelected) {
    Beep();
    platform::WriteAt(23, 25, "Interface has not been Selected");
    return true;
  }
  return false;
}

}  // namespace

void PollCurrentAddress() {
  if (PollModeRefused()) return;
}

void PollAllAddresses() {
  if (PollModeRefused()) return;
}
