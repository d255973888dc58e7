// Sample bar codes for the simulated reader, and the check characters of the two symbologies it
// decodes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qmsim {

enum class Symbology { kCode39, kInterleaved2of5 };

// What a label carries, before the reader adds check characters or start/stop characters.
struct Symbol {
  Symbology symbology;
  std::string data;
};

const char* SymbologyName(Symbology symbology);

// The n-th sample label (n from 1): odd n give Code 39 "CODE39-0001", "CODE39-0003", ...; even n
// give Interleaved 2 of 5 with ten digits, "0000000002", ... (numbers wrap at 10000 and 10^10).
Symbol SampleSymbol(std::uint32_t n);

// Modulo 43 check character of Code 39 data; the data holds only Code 39 characters
// (0-9, A-Z, - . space $ / + %); any other character counts as 0.
char Code39CheckCharacter(std::string_view data);
// Modulo 10 check digit of Interleaved 2 of 5 digits: weights 3, 1, 3, ... from the rightmost
// digit, check = (10 - sum mod 10) mod 10.
char Interleaved2of5CheckDigit(std::string_view digits);

}  // namespace qmsim
