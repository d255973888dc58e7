#include "platform/host/terminal/key_decoder.h"

#include "capture/cp437.h"
#include "platform/core/key_source.h"

namespace host {

namespace {

constexpr uint8_t kBackspace = 8;

}  // namespace

KeyDecoder::KeyDecoder(TerminalFamily family) : family_(family) {}

bool KeyDecoder::AddSequence(std::string_view bytes, BiosKey key) {
  if (bytes.size() < 3 || bytes.size() > kLongestSequence || bytes[0] != char(kEsc) ||
      (bytes[1] != '[' && bytes[1] != 'O'))
    return false;
  for (size_t n = 1; n < bytes.size(); ++n)
    if (ShapeOf(bytes.substr(0, n)) != SequenceShape::Incomplete) return false;
  if (ShapeOf(bytes) != SequenceShape::Complete) return false;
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
      EmitScan(platform::scan::kCtrl2);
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
  if (auto byte = capture::Cp437FromUnicode(utf8Value_)) Emit(BiosKey{false, *byte});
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
    case SequenceShape::Incomplete:
      if (escape_.size() >= kLongestSequence) {
        escape_.clear();
        skipping_ = true;
      }
      return;
    case SequenceShape::Complete:
      FinishSequence();
      return;
    case SequenceShape::Malformed:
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
  if (auto code = AltScan(c)) EmitScan(*code);
}

void KeyDecoder::Emit(BiosKey key) {
  if (key.extended) output_.push_back(0);
  output_.push_back(key.code);
}

void KeyDecoder::EmitScan(uint8_t scan) { Emit(BiosKey{true, scan}); }

}  // namespace host
