/*
 * Passes key reads to the bound device, which is held by plain pointer and not deleted here.
 * Unbound, even the waiting test aborts instead of answering false.
 */
#include "platform/core/key_source.h"

#include "platform/core/program_end.h"

namespace platform {

namespace {
KeySourceDevice* boundKeySource = nullptr;
}

void BindKeySource(KeySourceDevice* device) { boundKeySource = device; }

uint8_t KeySourceReadChar() {
  if (!boundKeySource) FatalPlatformError("no key source");
  return boundKeySource->ReadChar();
}

bool KeySourceKeyWaiting() {
  if (!boundKeySource) FatalPlatformError("no key source");
  return boundKeySource->KeyWaiting();
}

}  // namespace platform
