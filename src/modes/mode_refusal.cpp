/*
 * Decides from one table whether a mode may start. RefusalNow finds the mode's first row whose
 * precondition fails; ModeRefuses only asks for it, while RefuseToStart also beeps and writes its
 * message. Nothing is remembered between calls, so the answer follows the settings of the moment.
 */
#include "modes/mode_refusal.h"

#include "platform/core/text_screen.h"
#include "settings/interface_settings.h"
#include "toolkit/screen_primitives.h"

namespace {

enum class Precondition : uint8_t { kInterfaceSelected, kProtocolNotOff };

struct Refusal {
  ReaderMode mode;
  Precondition needs;
  const char* message;
  uint8_t column;  // on row 25
};

constexpr const char* kNotSelected = "Interface has not been Selected";

// Every refusal of the main menu's items, in the order they are tested.
constexpr Refusal kRefusals[] = {
    {ReaderMode::kContinuousTests, Precondition::kInterfaceSelected, kNotSelected, 20},
    {ReaderMode::kPollModes, Precondition::kProtocolNotOff, "Cannot Poll while Protocol is OFF",
     20},
    {ReaderMode::kPollModes, Precondition::kInterfaceSelected, kNotSelected, 23},
    {ReaderMode::kTerminalMode, Precondition::kInterfaceSelected, kNotSelected, 23},
    {ReaderMode::kCommandTests, Precondition::kInterfaceSelected, kNotSelected, 20},
    {ReaderMode::kHardwareTest, Precondition::kInterfaceSelected, kNotSelected, 20},
};

bool Holds(Precondition needs) {
  return needs == Precondition::kProtocolNotOff ? !ProtocolOff() : interfaceSelected;
}

// The first refusal of the mode whose precondition does not hold, or none.
const Refusal* RefusalNow(ReaderMode mode) {
  // Row order picks the message: with the protocol off and no interface selected, kPollModes
  // reports the protocol.
  for (const Refusal& refusal : kRefusals)
    if (refusal.mode == mode && !Holds(refusal.needs)) return &refusal;
  // A mode without a row is not refused, so a new mode needs its own rows here.
  return nullptr;
}

}  // namespace

bool ModeRefuses(ReaderMode mode) { return RefusalNow(mode) != nullptr; }

bool RefuseToStart(ReaderMode mode) {
  const Refusal* refusal = RefusalNow(mode);
  if (!refusal) return false;
  Beep();
  platform::WriteAt(refusal->column, 25, refusal->message);
  return true;
}
