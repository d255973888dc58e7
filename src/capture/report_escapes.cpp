/*
 * Each writer first passes the text through Shown and then escapes the result for its own format,
 * character by character.
 */
#include "capture/report_escapes.h"

#include "capture/line_format.h"

namespace capture {

namespace {

std::string Shown(std::string_view text) {
  std::string shown;
  AppendHeaderValue(shown, text);
  return shown;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : Shown(text)) {
    // Backslashes that Shown put in are escaped again: one in the source is shown as two and
    // written as four, so a JSON reader gets the shown text back.
    if (c == '"' || c == '\\') out += '\\';
    out += c;  // the shown text holds no control byte
  }
  out += '"';
}

void AppendMarkupText(std::string& out, std::string_view text) {
  for (char c : Shown(text)) {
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
  for (char c : Shown(text)) {
    if (c == '#') out += '\\';
    out += c;
  }
}

}  // namespace capture
