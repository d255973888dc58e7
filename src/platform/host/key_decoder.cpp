#include "platform/host/key_decoder.h"

#include <iterator>
#include <optional>

#include "platform/core/key_source.h"
#include "platform/host/cp437.h"

namespace host {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;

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

bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F && b != '$'; }
// rxvt ends its shifted keys with '$', which elsewhere is an intermediate byte.
bool IsFinal(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

enum class Shape { Incomplete, Complete, Malformed };

// Where a buffer that starts with ESC stands, judged by its last byte (the earlier ones were
// accepted already).
Shape ShapeOf(std::string_view s) {
  size_t n = s.size();
  if (n == 1) return Shape::Incomplete;
  uint8_t last = static_cast<uint8_t>(s[n - 1]);
  if (s[1] == '[') {
    if (n == 2) return Shape::Incomplete;
    if (s[2] == '[') {  // the Linux console's ESC [ [ A .. ESC [ [ E
      if (n == 3) return Shape::Incomplete;
      return IsFinal(last) ? Shape::Complete : Shape::Malformed;
    }
    if (IsFinal(last)) return Shape::Complete;
    return IsParameter(last) || IsIntermediate(last) ? Shape::Incomplete : Shape::Malformed;
  }
  if (s[1] == 'O') {
    if (n == 2) return Shape::Incomplete;
    if (IsFinal(last) && last != '$') return Shape::Complete;
    return IsParameter(last) ? Shape::Incomplete : Shape::Malformed;
  }
  return Shape::Complete;
}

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

// The built-in reading of a complete ESC [ or ESC O sequence; nullopt: no key.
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

}  // namespace

TerminalFamily FamilyOfTerm(std::string_view term) {
  if (term.starts_with("linux") || term.starts_with("rxvt")) return TerminalFamily::Vt220;
  return TerminalFamily::Xterm;
}

KeyDecoder::KeyDecoder(TerminalFamily family) : family_(family) {}

bool KeyDecoder::AddSequence(std::string_view bytes, BiosKey key) {
  if (bytes.size() < 3 || bytes.size() > kLongestSequence || bytes[0] != char(kEsc) ||
      (bytes[1] != '[' && bytes[1] != 'O'))
    return false;
  for (size_t n = 1; n < bytes.size(); ++n)
    if (ShapeOf(bytes.substr(0, n)) != Shape::Incomplete) return false;
  if (ShapeOf(bytes) != Shape::Complete) return false;
  sequences_.insert_or_assign(std::string(bytes), key);
  return true;
}

void KeyDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) FeedByte(static_cast<uint8_t>(c));
  idleMs_ = 0;
}

void KeyDecoder::TimePassed(uint32_t ms) {
  idleMs_ = ms > UINT32_MAX - idleMs_ ? UINT32_MAX : idleMs_ + ms;
  if (!Pending() || idleMs_ < kEscapeDelayMs) return;
  if (escape_.size() == 1) {
    Emit(BiosKey{false, kEsc});
  } else if (escape_.size() == 2) {
    ResolveAlt(static_cast<uint8_t>(escape_[1]));
  }
  escape_.clear();
  skipping_ = false;
  utf8Needed_ = 0;
}

bool KeyDecoder::Pending() const { return !escape_.empty() || skipping_ || utf8Needed_ > 0; }

uint32_t KeyDecoder::MsUntilDecided() const {
  if (!Pending()) return 0;
  return idleMs_ >= kEscapeDelayMs ? 0 : kEscapeDelayMs - idleMs_;
}

uint8_t KeyDecoder::TakeByte() {
  if (output_.empty()) return 0;
  uint8_t b = output_.front();
  output_.pop_front();
  return b;
}

void KeyDecoder::FeedByte(uint8_t b) {
  if (skipping_) {
    if (IsParameter(b) || IsIntermediate(b)) return;
    skipping_ = false;
    if (IsFinal(b)) return;
  }
  if (!escape_.empty()) {
    FeedEscape(b);
  } else if (utf8Needed_ > 0) {
    FeedUtf8(b);
  } else {
    FeedPlain(b);
  }
}

