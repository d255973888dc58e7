/*
 * Escapes a text byte by byte; `cutAfter` counts input bytes, so the cut never splits an escape.
 */
#include "platform/core/shown_text.h"

namespace platform {

std::string ShownText(std::string_view text, size_t cutAfter) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const bool cut = text.size() > cutAfter;
  std::string shown;
  shown.reserve(text.size() < 256 ? text.size() + 8 : 256);
  for (char c : text.substr(0, cutAfter)) {
    // Unsigned, so that 0xE9 gives the hex digits 14 and 9 rather than a negative index.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    }
  }
  if (cut) shown += "...";
  return shown;
}

}  // namespace platform
