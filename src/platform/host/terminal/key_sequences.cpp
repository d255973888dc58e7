#include "platform/host/terminal/key_sequences.h"

#include <iterator>
#include <utility>

#include "platform/core/key_source.h"

namespace host {

namespace {

// Named keys of the terminal, before the modifiers pick a scan code.
enum class Key : uint8_t {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  Ins,
  Del,
  Begin,
  BackTab,
};

// Modifier bits as xterm numbers them (its parameter minus one).
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kMeta = 8;

namespace scan = platform::scan;

// Scan codes of each named key: plain, with Shift, with Ctrl, with Alt. 0: the keyboard BIOS
// delivers no key for that combination, and the sequence is swallowed.
struct ScanCodes {
  uint8_t plain, shift, ctrl, alt;
};

// Function key F1 + n: each modifier has a run of ten codes of its own.
constexpr ScanCodes FunctionKey(int n) {
  return {static_cast<uint8_t>(scan::kF1 + n), static_cast<uint8_t>(scan::kShiftF1 + n),
          static_cast<uint8_t>(scan::kCtrlF1 + n), static_cast<uint8_t>(scan::kAltF1 + n)};
}

// In the order of Key.
constexpr ScanCodes kScanCodes[] = {
    FunctionKey(0),
    FunctionKey(1),
    FunctionKey(2),
    FunctionKey(3),
    FunctionKey(4),
    FunctionKey(5),
    FunctionKey(6),
    FunctionKey(7),
    FunctionKey(8),
    FunctionKey(9),
    {0, 0, 0, 0},  // F11
    {0, 0, 0, 0},  // F12
    {scan::kUp, scan::kUp, 0, 0},
    {scan::kDown, scan::kDown, 0, 0},
    {scan::kLeft, scan::kLeft, scan::kCtrlLeft, 0},
    {scan::kRight, scan::kRight, scan::kCtrlRight, 0},
    {scan::kHome, scan::kHome, scan::kCtrlHome, 0},
    {scan::kEnd, scan::kEnd, scan::kCtrlEnd, 0},
    {scan::kPgUp, scan::kPgUp, scan::kCtrlPgUp, 0},
    {scan::kPgDn, scan::kPgDn, scan::kCtrlPgDn, 0},
    {scan::kIns, scan::kIns, 0, 0},
    {scan::kDel, scan::kDel, 0, 0},
    {0, 0, 0, 0},  // Begin (keypad 5)
    {scan::kBackTab, scan::kBackTab, 0, 0},
};
static_assert(std::size(kScanCodes) == static_cast<size_t>(Key::BackTab) + 1);

// Alt with a letter: the letter key's scan code.
// clang-format off
constexpr uint8_t kAltLetterScan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a-m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n-z
};
// clang-format on
static_assert(kAltLetterScan[0] == scan::kAltA);

uint8_t ScanOf(Key key, unsigned mods) {
  const ScanCodes& codes = kScanCodes[static_cast<int>(key)];
  if (mods & (kAlt | kMeta)) return codes.alt;
  if (mods & kCtrl) return codes.ctrl;
  if (mods & kShift) return codes.shift;
  return codes.plain;
}

// The numbered keys of ESC [ n ~, with the shift that the number itself carries. 23 and 24
// depend on the terminal family and are read apart.
struct NumberedKeyRow {
  int number;
  Key key;
  unsigned mods;
};
constexpr NumberedKeyRow kNumberedKeys[] = {
    {1, Key::Home, 0},     {7, Key::Home, 0},      {2, Key::Ins, 0},      {3, Key::Del, 0},
    {4, Key::End, 0},      {8, Key::End, 0},       {5, Key::PgUp, 0},     {6, Key::PgDn, 0},
    {11, Key::F1, 0},      {12, Key::F2, 0},       {13, Key::F3, 0},      {14, Key::F4, 0},
    {15, Key::F5, 0},      {17, Key::F6, 0},       {18, Key::F7, 0},      {19, Key::F8, 0},
    {20, Key::F9, 0},      {21, Key::F10, 0},      {25, Key::F3, kShift}, {26, Key::F4, kShift},
    {28, Key::F5, kShift}, {29, Key::F6, kShift},  {31, Key::F7, kShift}, {32, Key::F8, kShift},
    {33, Key::F9, kShift}, {34, Key::F10, kShift},
};

std::optional<std::pair<Key, unsigned>> NumberedKey(int n, TerminalFamily family) {
  const bool vt220 = family == TerminalFamily::Vt220;
  if (n == 23) return vt220 ? std::pair{Key::F1, kShift} : std::pair{Key::F11, 0u};
  if (n == 24) return vt220 ? std::pair{Key::F2, kShift} : std::pair{Key::F12, 0u};
  for (const NumberedKeyRow& row : kNumberedKeys) {
    if (row.number == n) return std::pair{row.key, row.mods};
  }
  return std::nullopt;
}

std::optional<Key> LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return Key::Up;
    case 'B':
      return Key::Down;
    case 'C':
      return Key::Right;
    case 'D':
      return Key::Left;
    case 'H':
      return Key::Home;
    case 'F':
      return Key::End;
    case 'E':
      return Key::Begin;
    case 'P':
      return Key::F1;
    case 'Q':
      return Key::F2;
    case 'R':
      return Key::F3;
    case 'S':
      return Key::F4;
    default:
      return std::nullopt;
  }
}

