/*
 * Makes the sample labels and computes check characters from label data, keeping no state, so a
 * given number yields the same label each time.
 */
#include "bar_codes.h"

#include <cstdio>

namespace qmsim {

namespace {

// A character's position is its value in the modulo 43 sum ('A' is 10, '%' is 42), so the order
// must not change.
constexpr std::string_view kCode39Characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

}  // namespace

const char* SymbologyName(Symbology symbology) {
  return symbology == Symbology::kCode39 ? "Code 39" : "Interleaved 2 of 5";
}

Symbol SampleSymbol(std::uint32_t n) {
  char text[32];
  if (n % 2 == 1) {
    std::snprintf(text, sizeof text, "CODE39-%04u", static_cast<unsigned>(n % 10000));
    return {Symbology::kCode39, text};
  }
  std::snprintf(text, sizeof text, "%010llu", static_cast<unsigned long long>(n % 10000000000ULL));
  return {Symbology::kInterleaved2of5, text};
}

char Code39CheckCharacter(std::string_view data) {
  std::size_t sum = 0;
  for (char c : data) {
    const std::size_t value = kCode39Characters.find(c);
    if (value != std::string_view::npos) sum += value;
  }
  return kCode39Characters[sum % 43];
}

char Interleaved2of5CheckDigit(std::string_view digits) {
  int sum = 0;
  int weight = 3;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = 4 - weight;
  }
  // The outer % 10 turns 10 into 0 when the sum is a multiple of 10. "0000000002" sums to 6 and
  // gives '4'.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

}  // namespace qmsim
