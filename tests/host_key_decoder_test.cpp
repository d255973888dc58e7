// The terminal key decoder: byte strings as the terminals send them, keys in the BIOS form.
#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/terminfo_keys.h"

namespace {

using host::KeyDecoder;
using host::TerminalFamily;
using Bytes = std::vector<int>;

// Checks which bytes the decoder hands out for given terminal input: a character as one byte,
// other keys as 0 followed by a scan code. Most cases are table rows that go through Decode, which
// gives each input a new decoder, lets the Esc delay pass and compares the complete output. Tests
// about timing hold one decoder and alternate Feed with TimePassed, so the delay is simulated and
// never slept through. The last group takes its key strings from the terminal descriptions
// installed on the machine and skips a terminal that has none.
constexpr int X = 0;  // the 0 that announces a scan code, for readability

// Takes out what is decoded and leaves an unfinished sequence pending, so a test can go on with
// the same decoder and see just the new keys.
Bytes Drain(KeyDecoder& decoder) {
  Bytes out;
  while (decoder.HasOutput()) out.push_back(decoder.TakeByte());
  return out;
}

// Feeds `input` at once, then lets the Esc delay pass.
Bytes Decode(std::string_view input, TerminalFamily family = TerminalFamily::Xterm) {
  KeyDecoder decoder(family);
  decoder.Feed(input);
  // Settles input that is still ambiguous: "\x1bO" becomes Alt-O and "\x1b[" is dropped. Without
  // this step both would stay pending and give no output.
  decoder.TimePassed(KeyDecoder::kEscapeDelayMs);
  return Drain(decoder);
}

struct Case {
  const char* what;
  // A std::string rather than a C string, because the Ctrl-2 case consists of a single NUL byte.
  std::string input;
  // The entire output, not just its start; an empty list means that the input must produce
  // nothing.
  Bytes expected;
};

void ExpectAll(const std::vector<Case>& cases, TerminalFamily family) {
  for (const Case& c : cases) EXPECT_EQ(Decode(c.input, family), c.expected) << c.what;
}

// What every terminal of the four sends alike, in normal and in application cursor mode.
const std::vector<Case> kCommonKeys = {
    {"F1 SS3", "\x1bOP", {X, 59}},
    {"F2 SS3", "\x1bOQ", {X, 60}},
    {"F3 SS3", "\x1bOR", {X, 61}},
    {"F4 SS3", "\x1bOS", {X, 62}},
    {"F1 vt220", "\x1b[11~", {X, 59}},
    {"F4 vt220", "\x1b[14~", {X, 62}},
    {"F5", "\x1b[15~", {X, 63}},
    {"F6", "\x1b[17~", {X, 64}},
    {"F7", "\x1b[18~", {X, 65}},
    {"F8", "\x1b[19~", {X, 66}},
    {"F9", "\x1b[20~", {X, 67}},
    {"F10", "\x1b[21~", {X, 68}},
    {"Up CSI", "\x1b[A", {X, 72}},
    {"Down CSI", "\x1b[B", {X, 80}},
    {"Right CSI", "\x1b[C", {X, 77}},
    {"Left CSI", "\x1b[D", {X, 75}},
    {"Up SS3", "\x1bOA", {X, 72}},
    {"Down SS3", "\x1bOB", {X, 80}},
    {"Right SS3", "\x1bOC", {X, 77}},
    {"Left SS3", "\x1bOD", {X, 75}},
    {"Home [1~", "\x1b[1~", {X, 71}},
    {"End [4~", "\x1b[4~", {X, 79}},
    {"Home [H", "\x1b[H", {X, 71}},
    {"End [F", "\x1b[F", {X, 79}},
    {"Home OH", "\x1bOH", {X, 71}},
    {"End OF", "\x1bOF", {X, 79}},
    {"Home [7~", "\x1b[7~", {X, 71}},
    {"End [8~", "\x1b[8~", {X, 79}},
    {"Ins", "\x1b[2~", {X, 82}},
    {"Del", "\x1b[3~", {X, 83}},
    {"PgUp", "\x1b[5~", {X, 73}},
    {"PgDn", "\x1b[6~", {X, 81}},
    {"Shift-F1", "\x1b[1;2P", {X, 84}},
    {"Shift-F2", "\x1b[1;2Q", {X, 85}},
    {"Shift-F3", "\x1b[1;2R", {X, 86}},
    {"Shift-F4", "\x1b[1;2S", {X, 87}},
    {"Shift-F5", "\x1b[15;2~", {X, 88}},
    {"Shift-F6", "\x1b[17;2~", {X, 89}},
    {"Shift-F7", "\x1b[18;2~", {X, 90}},
    {"Shift-F8", "\x1b[19;2~", {X, 91}},
    {"Shift-F1 SS3", "\x1bO2P", {X, 84}},
    {"Shift-F3 vt220", "\x1b[25~", {X, 86}},
    {"Shift-F7 vt220", "\x1b[31~", {X, 90}},
    {"Ctrl-F1", "\x1b[1;5P", {X, 94}},
    {"Alt-F1", "\x1b[1;3P", {X, 104}},
    {"Ctrl-PgUp", "\x1b[5;5~", {X, 132}},
    {"Ctrl-Left", "\x1b[1;5D", {X, 115}},
    {"Shift-Up", "\x1b[1;2A", {X, 72}},
    {"Shift-Tab", "\x1b[Z", {X, 15}},
    {"keypad Enter", "\x1bOM", {13}},
    {"keypad 7", "\x1bOw", {'7'}},
    {"linux F1", "\x1b[[A", {X, 59}},
    {"linux F5", "\x1b[[E", {X, 63}},
};

TEST(KeyDecoder, KeysOfXtermTmuxAndScreen) {
  ExpectAll(kCommonKeys, TerminalFamily::Xterm);
  // These two sequences are the reason for the families: here they give nothing, while the Vt220
  // family reads them as Shift-F1 and Shift-F2.
  ExpectAll({{"F11 is no BIOS key", "\x1b[23~", {}}, {"F12 is no BIOS key", "\x1b[24~", {}}},
            TerminalFamily::Xterm);
}

TEST(KeyDecoder, KeysOfTheLinuxConsole) {
  ExpectAll(kCommonKeys, TerminalFamily::Vt220);
  // The numbers have gaps at 27 and 30, so no fixed offset leads to the scan code: 23 gives 84 (61
  // less), 28 gives 88 (60 less) and 34 gives 93 (59 less).
  ExpectAll({{"Shift-F1", "\x1b[23~", {X, 84}},
             {"Shift-F2", "\x1b[24~", {X, 85}},
             {"Shift-F4", "\x1b[26~", {X, 87}},
             {"Shift-F5", "\x1b[28~", {X, 88}},
             {"Shift-F6", "\x1b[29~", {X, 89}},
             {"Shift-F10", "\x1b[34~", {X, 93}}},
            TerminalFamily::Vt220);
  EXPECT_EQ(host::FamilyOfTerm("linux"), TerminalFamily::Vt220);
  EXPECT_EQ(host::FamilyOfTerm("tmux-256color"), TerminalFamily::Xterm);
  EXPECT_EQ(host::FamilyOfTerm("screen-256color"), TerminalFamily::Xterm);
}

TEST(KeyDecoder, CharactersAndControlKeys) {
  // The leading 0 keeps equal numbers apart: Ctrl-C is the single byte 3, Ctrl-2 is 0 and then 3.
  ExpectAll(
      {
          {"letters", "aZ", {'a', 'Z'}},
          {"Enter as CR", "\r", {13}},
          {"Enter as LF", "\n", {13}},
          {"Backspace as DEL", "\x7f", {8}},
          {"Backspace as BS", "\b", {8}},
          {"Ctrl-2 / Ctrl-Space", std::string(1, '\0'), {X, 3}},
          {"Ctrl-B and Ctrl-C are their own codes", "\x02\x03", {2, 3}},
          {"Tab", "\t", {9}},
          {"Ctrl-backslash", "\x1c", {28}},
      },
      TerminalFamily::Xterm);
}

TEST(KeyDecoder, AltWithLettersAndDigitsGivesTheirScanCodes) {
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  // In the order of the alphabet, one for each letter above; the values follow the rows of the
  // keyboard, so q, w, e are 16, 17, 18 while a is 30.
  const int scans[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  for (int i = 0; i < 26; ++i) {
    std::string lower = {'\x1b', letters[i]};
    // Alt with a capital gives the same scan code, so the case of the letter is lost.
    std::string upper = {'\x1b', char(letters[i] - 'a' + 'A')};
    EXPECT_EQ(Decode(lower), (Bytes{X, scans[i]})) << lower;
    EXPECT_EQ(Decode(upper), (Bytes{X, scans[i]})) << upper;
  }
  // The literal is split because a hex escape takes in all the hex digits that follow it: "\x1b1"
  // would be one escape, not Esc and '1'.
  EXPECT_EQ(Decode("\x1b"
                   "1"),
            (Bytes{X, 120}));
  // 0 comes after 9 as on the keyboard, so its code is 129 and not one below the 120 of 1.
  EXPECT_EQ(Decode("\x1b"
                   "0"),
            (Bytes{X, 129}));
  // Two Alt keys in one feed: the second Esc starts a new key because the first is already
  // complete.
  EXPECT_EQ(Decode("\x1b-\x1b="), (Bytes{X, 130, X, 131}));
  EXPECT_EQ(Decode("\x1b,"), Bytes{}) << "Alt with punctuation is no BIOS key";
}

TEST(KeyDecoder, PlainEscIsToldFromAltByTheDelay) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.MsUntilDecided(), KeyDecoder::kEscapeDelayMs);
  // One millisecond short of the delay, the Esc must still be open, with exactly that millisecond
  // left.
  decoder.TimePassed(KeyDecoder::kEscapeDelayMs - 1);
  EXPECT_FALSE(decoder.HasOutput());
  EXPECT_EQ(decoder.MsUntilDecided(), 1u);
  decoder.Feed("x");  // in time: Alt-X
  EXPECT_EQ(Drain(decoder), (Bytes{X, 45}));
  EXPECT_FALSE(decoder.Pending());

