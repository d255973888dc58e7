// A compiled terminal description (terminfo), read by the console itself: the file named after
// the terminal type in the terminfo directories, in the compiled format that tic writes (16-bit
// or 32-bit numbers). Only the capabilities the renderer and the key source use are named here;
// their values are looked up by their place in the description, which is the same in every
// compiled entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The boolean capabilities, numbered as they stand in a compiled entry.
enum class TermFlag : uint16_t {
  kAutoMargins = 1,      // am
  kNewlineGlitch = 4,    // xenl
  kGenericType = 6,      // gn
  kHardCopy = 7,         // hc
  kBackColourErase = 28  // bce
};

// The numeric capabilities.
enum class TermNumber : uint16_t {
  kColumns = 0,        // cols
  kLines = 2,          // lines
  kColours = 13,       // colors
  kPairs = 14,         // pairs
  kNoColourVideo = 15  // ncv
};

// The string capabilities.
enum class TermString : uint16_t {
  kBell = 1,                 // bel
  kScrollRegion = 3,         // csr
  kClear = 5,                // clear
  kColumnAddress = 8,        // hpa
  kCursorAddress = 10,       // cup
  kHome = 12,                // home
  kCursorHidden = 13,        // civis
  kCursorNormal = 16,        // cnorm
  kEnterLineDrawing = 25,    // smacs
  kBold = 27,                // bold
  kEnterCa = 28,             // smcup
  kEnterInsert = 31,         // smir
  kReverse = 34,             // rev
  kExitLineDrawing = 38,     // rmacs
  kExitAttributes = 39,      // sgr0
  kExitCa = 40,              // rmcup
  kExitInsert = 42,          // rmir
  kFlash = 45,               // flash
  kInsertCharacter = 52,     // ich1
  kKeyDelete = 59,           // kdch1
  kKeyDown = 61,             // kcud1
  kKeyHome = 76,             // khome
  kKeyInsert = 77,           // kich1
  kKeyLeft = 79,             // kcub1
  kKeyPageDown = 81,         // knp
  kKeyPageUp = 82,           // kpp
  kKeyRight = 83,            // kcuf1
  kKeyUp = 87,               // kcuu1
  kKeypadLocal = 88,         // rmkx
  kMetaOn = 102,             // smm
  kParmInsert = 108,         // ich
  kRowAddress = 127,         // vpa
  kScrollForward = 129,      // ind
  kLineCharacters = 146,     // acsc
  kEnterAutoMargins = 151,   // smam
  kExitAutoMargins = 152,    // rmam
  kEnableLineDrawing = 155,  // enacs
  kKeyEnd = 164,             // kend
  kOriginalPair = 297,       // op
  kSetForeground = 302,      // setf
  kSetBackground = 303,      // setb
  kSetAnsiForeground = 359,  // setaf
  kSetAnsiBackground = 360   // setab
};

// The directories the entries are looked for in, in order: $TERMINFO, ~/.terminfo, the members
// of $TERMINFO_DIRS (an empty one standing for the system's), then the system's own
// (/etc/terminfo, /lib/terminfo, /usr/share/terminfo, /usr/lib/terminfo).
std::vector<std::string> TerminfoDirectories();

class TerminfoEntry {
 public:
  // Reads the entry of terminal type `name` from the first of the TerminfoDirectories that
  // holds it. False, and the entry empty,
  // when the name is unusable (empty, too long, with a '/' or starting with '.'), no directory
  // holds it, or what is found is not a regular file in the compiled format.
  bool Load(const char* name);

  // Takes the bytes of a compiled entry; false (and the entry empty) when they are not one.
  bool Parse(std::string_view bytes);

  bool Loaded() const { return !bytes_.empty(); }
  void Clear();

  bool Flag(TermFlag flag) const;
  int Number(TermNumber number) const;  // negative: absent or cancelled
  // The string, nullptr when absent or cancelled; valid while the entry is.
  const char* String(TermString string) const { return StringAt(static_cast<int>(string)); }
  // The string of function key `n` (kf0 .. kf63), nullptr as above or for another number.
  const char* FunctionKey(int n) const;

 private:
  const char* StringAt(int index) const;

  std::string bytes_;
  bool wideNumbers_ = false;
  std::size_t flagsAt_ = 0, flagCount_ = 0;
  std::size_t numbersAt_ = 0, numberCount_ = 0;
  std::size_t offsetsAt_ = 0, offsetCount_ = 0;
  std::size_t tableAt_ = 0, tableSize_ = 0;
};

// A capability without its padding marks ("$<5>"), for writing it as plain bytes (nullptr:
// none).
std::string WithoutPadding(std::string_view value);
std::string WithoutPadding(const char* value);

}  // namespace host
