#include "platform/core/key_source.h"

#include "platform/core/program_end.h"

namespace platform {

namespace detail {

KeySourceDevice* boundKeySource = nullptr;

void NoKeySource() { FatalPlatformError("no key source"); }

}  // namespace detail

void BindKeySource(KeySourceDevice* device) { detail::boundKeySource = device; }

uint8_t KeySourceReadChar() {
  if (!detail::boundKeySource) detail::NoKeySource();
  return detail::boundKeySource->ReadChar();
}

}  // namespace platform
