/*
 * Sends the programming commands of pages 2 to 4 from tables, so that a key or a page is changed
 * by editing its row. ProgrammingCommandPage draws a page and waits for keys; a key that is not
 * used for moving or leaving goes to RunPageKey, which finds its row, opens the port, beeps or
 * prompts, sends the text built by ProgrammingCommandText and closes the port. The digits come
 * from numberText, shared with page 1, so what a command sends can depend on an earlier prompt.
 */
#include "modes/programming_commands.h"

#include "platform/core/text_screen.h"
#include "serial/command_frame.h"
#include "toolkit/screen_primitives.h"

namespace {

// The last value, false, keeps numberText out, so the letters are all that follows the leading
// zero byte.
constexpr ProgrammingKey Plain(bool TKeyFlags::*flag, const char* letters) {
  return {flag, BeforeSending::kNothing, nullptr, 0, 0, letters, false};
}
// A key that shows no prompt yet sends the digits of the last one.
constexpr ProgrammingKey LastNumber(bool TKeyFlags::*flag, const char* letters) {
  return {flag, BeforeSending::kNothing, nullptr, 0, 0, letters, true};
}
// Differs from Plain only in the beeps, which sound before the command is sent.
constexpr ProgrammingKey Beeping(bool TKeyFlags::*flag, BeforeSending beeps, const char* letters) {
  return {flag, beeps, nullptr, 0, 0, letters, false};
}
// The digits typed at the prompt follow the letters: "AL" with 12 entered ends in "AL12".
constexpr ProgrammingKey Prompted(bool TKeyFlags::*flag, const char* prompt, uint8_t fieldColumn,
                                  uint8_t width, const char* letters) {
  return {flag, BeforeSending::kPrompt, prompt, fieldColumn, width, letters, true};
}

using F = TKeyFlags;

// Page 2: Code 39 and Interleaved 2 of 5.
constexpr PageLine kPage2Lines[] = {
    {4, 8, "--------- CODE 39  ----------"},  {6, 10, "F1  ENABLE CODE 39"},
    {6, 11, "F2  DISABLE CODE 39"},           {6, 12, "F3  CHECK DIGIT ENABLE"},
    {6, 13, "F4  CHECK DIGIT DISABLE"},       {6, 14, "F5  CHECK DIGIT TX ENABLE"},
    {6, 15, "F6  CHECK DIGIT TX DISABLE"},    {6, 16, "F7  CODE39 LENGTH"},
    {6, 17, "F8  TRANSMIT START/STOP"},       {6, 18, "F9  DON'T TRANSMIT START/STOP"},
    {45, 8, "--------- I 2of5  -----------"}, {47, 10, "F10  ENABLE I 2 OF 5"},
    {47, 11, "SF1  DISABLE I 2 OF 5"},        {47, 12, "SF2  CHECK DIGIT ENABLE"},
    {47, 13, "SF3  CHECK DIGIT DISABLE"},     {47, 14, "SF4  CHECK DIGIT TX ENABLE"},
    {47, 15, "SF5  CHECK DIGIT TX DISABLE"},  {47, 16, "SF6  I 2 OF 5 LENGTH"},
    {47, 17, "SF7  CHECK DIGIT ALGORITHM"},   {29, 25, "\x18 for more  \x19 for more"},
};

// F1 to F6 carry the digits of the last prompt: after a length of 12 at F7, F1 sends "AO12", and
// before the first prompt it sends "AO" alone.
constexpr ProgrammingKey kPage2Keys[] = {
    LastNumber(&F::f1Pressed, "AO"),
    LastNumber(&F::f2Pressed, "AF"),
    LastNumber(&F::f3Pressed, "ACE"),
    LastNumber(&F::f4Pressed, "ACD"),
    LastNumber(&F::f5Pressed, "ATE"),
    LastNumber(&F::f6Pressed, "ATD"),
    Prompted(&F::f7Pressed, "ENTER LENGTH: 00", 24, 2, "AL"),
    Plain(&F::f8Pressed, "ASE"),
    Plain(&F::f9Pressed, "ASD"),
    Beeping(&F::f10Pressed, BeforeSending::kBeepOnce, "HO"),
    Beeping(&F::shiftF1Pressed, BeforeSending::kBeepTwice, "HF"),
    Plain(&F::shiftF2Pressed, "HCE"),
    Plain(&F::shiftF3Pressed, "HCD"),
    Plain(&F::shiftF4Pressed, "HTE"),
    Plain(&F::shiftF5Pressed, "HTD"),
    Prompted(&F::shiftF6Pressed, "ENTER LENGTH: 00", 24, 2, "HL"),
    Prompted(&F::shiftF7Pressed, "ENTER ALGORITHM #: 00", 29, 1, "HA"),
};

// Page 3: beep and relay after a good read.
constexpr PageLine kPage3Lines[] = {
    {4, 8, "----------  SPEAKER  ------------"},   {6, 10, "F1 BEEP AFTER GOOD READ FOR 20Ms"},
    {6, 11, "F2 BEEP AFTER GOOD READ FOR 70Ms"},   {6, 12, "F3 BEEP AFTER GOOD READ FOR 150Ms"},
    {6, 13, "F4 BEEP AFTER GOOD READ FOR XXMs"},   {6, 14, "F5 NO BEEP AFTER GOOD READ"},
    {45, 8, "----------- RELAY --------------"},   {47, 10, "F6 ON AFTER GOOD READ FOR 5 SECs"},
    {47, 11, "F7 ON AFTER GOOD READ FOR XX SECs"}, {47, 12, "F8 NO RELAY AFTER GOOD READ"},
    {29, 25, "\x18 for more  \x19 for more"},
};

// The fixed times are part of the letters and use the units of the prompted keys: "STE02" is two
// tens of milliseconds, the 20 ms of the page text, and "RTE05" is 5 seconds.
constexpr ProgrammingKey kPage3Keys[] = {
    Plain(&F::f1Pressed, "STE02"),
    Plain(&F::f2Pressed, "STE07"),
    Plain(&F::f3Pressed, "STE15"),
    Prompted(&F::f4Pressed, "# 10mS: 00", 18, 2, "STE"),
    Plain(&F::f5Pressed, "STD"),
    Plain(&F::f6Pressed, "RTE05"),
    Prompted(&F::f7Pressed, "# Seconds: 00", 21, 2, "RTE"),
    Plain(&F::f8Pressed, "RTD"),
};

// Page 4: the LEDs after a good read and after power-up.
constexpr PageLine kPage4Lines[] = {
    {4, 8, "----------------  LED'S  ------------------"},
    {6, 10, "F1  GREEN LED ON AFTER GOOD READ FOR XX SEC"},
    {6, 11, "F2  RED   LED ON AFTER GOOD READ FOR XX SEC"},
    {6, 12, "F3  GREEN LED ON AFTER GOOD READ DISABLED"},
    {6, 13, "F4  RED   LED ON AFTER GOOD READ DISABLED"},
    {6, 14, "F5  GREEN LED ON AFTER POWER UP"},
    {6, 15, "F6  RED   LED ON AFTER POWER UP"},
    {6, 16, "F7  GREEN LED OFF AFTER POWER UP"},
    {6, 17, "F8  RED   LED OFF AFTER POWER UP"},
    {33, 25, "\x18 for more"},
};

constexpr ProgrammingKey kPage4Keys[] = {
    Prompted(&F::f1Pressed, "# Seconds: 00", 21, 2, "LGE"),
    Prompted(&F::f2Pressed, "# Seconds: 00", 21, 2, "LRE"),
    LastNumber(&F::f3Pressed, "LGD"),
    LastNumber(&F::f4Pressed, "LRD"),
    LastNumber(&F::f5Pressed, "LGO"),
    LastNumber(&F::f6Pressed, "LRO"),
    LastNumber(&F::f7Pressed, "LGF"),
    LastNumber(&F::f8Pressed, "LRF"),
};

// Page 2 is at index 0. The flag is false for the last page, which keeps Down from asking for a
// page 5.
constexpr ProgrammingPage kProgrammingPages[] = {
    {kPage2Lines, kPage2Keys, true},
    {kPage3Lines, kPage3Keys, true},
    {kPage4Lines, kPage4Keys, false},
};

// These two bounds must match the rows of kProgrammingPages; a page added there needs a higher
// last number.
constexpr int kFirstProgrammingPage = 2;
constexpr int kLastProgrammingPage = 4;

// The first row whose flag is set wins; null means that the page has no command for the key.
const ProgrammingKey* PressedKey(const ProgrammingPage& page) {
  for (const ProgrammingKey& key : page.keys)
    if (KeyFlags.*(key.flag)) return &key;
  return nullptr;
}

void BeforeCommand(const ProgrammingKey& key) {
  switch (key.before) {
    case BeforeSending::kBeepTwice:
      Beep();
      // Two beeps are this one and the one of the next case.
      [[fallthrough]];
    case BeforeSending::kBeepOnce:
      Beep();
      break;
    case BeforeSending::kPrompt:
      // Leaves the new digits in numberText, which the command text is built from afterwards.
      PromptNumber(key.prompt, key.fieldColumn, key.width);
      break;
    case BeforeSending::kNothing:
      break;
  }
}

// Every key that reaches here opens and closes the port; only a key of the table sends.
void RunPageKey(const ProgrammingPage& page) {
  const ProgrammingKey* key = PressedKey(page);
  if (!OpenCommandPort()) {
    ReportCommandPortFailure();
    return;
  }
  if (key) {
    // Must come before ProgrammingCommandText, or a prompted key would send the digits of the
    // prompt before it.
    BeforeCommand(*key);
    FrameCommand(ProgrammingCommandText(*key).View());
    SendCommand();
  }
  FinishCommand();
}

}  // namespace

