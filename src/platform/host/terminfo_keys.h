// The key sequences that the current terminal's description (terminfo) names, handed to the
// key decoder on top of its built-in reading.
#pragma once

#include "platform/host/key_decoder.h"

namespace host {

// Adds the function, cursor and editing keys of the current terminfo entry (the one the
// renderer read with setupterm) to `decoder`; returns how many it kept.
int AddTerminfoKeys(KeyDecoder& decoder);

}  // namespace host