// Parameters "n;m;..." of a sequence; nullopt when they hold anything but digits and ';'.
struct Parameters {
  int first = -1;   // -1: absent
  int second = -1;  // the modifier parameter of xterm, -1: absent
  int last = -1;
};

std::optional<Parameters> ParseParameters(std::string_view text) {
  Parameters p;
  int index = 0;
  int value = -1;
  auto store = [&] {
    if (index == 0) p.first = value;
    if (index == 1) p.second = value;
    p.last = value;
  };
  for (char c : text) {
    if (c == ';') {
      store();
      ++index;
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
      if (value > 9999) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  store();
  return p;
}

unsigned ModifiersOf(int parameter) { return parameter >= 2 ? unsigned(parameter - 1) : 0; }

// A named key and the modifiers held with it.
struct ModifiedKey {
  Key key;
  unsigned mods;
};

std::optional<ModifiedKey> WithMods(std::optional<Key> key, unsigned mods) {
  if (!key) return std::nullopt;
  return ModifiedKey{*key, mods};
}

// The key of ESC [ parameters final.
std::optional<ModifiedKey> CsiKey(uint8_t final, const Parameters& params, TerminalFamily family) {
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    auto numbered = NumberedKey(params.first, family);
    if (!numbered) return std::nullopt;
    unsigned mods = numbered->second;
    if (final == '~') mods |= ModifiersOf(params.second);
    if (final == '$') mods |= kShift;
    if (final == '^') mods |= kCtrl;
    if (final == '@') mods |= kCtrl | kShift;
    return ModifiedKey{numbered->first, mods};
  }
  if (final >= 'a' && final <= 'd') {  // rxvt's shifted arrows
    return WithMods(LetterKey(static_cast<uint8_t>(final - 'a' + 'A')), kShift);
  }
  if (final == 'Z') return ModifiedKey{Key::BackTab, 0};
  return WithMods(LetterKey(final), ModifiersOf(params.second));
}

// The key of ESC O parameters final.
std::optional<ModifiedKey> Ss3Key(uint8_t final, const Parameters& params) {
  if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl arrows
    return WithMods(LetterKey(static_cast<uint8_t>(final - 'a' + 'A')), kCtrl);
  }
  return WithMods(LetterKey(final), ModifiersOf(params.last));
}

// ESC O M, X and j..y: the keypad's Enter, '=' and "*+,-./0123456789" in application mode.
std::optional<uint8_t> KeypadCharacter(uint8_t final) {
  static constexpr char kKeypad[] = "*+,-./0123456789";  // ESC O j .. ESC O y
  if (final == 'M') return kEnter;
  if (final == 'X') return '=';
  if (final >= 'j' && final <= 'y') return static_cast<uint8_t>(kKeypad[final - 'j']);
  return std::nullopt;
}

}  // namespace

TerminalFamily FamilyOfTerm(std::string_view term) {
  if (term.starts_with("linux") || term.starts_with("rxvt")) return TerminalFamily::Vt220;
  return TerminalFamily::Xterm;
}

bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F && b != '$'; }
bool IsFinal(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

SequenceShape ShapeOf(std::string_view s) {
  size_t n = s.size();
  if (n == 1) return SequenceShape::Incomplete;
  uint8_t last = static_cast<uint8_t>(s[n - 1]);
  if (s[1] == '[') {
    if (n == 2) return SequenceShape::Incomplete;
    if (s[2] == '[') {  // the Linux console's ESC [ [ A .. ESC [ [ E
      if (n == 3) return SequenceShape::Incomplete;
      return IsFinal(last) ? SequenceShape::Complete : SequenceShape::Malformed;
    }
    if (IsFinal(last)) return SequenceShape::Complete;
    return IsParameter(last) || IsIntermediate(last) ? SequenceShape::Incomplete
                                                     : SequenceShape::Malformed;
  }
  if (s[1] == 'O') {
    if (n == 2) return SequenceShape::Incomplete;
    if (IsFinal(last) && last != '$') return SequenceShape::Complete;
    return IsParameter(last) ? SequenceShape::Incomplete : SequenceShape::Malformed;
  }
  return SequenceShape::Complete;
}

std::optional<BiosKey> DecodeSequence(std::string_view s, TerminalFamily family) {
  const uint8_t final = static_cast<uint8_t>(s.back());
  if (s[1] == '[' && s.size() == 4 && s[2] == '[') {  // the Linux console's F1..F5
    if (final < 'A' || final > 'E') return std::nullopt;
    return BiosKey{true, ScanOf(static_cast<Key>(final - 'A'), 0)};
  }
  auto params = ParseParameters(s.substr(2, s.size() - 3));
  if (!params) return std::nullopt;
  std::optional<ModifiedKey> key;
  if (s[1] == '[') {
    key = CsiKey(final, *params, family);
  } else if (auto character = KeypadCharacter(final)) {
    return BiosKey{false, *character};
  } else {
    key = Ss3Key(final, *params);
  }
  if (!key) return std::nullopt;
  const uint8_t code = ScanOf(key->key, key->mods);
  if (code == 0) return std::nullopt;
  return BiosKey{true, code};
}

std::optional<uint8_t> AltScan(uint8_t c) {
  if (c >= 'a' && c <= 'z') return kAltLetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kAltLetterScan[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(scan::kAlt1 + (c - '1'));
  if (c == '0') return scan::kAlt0;
  if (c == '-') return scan::kAltMinus;
  if (c == '=') return scan::kAltEquals;
  return std::nullopt;  // Alt with any other character is no key of the PC keyboard BIOS
}

}  // namespace host
