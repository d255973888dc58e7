/*
 * Asks terminfo for the strings the terminal sends for its special keys and registers those it
 * finds with the decoder, each under a scan code. Plain function keys go first, then shifted ones,
 * then the editing keys. The lookups need setupterm to have run.
 */
#include "platform/host/terminfo_keys.h"

#include <term.h>

#include <cstdio>

#include "platform/core/key_source.h"

namespace host {

namespace {

struct NamedKey {
  const char* capability;
  uint8_t scan;
};

constexpr NamedKey kEditingKeys[] = {
    {"khome", platform::scan::kHome}, {"kend", platform::scan::kEnd},
    {"kcuu1", platform::scan::kUp},   {"kcud1", platform::scan::kDown},
    {"kcub1", platform::scan::kLeft}, {"kcuf1", platform::scan::kRight},
    {"kpp", platform::scan::kPgUp},   {"knp", platform::scan::kPgDn},
    {"kich1", platform::scan::kIns},  {"kdch1", platform::scan::kDel},
};

bool AddCapability(KeyDecoder& decoder, const char* capability, uint8_t scan) {
  char* value = tigetstr(capability);
  // Null marks a capability the terminal lacks, -1 a name that is not a string capability; neither
  // can be read as a sequence.
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return false;
  return decoder.AddSequence(value, BiosKey{true, scan});
}

bool HasCapability(const char* capability) {
  char* value = tigetstr(capability);
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

}  // namespace

int AddTerminfoKeys(KeyDecoder& decoder) {
  int kept = 0;
  char name[8];
  for (int n = 1; n <= 10; ++n) {
    std::snprintf(name, sizeof name, "kf%d", n);
    kept += AddCapability(decoder, name, static_cast<uint8_t>(platform::scan::kF1 + n - 1));
  }
  // Shifted function keys: terminals with twelve function keys per modifier (xterm's kf13..
  // kf24 are Shift-F1..F12) describe more than twenty; the others count Shift-F1 as F11.
  int shiftBase = HasCapability("kf21") ? 12 : 10;
  for (int n = 1; n <= 10; ++n) {
    // With base 12, n = 1 asks for kf13 and n = 10 for kf22; with base 10, kf11 and kf20.
    std::snprintf(name, sizeof name, "kf%d", shiftBase + n);
    kept += AddCapability(decoder, name, static_cast<uint8_t>(platform::scan::kShiftF1 + n - 1));
  }
  for (const NamedKey& key : kEditingKeys) kept += AddCapability(decoder, key.capability, key.scan);
  return kept;
}

}  // namespace host
