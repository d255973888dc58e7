// The key sequences that the current terminal's description (terminfo) names, handed to the
// key decoder on top of its built-in reading.
#pragma once

#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/terminfo_entry.h"

namespace host {

// Adds the function, cursor and editing keys of `entry` (the terminal's, as the renderer read
// it) to `decoder`; returns how many it kept.
int AddTerminfoKeys(KeyDecoder& decoder, const TerminfoEntry& entry);

}  // namespace host