void KeyDecoder::FeedPlain(uint8_t b) {
  switch (b) {
    case 0:
      EmitScan(scan::kCtrl2);
      return;
    case kEsc:
      escape_.assign(1, char(kEsc));
      return;
    case '\r':
    case '\n':
      Emit(BiosKey{false, kEnter});
      return;
    case 0x7F:
    case kBackspace:
      Emit(BiosKey{false, kBackspace});
      return;
    default:
      break;
  }
  if (b < 0x80) {
    Emit(BiosKey{false, b});
    return;
  }
  StartUtf8(b);
}

void KeyDecoder::StartUtf8(uint8_t b) {
  // The lead byte of a UTF-8 character fixes its length and the range of its second byte
  // (which rules out overlong forms, surrogates and values past U+10FFFF).
  utf8Low_ = 0x80;
  utf8High_ = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    utf8Needed_ = 1;
    utf8Value_ = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8Needed_ = 2;
    utf8Value_ = b & 0x0Fu;
    if (b == 0xE0) utf8Low_ = 0xA0;
    if (b == 0xED) utf8High_ = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8Needed_ = 3;
    utf8Value_ = b & 0x07u;
    if (b == 0xF0) utf8Low_ = 0x90;
    if (b == 0xF4) utf8High_ = 0x8F;
  }
  // Any other byte cannot start a character and is dropped on its own.
}

void KeyDecoder::FeedUtf8(uint8_t b) {
  if (b < utf8Low_ || b > utf8High_) {
    // The character is broken off: drop what came of it and read this byte afresh.
    utf8Needed_ = 0;
    FeedByte(b);
    return;
  }
  utf8Value_ = (utf8Value_ << 6) | (b & 0x3Fu);
  utf8Low_ = 0x80;
  utf8High_ = 0xBF;
  if (--utf8Needed_ > 0) return;
  // A character with no place in the screen's character set has no key.
  if (auto byte = Cp437FromUnicode(utf8Value_)) Emit(BiosKey{false, *byte});
}

void KeyDecoder::FeedEscape(uint8_t b) {
  if (escape_.size() == 1) {
    if (b == kEsc) {  // the first Esc stood alone
      Emit(BiosKey{false, kEsc});
      return;
    }
    if (b < 0x20 || b >= 0x7F) {  // not an Alt key: the Esc stood alone
      escape_.clear();
      Emit(BiosKey{false, kEsc});
      FeedByte(b);
      return;
    }
  }
  escape_.push_back(static_cast<char>(b));
  switch (ShapeOf(escape_)) {
    case Shape::Incomplete:
      if (escape_.size() >= kLongestSequence) {
        escape_.clear();
        skipping_ = true;
      }
      return;
    case Shape::Complete:
      FinishSequence();
      return;
    case Shape::Malformed:
      // What came before this byte was no key; this byte starts afresh.
      escape_.clear();
      FeedByte(b);
      return;
  }
}

void KeyDecoder::FinishSequence() {
  std::string sequence;
  sequence.swap(escape_);
  if (sequence.size() == 2 && sequence[1] != '[' && sequence[1] != 'O') {
    ResolveAlt(static_cast<uint8_t>(sequence[1]));
    return;
  }
  if (auto it = sequences_.find(sequence); it != sequences_.end()) {
    Emit(it->second);
    return;
  }
  if (auto key = DecodeSequence(sequence, family_)) Emit(*key);
}

void KeyDecoder::ResolveAlt(uint8_t c) {
  if (c >= 'a' && c <= 'z') {
    EmitScan(kAltLetterScan[c - 'a']);
  } else if (c >= 'A' && c <= 'Z') {
    EmitScan(kAltLetterScan[c - 'A']);
  } else if (c >= '1' && c <= '9') {
    EmitScan(static_cast<uint8_t>(scan::kAlt1 + (c - '1')));
  } else if (c == '0') {
    EmitScan(scan::kAlt0);
  } else if (c == '-') {
    EmitScan(scan::kAltMinus);
  } else if (c == '=') {
    EmitScan(scan::kAltEquals);
  }
  // Alt with any other character is no key of the PC keyboard BIOS.
}

void KeyDecoder::Emit(BiosKey key) {
  if (key.extended) output_.push_back(0);
  output_.push_back(key.code);
}

void KeyDecoder::EmitScan(uint8_t scan) { Emit(BiosKey{true, scan}); }

}  // namespace host
