// The console's own reading of terminal descriptions: every compiled entry of this machine read
// as the terminfo library reads it, the parameter language put in as the library puts it in,
// and hostile entries and places that are refused without reading past their bytes or blocking.
#include <curses.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/host/terminal/terminfo_entry.h"
#include "platform/host/terminal/terminfo_parameters.h"

namespace {

using host::FormatParameters;
using host::TermFlag;
using host::TerminfoEntry;
using host::TermNumber;
using host::TermString;

// The names the terminfo library knows the capabilities by.
const std::pair<TermFlag, const char*> kFlags[] = {{TermFlag::kAutoMargins, "am"},
                                                   {TermFlag::kNewlineGlitch, "xenl"},
                                                   {TermFlag::kGenericType, "gn"},
                                                   {TermFlag::kHardCopy, "hc"},
                                                   {TermFlag::kBackColourErase, "bce"}};
const std::pair<TermNumber, const char*> kNumbers[] = {{TermNumber::kColumns, "cols"},
                                                       {TermNumber::kLines, "lines"},
                                                       {TermNumber::kColours, "colors"},
                                                       {TermNumber::kPairs, "pairs"},
                                                       {TermNumber::kNoColourVideo, "ncv"}};
// The names are passed to tigetstr, so they must be spelled as the library spells them. The
// function keys are not listed here: the comparison builds their names, kf0 to kf63, in a loop.
const std::pair<TermString, const char*> kStrings[] = {
    {TermString::kBell, "bel"},
    {TermString::kScrollRegion, "csr"},
    {TermString::kClear, "clear"},
    {TermString::kColumnAddress, "hpa"},
    {TermString::kCursorAddress, "cup"},
    {TermString::kHome, "home"},
    {TermString::kCursorHidden, "civis"},
    {TermString::kCursorNormal, "cnorm"},
    {TermString::kEnterLineDrawing, "smacs"},
    {TermString::kBold, "bold"},
    {TermString::kEnterCa, "smcup"},
    {TermString::kEnterInsert, "smir"},
    {TermString::kReverse, "rev"},
    {TermString::kExitLineDrawing, "rmacs"},
    {TermString::kExitAttributes, "sgr0"},
    {TermString::kExitCa, "rmcup"},
    {TermString::kExitInsert, "rmir"},
    {TermString::kFlash, "flash"},
    {TermString::kInsertCharacter, "ich1"},
    {TermString::kKeyDelete, "kdch1"},
    {TermString::kKeyDown, "kcud1"},
    {TermString::kKeyHome, "khome"},
    {TermString::kKeyInsert, "kich1"},
    {TermString::kKeyLeft, "kcub1"},
    {TermString::kKeyPageDown, "knp"},
    {TermString::kKeyPageUp, "kpp"},
    {TermString::kKeyRight, "kcuf1"},
    {TermString::kKeyUp, "kcuu1"},
    {TermString::kKeypadLocal, "rmkx"},
    {TermString::kMetaOn, "smm"},
    {TermString::kParmInsert, "ich"},
    {TermString::kRowAddress, "vpa"},
    {TermString::kScrollForward, "ind"},
    {TermString::kLineCharacters, "acsc"},
    {TermString::kEnterAutoMargins, "smam"},
    {TermString::kExitAutoMargins, "rmam"},
    {TermString::kEnableLineDrawing, "enacs"},
    {TermString::kKeyEnd, "kend"},
    {TermString::kOriginalPair, "op"},
    {TermString::kSetForeground, "setf"},
    {TermString::kSetBackground, "setb"},
    {TermString::kSetAnsiForeground, "setaf"},
    {TermString::kSetAnsiBackground, "setab"},
};

// tigetstr has two answers for "no value": null for an absent or cancelled string, and the pointer
// -1 for a name it does not know as a string. Both become null here. Any other result points into
// the library's current description and is valid until del_curterm.
const char* LibraryString(const char* name) {
  char* value = tigetstr(name);
  return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// Makes a capability printable, so that a failed comparison can be read: ESC [ H becomes \033[H. A
// null pointer becomes "(absent)" and an empty string stays empty, so the two do not compare
// equal.
std::string Shown(const char* value) {
  if (value == nullptr) return "(absent)";
  std::string text;
  for (const char* p = value; *p; ++p) {
    // Where char is signed, a byte such as 0x80 would be negative, and %o would print it as a long
    // 32-bit value instead of \200.
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\%03o", c);
      text += code;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// Every terminal type that has a compiled entry in the system's directories.
std::vector<std::string> SystemTerminalTypes() {
  // A set, because the same type can have an entry in more than one directory; each name is then
  // compared once, in sorted order.
  std::set<std::string> names;
  for (const char* top : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    DIR* dir = opendir(top);
    if (dir == nullptr) continue;
    while (dirent* letter = readdir(dir)) {
      if (letter->d_name[0] == '.') continue;
      const std::string sub = std::string(top) + "/" + letter->d_name;
      // The entries lie one level down, in subdirectories. Anything at this level that cannot be
      // opened as a directory is passed over.
      DIR* inner = opendir(sub.c_str());
      if (inner == nullptr) continue;
      while (dirent* entry = readdir(inner)) {
        if (entry->d_name[0] != '.') names.insert(entry->d_name);
      }
      closedir(inner);
    }
    closedir(dir);
  }
  return {names.begin(), names.end()};
}

// Loads `name` with the library (sizes from the entry alone) and with TerminfoEntry.
bool LoadBoth(const char* name, TerminfoEntry& entry) {
  int error = 0;
  // With an error pointer given, setupterm returns its failure; with a null one it would print a
  // message and end the test program. On success it leaves the description in cur_term, which the
  // caller frees after its last use of the library's strings.
  if (setupterm(name, -1, &error) != OK) return false;
  return entry.Load(name);
}

TEST(TerminfoEntry, EveryEntryOfTheMachineReadsAsTheLibraryReadsIt) {
  // Must come before setupterm: it keeps LINES, COLUMNS and the window size out of the library's
  // answers, so cols and lines are the entry's own numbers.
  use_env(FALSE);
  const std::vector<std::string> types = SystemTerminalTypes();
  if (types.empty()) GTEST_SKIP() << "no compiled terminal descriptions here";
  int compared = 0;
  for (const std::string& type : types) {
    TerminfoEntry entry;
    int error = 0;
    // The library decides which types count: one that it refuses is skipped, but one that it loads
    // must load here too.
    if (setupterm(type.c_str(), -1, &error) != OK) continue;
    ASSERT_TRUE(entry.Load(type.c_str())) << type;
    ++compared;
    for (const auto& [flag, name] : kFlags) {
      // tigetflag gives 1 for a set flag, 0 for an absent or cancelled one and -1 for a name that
      // is no flag, so only a positive answer means set.
      EXPECT_EQ(entry.Flag(flag), tigetflag(name) > 0) << type << " " << name;
    }
    for (const auto& [number, name] : kNumbers) {
      const int library = tigetnum(name);
      // The library tells an absent number (-1) from a name that is no number (-2); TerminfoEntry
      // has the single answer -1, so both are folded into it.
      EXPECT_EQ(entry.Number(number), library < 0 ? -1 : library) << type << " " << name;
    }
    for (const auto& [string, name] : kStrings) {
      EXPECT_EQ(Shown(entry.String(string)), Shown(LibraryString(name))) << type << " " << name;
    }
    for (int n = 0; n <= 63; ++n) {
      const std::string name = "kf" + std::to_string(n);
      EXPECT_EQ(Shown(entry.FunctionKey(n)), Shown(LibraryString(name.c_str())))
          << type << " " << name;
    }
    // Frees what setupterm allocated for this type. The strings from LibraryString point into it,
    // so the comparisons have to be finished by now.
    del_curterm(cur_term);
  }
  // Guards against an empty pass: if the library had refused every type, the loop would have
  // checked nothing.
  EXPECT_GT(compared, 0);
}

TEST(TerminfoParameters, EveryTemplateOfTheMachineGivesWhatTheLibraryGives) {
  use_env(FALSE);
  struct Use {
    const char* name;
    // Each case holds one or two values. Its size chooses the call below: one value passes p[0]
    // alone, any other size reads p[1] as well.
    std::vector<std::vector<int>> cases;
  };
  // Values on both sides of 8 and 16, where colour templates commonly change form, as from 3x to
  // 9x and then to 38;5;x, with 255 as the last of 256 colours.
  const std::vector<std::vector<int>> colours = {{0}, {1}, {7}, {8}, {9}, {15}, {16}, {255}};
  const std::vector<Use> uses = {
      {"cup", {{0, 0}, {24, 79}, {9, 99}, {99, 9}, {199, 300}}},
      {"csr", {{0, 24}, {3, 17}, {0, 0}}},
      {"hpa", {{0}, {79}, {120}}},
      {"vpa", {{0}, {24}}},
      {"ich", {{1}, {12}}},
      {"setaf", colours},
      {"setab", colours},
      {"setf", colours},
      {"setb", colours},
  };
  int compared = 0;
  for (const std::string& type : SystemTerminalTypes()) {
    TerminfoEntry entry;
    if (!LoadBoth(type.c_str(), entry)) continue;
    for (const Use& use : uses) {
      const char* templ = LibraryString(use.name);
      if (templ == nullptr) continue;
      for (const std::vector<int>& p : use.cases) {
        // tiparm returns a buffer of the library's that its next call overwrites, so each result
        // is compared before another one is asked for.
        const char* library = p.size() == 1 ? tiparm(templ, p[0]) : tiparm(templ, p[0], p[1]);
        const std::string own =
            p.size() == 1 ? FormatParameters(templ, {p[0]}) : FormatParameters(templ, {p[0], p[1]});
        EXPECT_EQ(Shown(own.c_str()), Shown(library)) << type << " " << use.name;
        ++compared;
      }
    }
    del_curterm(cur_term);
  }
  if (compared == 0) GTEST_SKIP() << "no compiled terminal descriptions here";
}

// The codes of the language one by one, against the library on the same templates.
TEST(TerminfoParameters, EachCodeAsTheLibraryPutsItIn) {
  // Traced with the parameters 5 and 3: the one-based template gives "6;4", the character constant
  // gives 65 + 5, the letter F, and the variables give 3 - 5 = -2. In the else-if template a first
  // parameter of 5 gives "35", while 13 fails the test against 8, passes the one against 16 and
  // gives "95".
  const char* const templates[] = {
      "%%%p1%d",     // a percent sign
      "%p1%c%p2%c",  // characters (0 sent as 0200)
      "%p1%02d|%p2%3d|%p1%-4d|%p2%x|%p1%X|%p2%o|%p1%#x|%p2%:-3d|%p1%+d|%p2% d",
      "%p1%2.3d",       // precision
      "%i%p1%d;%p2%d",  // ANSI one-based
      "%p1%{10}%+%d %p1%{3}%-%d %p1%{3}%*%d %p1%{4}%/%d %p1%{4}%m%d",
      "%p1%{0}%/%d %p1%{0}%m%d",  // division by zero
      "%p1%{6}%&%d %p1%{6}%|%d %p1%{6}%^%d %p1%!%d %p1%~%d",
      "%p1%{5}%=%d %p1%{5}%>%d %p1%{5}%<%d %p1%p2%A%d %p1%p2%O%d",
      "%p1%'A'%+%c",                                                   // a character constant
      "%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",  // else-if
      "%?%p1%t%?%p2%tboth%eone%;%enone%;",                             // nested
      "%?%p1%{3}%>%tbig%;end",                                         // no else
      "%p1%Pa%p2%Pb%gb%ga%-%d",                                        // variables
      "%p2%d%p1%d%p2%d",                                               // any order, more than once
      "%d;%d",                  // no %p: the parameters stand on the stack
      "\x1b[%p1%d;%p2%dH$<5>",  // padding stays
  };
  // Zeros reach the special case of %c and the false side of conditions, unequal pairs show
  // swapped parameters, and -3 shows how signed values pass through %x, %o, the division and the
  // comparisons.
  const int cases[][2] = {{0, 0}, {1, 0}, {0, 1}, {5, 3}, {7, 12}, {13, 250}, {-3, 4}};
  for (const char* templ : templates) {
    for (const auto& p : cases) {
      const std::string own = FormatParameters(templ, {p[0], p[1]});
      const char* library = tiparm(templ, p[0], p[1]);
      // Without this stop a null from the library would be shown as "(absent)" and read like an
      // ordinary difference in output.
      ASSERT_NE(library, nullptr) << templ;
      EXPECT_EQ(Shown(own.c_str()), Shown(library)) << templ << " with " << p[0] << ", " << p[1];
    }
  }
}

TEST(TerminfoParameters, HostileTemplatesStayBounded) {
  // Fields far wider than a terminal, a template of nothing but output, unfinished codes.
  EXPECT_LE(FormatParameters("%p1%999999999d", {1}).size(), 200u);
  EXPECT_LE(FormatParameters(std::string(100000, 'x'), {}).size(), 8192u);
  std::string wide;
  // Each field is only 60 wide, but 2000 of them would make 120000 bytes, so a limit on single
  // fields is not enough: the output as a whole has to be bounded.
  for (int i = 0; i < 2000; ++i) wide += "%p1%60d";
  EXPECT_LE(FormatParameters(wide, {1}).size(), 8192u);
  // Each template ends in the middle of a code. The exact output is left open; what counts is that
  // formatting returns, with no more than a few bytes.
  for (const char* unfinished : {"%", "%p", "%{12", "%'", "%?%t", "%e", "%:", "%2.", "%P", "%g"}) {
    EXPECT_LE(FormatParameters(unfinished, {1, 2}).size(), 8u) << unfinished;
  }
  // Sums wrap at 32 bits: 2147483647 + 1 gives -2147483648.
  EXPECT_EQ(FormatParameters("%{2147483647}%{1}%+%d", {}), "-2147483648");
  // A constant too large for an int stops at the largest int while its digits are read, unlike a
  // sum, which wraps.
  EXPECT_EQ(FormatParameters("%{99999999999}%d", {}), "2147483647");
  EXPECT_EQ(FormatParameters("%i%p1%d", {2147483647}), "-2147483648") << "wraps, as the sum";
}

// A compiled entry written by hand: the header, names, flags, numbers, offsets and strings.
std::string Entry(bool wide, std::vector<int> flags, std::vector<int> numbers,
                  std::vector<int> offsets, const std::string& table,
                  const std::string& names = "qm-test|a test terminal") {
  std::string out;
  // Low byte first, as compiled entries are stored on any machine. Negative marks come out in
  // two's complement: -1 (absent) as FF FF and -2 (cancelled) as FE FF.
  auto put16 = [&](int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  // The magic number tells the reader the size of the numbers section: 01036 announces 32-bit
  // numbers, 0432 16-bit ones. Every other section has the same layout in both forms.
  put16(wide ? 01036 : 0432);
  // The size counts the NUL that ends the names.
  put16(static_cast<int>(names.size() + 1));
  put16(static_cast<int>(flags.size()));
  put16(static_cast<int>(numbers.size()));
  put16(static_cast<int>(offsets.size()));
  put16(static_cast<int>(table.size()));
  out += names;
  out += '\0';
  for (int f : flags) out += static_cast<char>(f);
  // The numbers start at an even offset. With the default names, header and names take 12 + 24 =
  // 36 bytes, so five flags end at 41 and need one byte of padding, while no flags need none.
  if (out.size() % 2) out += '\0';
  for (int n : numbers) {
    put16(n);
    // The upper half of a 32-bit number repeats the sign: 80 becomes 50 00 00 00 and -1 becomes FF
    // FF FF FF. A value above 65535 would lose its upper bits here, so the test of a large number
    // patches the bytes itself.
    if (wide) put16(n < 0 ? 0xFFFF : 0);
  }
  for (int o : offsets) put16(o);
  out += table;
  return out;
}

TEST(TerminfoEntry, ReadsBothNumberSizesAndTheMarksOfAbsence) {
  for (bool wide : {false, true}) {
    // am set, xenl cancelled; cols 80, lines absent; bel cancelled, csr absent, cup.
    std::vector<int> offsets(11, -1);
    // An offset's index is the capability's fixed place in the format: 1 is bel, 2 is csr (left at
    // -1) and 10 is cup.
    offsets[1] = -2;
    // Skips "xyz" and its NUL, so cup starts at the ESC.
    offsets[10] = 4;
    // The cancelled flag is stored as the byte 0xFE. It is not zero, so a reader that took any
    // nonzero byte as set would fail the xenl check below.
    const std::string e = Entry(wide, {0, 1, 0, 0, static_cast<char>(-2)}, {80, 0, -1}, offsets,
                                std::string("xyz\0\x1b[H\0", 8));
    TerminfoEntry entry;
    ASSERT_TRUE(entry.Parse(e)) << wide;
    EXPECT_TRUE(entry.Flag(TermFlag::kAutoMargins));
    EXPECT_FALSE(entry.Flag(TermFlag::kNewlineGlitch));
    EXPECT_FALSE(entry.Flag(TermFlag::kBackColourErase)) << "beyond the flags given";
    EXPECT_EQ(entry.Number(TermNumber::kColumns), 80);
    EXPECT_EQ(entry.Number(TermNumber::kLines), -1);
    EXPECT_EQ(entry.Number(TermNumber::kColours), -1) << "beyond the numbers given";
    EXPECT_STREQ(entry.String(TermString::kCursorAddress), "\x1b[H");
    EXPECT_EQ(entry.FunctionKey(1), nullptr) << "beyond the strings given";
    EXPECT_EQ(entry.String(TermString::kBell), nullptr) << "cancelled";
    EXPECT_EQ(entry.String(TermString::kScrollRegion), nullptr) << "absent";
  }
  // A 32-bit number larger than 16 bits.
  std::string e = Entry(true, {}, std::vector<int>(15, 0), {}, "");
  // There are no offsets and no string table, so the last four bytes are the fifteenth number,
  // which is pairs.
  const std::size_t pairsAt = e.size() - 4;
  // The bytes 70 11 01 00 make 0x011170, or 70000. A reader that took only the lower 16 bits would
  // get 4464.
  e[pairsAt] = 0x70;
  e[pairsAt + 1] = 0x11;
  e[pairsAt + 2] = 0x01;
  TerminfoEntry entry;
  ASSERT_TRUE(entry.Parse(e));
  EXPECT_EQ(entry.Number(TermNumber::kPairs), 0x011170);
}

TEST(TerminfoEntry, MalformedEntriesAreRefusedOrReadWithinTheirBytes) {
  const std::string good = Entry(false, {1}, {80}, {0, 2}, std::string("a\0b\0", 4));
  TerminfoEntry entry;
  ASSERT_TRUE(entry.Parse(good));
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string badMagic = good;
  badMagic[0] = 0x1B;
  std::string negative = good;
  // Bytes 4 and 5 hold the count of flags, low byte first, so 01 80 reads as -32767 in signed 16
  // bits.
  negative[5] = static_cast<char>(0x80);  // a negative count of flags
  std::string noNames = good;
  // Bytes 2 and 3 hold the size of the names section.
  noNames[2] = noNames[3] = 0;
  // In the 64 kB case the header keeps only the low 16 bits of 70000, a table of 4464 bytes, which
  // the file does contain. Its sections therefore fit, and the total length is what has to refuse
  // it.
  const Case refused[] = {
      {"empty", ""},
      {"a header cut short", good.substr(0, 11)},
      {"a wrong magic number", badMagic},
      {"a negative count", negative},
      {"sections longer than the file", good.substr(0, good.size() - 1)},
      {"more than 64 kB", Entry(false, {}, {}, {}, std::string(70000, 'x'))},
      {"no names section", noNames},
  };
  // The entry still holds the good description when the first case is parsed, so a refusal must
  // also drop what was loaded before.
  for (const Case& c : refused) {
    EXPECT_FALSE(entry.Parse(c.bytes)) << c.what;
    EXPECT_FALSE(entry.Loaded()) << c.what;
    EXPECT_EQ(entry.String(TermString::kCursorAddress), nullptr) << c.what;
  }
  // Offsets past the table, and a last string without its end, are absent strings.
  ASSERT_TRUE(entry.Parse(Entry(false, {}, {}, {0, 9}, std::string("ab\0cd", 5))));
  EXPECT_EQ(entry.String(TermString::kBell), nullptr) << "past the table";
  std::string cut =
      Entry(false, {}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, std::string("a\0bc", 4));
  // cup starts at offset 2 of a four-byte table and reads "bc" with no NUL after it. Returning it
  // would let the caller read past the entry's bytes.
  ASSERT_TRUE(entry.Parse(cut));
  EXPECT_EQ(entry.String(TermString::kCursorAddress), nullptr) << "runs past the table";
}

// A scratch directory that TERMINFO (or TERMINFO_DIRS) names, with entries written into it.
class TerminfoPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/qm-terminfo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      const char* value = std::getenv(name);
      // Copies the value before the setenv calls below can invalidate getenv's pointer, and keeps
      // "unset" apart from "set but empty" so that TearDown can restore either.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", dir_.c_str(), 1);  // no ~/.terminfo of the user's in the way
    unsetenv("TERMINFO_DIRS");
    setenv("TERMINFO", dir_.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed removal cannot fail the test.
    std::filesystem::remove_all(dir_, ignored);
  }
  void Write(const std::string& relative, const std::string& bytes) {
    const std::string path = dir_ + "/" + relative;
    // Makes one directory level. Its failure is ignored because the directory may be there from an
    // earlier Write; `relative` therefore needs the form directory/file.
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // All eleven offsets are 0, so cup, at index 10, reads as `text`. A test can tell by it which
  // file was loaded.
  static std::string Named(const char* text) {
    return Entry(false, {}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 std::string(text) + std::string(1, '\0'));
  }

  std::string dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(TerminfoPlace, FindsEntriesUnderTheirLetterOrItsHexCode) {
  Write("q/qm-letter", Named("letter"));
  // 71 is the hexadecimal code of the letter q, the other way of naming an entry's subdirectory.
  Write("71/qm-hex", Named("hex"));
  TerminfoEntry entry;
  ASSERT_TRUE(entry.Load("qm-letter"));
  EXPECT_STREQ(entry.String(TermString::kCursorAddress), "letter");
  ASSERT_TRUE(entry.Load("qm-hex"));
  EXPECT_STREQ(entry.String(TermString::kCursorAddress), "hex");
  EXPECT_FALSE(entry.Load("qm-none"));
  // TERMINFO_DIRS, its empty member standing for the system's directories.
  unsetenv("TERMINFO");
  // The empty member comes first, so the search has to go on to the scratch directory after the
  // system's directories have no qm-letter.
  setenv("TERMINFO_DIRS", (":" + dir_).c_str(), 1);
  ASSERT_TRUE(entry.Load("qm-letter"));
  EXPECT_STREQ(entry.String(TermString::kCursorAddress), "letter");
  if (access("/lib/terminfo/x/xterm", R_OK) == 0 ||
      access("/usr/share/terminfo/x/xterm", R_OK) == 0) {
    EXPECT_TRUE(entry.Load("xterm"));
  }
}

TEST_F(TerminfoPlace, RefusesNamesThatLeaveTheDirectoryAndFilesThatAreNotEntries) {
  Write("q/qm-good", Named("good"));
  Write("q/qm-big", std::string(70000, 'x'));
  mkdir((dir_ + "/q/qm-directory").c_str(), 0755);
  ASSERT_EQ(mkfifo((dir_ + "/q/qm-fifo").c_str(), 0600), 0);  // opening it to read would wait
  // Every open of a file in the entries' directory is told here: the FIFO must not be opened.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is added after the files are written. Writing qm-big opens it too, and that event
  // would satisfy the check below even if Load never opened the file.
  ASSERT_GE(inotify_add_watch(watch, (dir_ + "/q").c_str(), IN_OPEN), 0);
  TerminfoEntry entry;
  for (const char* name :
       {"", ".", "..", "../q/qm-good", "q/qm-good", "qm-big", "qm-directory", "qm-fifo"}) {
    EXPECT_FALSE(entry.Load(name)) << name;
  }
  std::set<std::string> opened;
  alignas(inotify_event) char events[4096];
  // The descriptor does not block, so the read fails once the queue is empty and ends the loop
  // instead of waiting for more events.
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      // An event about the watched directory itself carries no name and has a length of 0.
      if (event->len > 0) opened.insert(event->name);
      // Events vary in size: `len` counts the name with its padding, so the next header starts
      // that far beyond this one.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  EXPECT_EQ(opened.count("qm-fifo"), 0u) << "a FIFO named like an entry was opened";
  // The control for the check above: qm-big can be refused only after it has been opened, so its
  // event proves that the watch was reporting.
  EXPECT_EQ(opened.count("qm-big"), 1u) << "the watch saw no open at all";
  EXPECT_FALSE(entry.Load(nullptr));
  EXPECT_FALSE(entry.Load(std::string(300, 'q').c_str()));
  // The same entry that the names with a slash pointed at loads by its plain name, so those
  // refusals were due to the names and not to the file.
  EXPECT_TRUE(entry.Load("qm-good"));
}

}  // namespace
