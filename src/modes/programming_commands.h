// Pages 2, 3 and 4 of Command Test Mode, "PROGRAMMING COMMAND TESTS": the reader's programming
// commands, one per function key. Each page is a table of lines and a table of keys, walked by
// one key loop.
#pragma once

#include <cstdint>
#include <span>

#include "modes/command_page.h"
#include "toolkit/keys.h"

// What a key does before its command goes out.
enum class BeforeSending : uint8_t {
  kNothing,
  kBeepOnce,
  kBeepTwice,
  kPrompt,  // PromptNumber with the key's prompt, field column and width
};

// A command key of a programming page. The command text is NUL, the letters and, when
// withNumberText is set, numberText.
struct ProgrammingKey {
  bool TKeyFlags::*flag;
  BeforeSending before;
  const char* prompt;
  uint8_t fieldColumn;
  uint8_t width;
  const char* letters;
  bool withNumberText;
};

struct ProgrammingPage {
  std::span<const PageLine> lines;
  std::span<const ProgrammingKey> keys;
  bool hasNextPage;  // Down shows the next page; otherwise Down is a key without a command
};

// The page of that number, 2 to 4.
const ProgrammingPage& ProgrammingPageTable(int page);
// The command text of a key, built from numberText as it stands.
ShortString ProgrammingCommandText(const ProgrammingKey& key);
// Draws page 2, 3 or 4 and runs its key loop; returns the next page or kLeaveCommandTests.
int ProgrammingCommandPage(int page);
