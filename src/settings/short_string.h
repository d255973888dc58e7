// A byte string of at most 255 bytes, held in place (no allocation). Any byte value, NUL
// included, may be in it. Appending past 255 bytes drops the byte.
#pragma once

#include <cstdint>
#include <string_view>

struct ShortString {
  static constexpr int kCapacity = 255;

  uint8_t length = 0;
  char bytes[kCapacity] = {};

  ShortString() = default;
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose

  void Clear() { length = 0; }
  bool Append(uint8_t byte) {
    if (length >= kCapacity) return false;
    bytes[length++] = static_cast<char>(byte);
    return true;
  }
  void Append(std::string_view text) {
    for (char c : text) Append(static_cast<uint8_t>(c));
  }
  void Assign(std::string_view text) {
    Clear();
    Append(text);
  }
  int Length() const { return length; }
  bool Empty() const { return length == 0; }
  // 1-based, as the texts are counted on screen and in frames.
  uint8_t At(int position) const { return static_cast<uint8_t>(bytes[position - 1]); }
  std::string_view View() const { return std::string_view(bytes, length); }
  bool operator==(std::string_view text) const { return View() == text; }
};
