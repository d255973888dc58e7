// The terminal key decoder: the bytes a terminal sends for its keys in, keys in the PC keyboard
// BIOS form out (a character 1-255, or 0 followed by a scan code). It does no I/O: the key
// source feeds it what it reads and tells it how much time went by without a byte, which is how
// a plain Esc is told from the start of an Alt key or a cursor key sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "platform/host/terminal/key_sequences.h"

namespace host {

class KeyDecoder {
 public:
  // Time without a further byte after which a lone Esc is a key of its own.
  static constexpr uint32_t kEscapeDelayMs = 25;
  // An escape sequence longer than this is not a key: it is skipped to its end.
  static constexpr size_t kLongestSequence = 16;

  explicit KeyDecoder(TerminalFamily family = TerminalFamily::Xterm);

  // A sequence the terminal's own description gives for a key; it takes precedence over the
  // built-in reading of the same bytes. Only sequences of the ESC [ and ESC O forms are kept.
  // Returns whether it was kept.
  bool AddSequence(std::string_view bytes, BiosKey key);

  void Feed(std::string_view bytes);
  // `ms` milliseconds went by since the last call or the last byte.
  void TimePassed(uint32_t ms);

  // Bytes that wait for more input or for the delay (an Esc, an unfinished sequence or an
  // unfinished UTF-8 character).
  bool Pending() const { return !escape_.empty() || skipping_ || utf8Needed_ > 0; }
  // An Esc was read whose meaning waits for the delay or for more bytes: a lone Esc, an Alt key
  // or the start of a key's sequence. Whatever it turns out to be, it is a key being typed.
  bool EscapePending() const { return !escape_.empty(); }
  // How long the pending bytes may still wait for a continuation; 0 when nothing is pending.
  uint32_t MsUntilDecided() const;

  // The decoded keys, byte by byte in the BIOS form.
  bool HasOutput() const { return !output_.empty(); }
  size_t OutputSize() const { return output_.size(); }
  uint8_t TakeByte();

 private:
  void FeedByte(uint8_t b);
  void FeedPlain(uint8_t b);
  void StartUtf8(uint8_t lead);
  void FeedUtf8(uint8_t b);
  void FeedEscape(uint8_t b);
  void FinishSequence();
  void ResolveAlt(uint8_t c);
  void Emit(BiosKey key);
  void EmitScan(uint8_t scan);

  TerminalFamily family_;
  std::map<std::string, BiosKey, std::less<>> sequences_;
  std::deque<uint8_t> output_;
  std::string escape_;      // ESC and what followed it so far
  bool skipping_ = false;   // inside an over-long sequence, skipping to its final byte
  char32_t utf8Value_ = 0;  // UTF-8 character being assembled
  int utf8Needed_ = 0;      // continuation bytes still expected
  uint8_t utf8Low_ = 0x80;  // allowed range of the next continuation byte
  uint8_t utf8High_ = 0xBF;
  uint32_t idleMs_ = 0;
};

}  // namespace host