const ProgrammingPage& ProgrammingPageTable(int page) {
  // Clamping keeps the index within 0 to 2: page 1 is taken as 2 and gives index 0, page 9 is
  // taken as 4 and gives index 2.
  if (page < kFirstProgrammingPage) page = kFirstProgrammingPage;
  if (page > kLastProgrammingPage) page = kLastProgrammingPage;
  return kProgrammingPages[page - kFirstProgrammingPage];
}

ShortString ProgrammingCommandText(const ProgrammingKey& key) {
  ShortString text;
  // One byte of value 0, not the character "0"; it stands ahead of the letters in each programming
  // command.
  text.Append(uint8_t{0});
  text.Append(key.letters);
  if (key.withNumberText) text.Append(numberText.View());
  return text;
}

int ProgrammingCommandPage(int page) {
  const ProgrammingPage& table = ProgrammingPageTable(page);
  DrawCommandPage("PROGRAMMING COMMAND TESTS", 25);
  for (const PageLine& line : table.lines) platform::WriteAt(line.column, line.row, line.text);
  for (;;) {
    WaitKey();
    ClearRow(kPromptRow);
    // From page 2 this returns 1, which RunCommandTestMode turns into SerialCommandPage. The
    // moving keys are tested before the table, so they win over a command key.
    if (KeyFlags.upPressed) return page - 1;
    // On page 4 Down falls through to RunPageKey, which opens and closes the port and, with no row
    // for Down, sends nothing.
    if (KeyFlags.downPressed && table.hasNextPage) return page + 1;
    // Tested before RunPageKey, so leaving does not touch the port.
    if (KeyFlags.escPressed) return kLeaveCommandTests;
    RunPageKey(table);
  }
}