  decoder.Feed("\x1b");
  decoder.TimePassed(KeyDecoder::kEscapeDelayMs);  // too late: Esc, then x
  decoder.Feed("x");
  EXPECT_EQ(Drain(decoder), (Bytes{27, 'x'}));

  // A sequence that arrives in pieces, each within the delay, is still one key.
  decoder.Feed("\x1b");
  // The pieces stay one key as long as kEscapeDelayMs is longer than these 10 ms pauses.
  decoder.TimePassed(10);
  decoder.Feed("[");
  decoder.TimePassed(10);
  decoder.Feed("1");
  decoder.TimePassed(10);
  decoder.Feed("~");
  EXPECT_EQ(Drain(decoder), (Bytes{X, 71}));
}

TEST(KeyDecoder, EscBeforeOtherInputStandsAlone) {
  // An Esc followed by a byte that can't form an Alt key is given out as 27, and that byte is
  // decoded afresh: "\x1b\x1b[A" gives 27 and then 0, 72 for Up.
  ExpectAll(
      {
          {"two Escs", "\x1b\x1b", {27, 27}},
          {"Esc then Up", "\x1b\x1b[A", {27, X, 72}},
          {"Esc then Enter", "\x1b\r", {27, 13}},
          {"Esc then a UTF-8 character", "\x1b\xc3\xa9", {27, 0x82}},
          {"Alt-O alone after the delay", "\x1bO", {X, 24}},
          {"Alt-[ alone is no key", "\x1b[", {}},
      },
      TerminalFamily::Xterm);
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  // The letter after each sequence shows where the decoder thinks it ended: in "\x1b[1;2Xa" the X
  // closes it and only 'a' comes out, with no stray 27 or digits. A control character inside a
  // sequence drops what came before and still counts itself, so "\x1b[1\r" gives 13.
  ExpectAll(
      {
          {"unknown final", "\x1b[1;2Xa", {'a'}},
          {"unknown number", "\x1b[99~b", {'b'}},
          {"private parameters", "\x1b[?1;2cc", {'c'}},
          {"bracketed paste marks", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
          {"Ctrl-Up is no BIOS key", "\x1b[1;5Ad", {'d'}},
          {"unknown SS3", "\x1bOzq", {'q'}},
          {"over-long sequence", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13~e", {'e'}},
          {"broken by Esc", "\x1b[1\x1b[B", {X, 80}},
          {"broken by a control", "\x1b[1\r", {13}},
      },
      TerminalFamily::Xterm);
}

TEST(KeyDecoder, Utf8CharactersBecomeTheirScreenBytes) {
  // A character with no screen byte vanishes without a substitute, and broken input must not
  // swallow the text behind it: "\xe2\x95" lacks its third byte, yet both 'x' and 'y' arrive.
  ExpectAll(
      {
          {"e acute", "\xc3\xa9", {0x82}},
          {"box corner", "\xe2\x95\x94", {0xC9}},
          {"pound sign", "\xc2\xa3", {0x9C}},
          {"smiley glyph", "\xe2\x98\xba", {1}},
          {"no-break space", "\xc2\xa0", {255}},
          {"euro sign has no byte",
           "\xe2\x82\xac"
           "a",
           {'a'}},
          {"emoji has no byte",
           "\xf0\x9f\x98\x80"
           "b",
           {'b'}},
          {"invalid byte then text",
           "\xff"
           "abc",
           {'a', 'b', 'c'}},
          {"stray continuation then text",
           "\x80\x80"
           "ok",
           {'o', 'k'}},
          {"broken character then text",
           "\xe2\x95"
           "xy",
           {'x', 'y'}},
          {"overlong form is dropped",
           "\xc0\xaf"
           "z",
           {'z'}},
          {"surrogate is dropped",
           "\xed\xa0\x80"
           "z",
           {'z'}},
          {"broken character then Esc sequence", "\xc3\x1b[A", {X, 72}},
      },
      TerminalFamily::Xterm);
}

TEST(KeyDecoder, UnfinishedUtf8CharacterWaitsForTheDelay) {
  KeyDecoder decoder;
  decoder.Feed("\xe2\x95");
  // Two bytes of a three-byte character: nothing can be given out yet, and the missing byte
  // completes it as 0xC9.
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("\x94");
  EXPECT_EQ(Drain(decoder), (Bytes{0xC9}));
  decoder.Feed("\xe2");
  // The Esc delay limits unfinished characters as well; afterwards the lone first byte is
  // forgotten and nothing is pending.
  decoder.TimePassed(KeyDecoder::kEscapeDelayMs);
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed(
      "\x95\x94"
      "a");  // the continuation came too late: dropped
  EXPECT_EQ(Drain(decoder), (Bytes{'a'}));
}

TEST(KeyDecoder, AddedSequencesTakePrecedence) {
  KeyDecoder decoder;
  // The flag in BiosKey selects the two-byte form, so this key is drained as 0, 84.
  EXPECT_TRUE(decoder.AddSequence("\x1b[23~", host::BiosKey{true, 84}));
  EXPECT_FALSE(decoder.AddSequence("\x7f", host::BiosKey{true, 1})) << "not an Esc sequence";
  // "\x1b[1~" is already complete at the '~', so a match that needs the 'x' could never be
  // reached.
  EXPECT_FALSE(decoder.AddSequence("\x1b[1~x", host::BiosKey{true, 1})) << "ends too late";
  decoder.Feed("\x1b[23~");
  EXPECT_EQ(Drain(decoder), (Bytes{X, 84}));
}

// The terminal descriptions of this machine, read the way the key source reads them; the key
// strings fed are the terminfo library's own reading of the same description.
class TerminfoKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminfoKeys, NamedKeysComeFromTheTerminalDescription) {
  int error = 0;
  // With a place to store the error, setupterm returns on an unknown terminal; given a null
  // pointer it would print a message and exit the test program.
  if (setupterm(GetParam(), -1, &error) != OK) GTEST_SKIP() << "no terminfo for " << GetParam();
  host::TerminfoEntry entry;
  ASSERT_TRUE(entry.Load(GetParam()));
  KeyDecoder decoder(host::FamilyOfTerm(GetParam()));
  // A lower bound above the 13 capabilities checked below, so loading just those would not be
  // enough.
  EXPECT_GE(host::AddTerminfoKeys(decoder, entry), 20);
  struct Capability {
    const char* name;
    int scan;
  };
  const Capability named[] = {{"kf1", 59},   {"kf5", 63},   {"kf10", 68},  {"khome", 71},
                              {"kend", 79},  {"kcuu1", 72}, {"kcud1", 80}, {"kcub1", 75},
                              {"kcuf1", 77}, {"kpp", 73},   {"knp", 81},   {"kich1", 82},
                              {"kdch1", 83}};
  for (const Capability& c : named) {
    char* value = tigetstr(c.name);
    // tigetstr has two ways to say no: null for an absent string and -1 for a name that is not a
    // string capability. Neither may reach Feed.
    ASSERT_TRUE(value != nullptr && value != reinterpret_cast<char*>(-1)) << c.name;
    decoder.Feed(value);
    // No time passes between the two calls, so each key string must be recognised as complete by
    // its own last byte.
    EXPECT_EQ(Drain(decoder), (Bytes{X, c.scan})) << GetParam() << " " << c.name;
  }
  // Shift-F1 as the description numbers it: kf13 where it has twelve keys per modifier,
  // kf11 where Shift-F1 is F11.
  char* more = tigetstr("kf21");
  // kf21 tells the numberings apart: with ten keys per modifier Shift-F1 to Shift-F10 are kf11 to
  // kf20, and kf21 is not among them.
  const char* shiftF1 = (more && more != reinterpret_cast<char*>(-1)) ? "kf13" : "kf11";
  // A description without this key is accepted, unlike the capabilities above, which must be
  // present.
  if (char* value = tigetstr(shiftF1); value && value != reinterpret_cast<char*>(-1)) {
    decoder.Feed(value);
    EXPECT_EQ(Drain(decoder), (Bytes{X, 84})) << GetParam() << " " << shiftF1;
  }
  // Frees the description that setupterm made current, as each terminal sets up its own.
  del_curterm(cur_term);
}

// The terminal names contain hyphens, which test names may not, so the cases are numbered and the
// failure messages print the name.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminfoKeys,
                         ::testing::Values("xterm-256color", "tmux-256color", "screen-256color",
                                           "linux"));

}  // namespace
