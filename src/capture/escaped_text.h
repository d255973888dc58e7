// Texts from outside and the line's bytes as each kind of output shows them, side by side: no
// byte of them ever reaches a terminal as a control, and each form keeps what its reader needs.
//  - ShownText: a terminal or a one-line report (the status line, standard error, a refused
//    argument). Printable ASCII as it is, a backslash doubled, every other byte \xHH; cut with
//    "..." where a line must stay short.
//  - AppendHeaderValue: a value of the capture's "# " lines. As ShownText, but well-formed UTF-8
//    is kept, as the capture file is UTF-8 text (a path or a mode's name stays readable), and it
//    is never cut.
//  - ListedText: a field of `quillmar --list`, whose fields are separated by blanks: as
//    ShownText, but a blank is \x20 (unless the field is quoted, where the quote is \"), and the
//    hex digits are small, as udev writes them in the names under /dev/serial.
//  - AppendTextField: the bytes of the line between the capture's |...|, as the console's screen
//    shows them: 0-31 as ^@ to ^_ and 127 as ^?, 128-255 as their code page 437 glyph in UTF-8.
//  - AppendJsonString, AppendMarkupText, AppendTapText: a value in a run's reports. Each starts
//    from the header value's form (no control byte left, UTF-8 kept), then adds its format's own
//    escapes.
// (The screens' own form of received bytes, the caret pairs of MakePrintable, is the logic's:
// serial/command_frame.h.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace capture {

// The whole text shown; with `cutAfter`, only its first `cutAfter` bytes, then "..." when it
// is longer.
std::string ShownText(std::string_view text, size_t cutAfter = std::string_view::npos);

void AppendHeaderValue(std::string& out, std::string_view value);

// `quoted`: the field stands between double quotes.
std::string ListedText(std::string_view text, bool quoted);

void AppendTextField(std::string& out, std::string_view bytes);

// Quoted and escaped as a JSON string.
void AppendJsonString(std::string& out, std::string_view text);
// With &, <, >, " and ' as entities, for XML and HTML text and attributes.
void AppendMarkupText(std::string& out, std::string_view text);
// With '#' escaped, for the description of a TAP test line or a comment.
void AppendTapText(std::string& out, std::string_view text);

}  // namespace capture
