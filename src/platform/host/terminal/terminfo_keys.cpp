/*
 * Looks up thirty keys in a terminfo entry and registers the sequences found with the decoder,
 * each under a scan code. Function keys come first, then their shifted forms, then the table of
 * cursor and editing keys. The three passes share one helper, whose bool results add up to the
 * returned count.
 */
#include "platform/host/terminal/terminfo_keys.h"

#include "platform/core/key_source.h"

namespace host {

namespace {

struct NamedKey {
  TermString capability;
  uint8_t scan;
};

constexpr NamedKey kEditingKeys[] = {
    {TermString::kKeyHome, platform::scan::kHome},
    {TermString::kKeyEnd, platform::scan::kEnd},
    {TermString::kKeyUp, platform::scan::kUp},
    {TermString::kKeyDown, platform::scan::kDown},
    {TermString::kKeyLeft, platform::scan::kLeft},
    {TermString::kKeyRight, platform::scan::kRight},
    {TermString::kKeyPageUp, platform::scan::kPgUp},
    {TermString::kKeyPageDown, platform::scan::kPgDn},
    {TermString::kKeyInsert, platform::scan::kIns},
    {TermString::kKeyDelete, platform::scan::kDel},
};

// The null test comes first, so a key the entry lacks never reaches the decoder and counts as 0.
bool AddSequence(KeyDecoder& decoder, const char* value, uint8_t scan) {
  return value != nullptr && decoder.AddSequence(value, BiosKey{true, scan});
}

}  // namespace

int AddTerminfoKeys(KeyDecoder& decoder, const TerminfoEntry& entry) {
  int kept = 0;
  for (int n = 1; n <= 10; ++n) {
    // Relies on consecutive scan codes from kF1: n = 10 gives kF1 + 9.
    kept += AddSequence(decoder, entry.FunctionKey(n),
                        static_cast<uint8_t>(platform::scan::kF1 + n - 1));
  }
  // Shifted function keys: terminals with twelve function keys per modifier (xterm's kf13..
  // kf24 are Shift-F1..F12) describe more than twenty; the others count Shift-F1 as F11.
  const int shiftBase = entry.FunctionKey(21) != nullptr ? 12 : 10;
  // With a base of 12 this reads keys 13 to 22, leaving 11 and 12 unregistered; with 10 it reads
  // 11 to 20.
  for (int n = 1; n <= 10; ++n) {
    kept += AddSequence(decoder, entry.FunctionKey(shiftBase + n),
                        static_cast<uint8_t>(platform::scan::kShiftF1 + n - 1));
  }
  for (const NamedKey& key : kEditingKeys) {
    kept += AddSequence(decoder, entry.String(key.capability), key.scan);
  }
  return kept;
}

}  // namespace host
