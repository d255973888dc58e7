/*
 * Turns text and raw line bytes into printable forms that differ in what they escape and in
 * whether they keep UTF-8. ShownText and ListedText return a new string, while the Append
 * functions add to the caller's string and leave what it already holds. The JSON, markup and TAP
 * forms pass the text through AppendHeaderValue and then escape that result, so a change there
 * changes these three as well. No state is kept between calls.
 */
#include "capture/escaped_text.h"

#include <cstdint>

#include "capture/cp437.h"

namespace capture {

namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kFirstBeyondAscii = 0x80;
constexpr uint8_t kCaretOffset = 0x40;  // ^@ for 0, ^M for 13, ^_ for 31; ^? for 127

// Length of the well-formed UTF-8 character at the start of `s`, 0 if there is none.
size_t Utf8Length(std::string_view s) {
  const auto at = [&s](size_t i) { return static_cast<uint8_t>(s[i]); };
  // Byte 0 is read without a size check, so `s` must not be empty; AppendHeaderValue calls this
  // only while i is below the size.
  const uint8_t lead = at(0);
  size_t n = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the first continuation byte
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    // With a second byte below 0xA0 the character would fit in two bytes, so E0 9F xx is refused
    // as overlong.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a character cut off by the end of the text gives 0 instead of a
  // read past it.
  if (s.size() < n || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < n; ++i)
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string ShownText(std::string_view text, size_t cutAfter) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const bool cut = text.size() > cutAfter;
  std::string shown;
  shown.reserve(text.size() < 256 ? text.size() + 8 : 256);
  for (char c : text.substr(0, cutAfter)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    }
  }
  if (cut) shown += "...";
  return shown;
}

void AppendHeaderValue(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t i = 0;
  while (i < value.size()) {
    const uint8_t b = static_cast<uint8_t>(value[i]);
    if (b == '\\') {
      out += "\\\\";
      ++i;
    } else if (b >= kFirstPrintable && b < kDelete) {
      out += value[i++];
    } else if (const size_t n = b >= kFirstBeyondAscii ? Utf8Length(value.substr(i)) : 0; n > 0) {
      out += value.substr(i, n);
      i += n;
    } else {
      // Only one byte is escaped before decoding is tried again, so the broken sequence E2 82 41
      // gives \xE2\x82A and the A survives.
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
      ++i;
    }
  }
}

std::string ListedText(std::string_view text, bool quoted) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = quoted ? (b >= 0x20 && b < 0x7F) : (b > 0x20 && b < 0x7F);
    if (plain && c != '\\' && !(quoted && c == '"')) {
      out += c;
    } else if (c == '\\' || (quoted && c == '"')) {
      out += '\\';
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

void AppendTextField(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < kFirstPrintable || b == kDelete) {
      out += '^';
      out += static_cast<char>(b ^ kCaretOffset);
    } else if (b >= kFirstBeyondAscii) {
      AppendUtf8(out, Cp437ToUnicode(b));
    } else {
      out += c;
    }
  }
}

namespace {

// A report's value starts from the capture header's form of it.
std::string HeaderValue(std::string_view text) {
  std::string shown;
  AppendHeaderValue(shown, text);
  return shown;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : HeaderValue(text)) {
    // The header form has already doubled each backslash and JSON doubles it again: one backslash
    // in `text` becomes four here, and a JSON parser gets the header form back.
    if (c == '"' || c == '\\') out += '\\';
    out += c;  // the shown text holds no control byte
  }
  out += '"';
}

void AppendMarkupText(std::string& out, std::string_view text) {
  for (char c : HeaderValue(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

void AppendTapText(std::string& out, std::string_view text) {
  for (char c : HeaderValue(text)) {
    // Backslashes arrive already doubled from the header form, so only '#' still needs one.
    if (c == '#') out += '\\';
    out += c;
  }
}

}  // namespace capture
