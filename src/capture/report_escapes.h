// Text from outside (device paths, names from USB descriptors) as each report format must carry
// it. Every escape starts from the same shown text: printable ASCII and well-formed UTF-8 as they
// are, a backslash doubled, every other byte "\xHH"; then the format's own escapes.
#pragma once

#include <string>
#include <string_view>

namespace capture {

// The shown text, quoted and escaped as a JSON string.
void AppendJsonString(std::string& out, std::string_view text);
// The shown text with &, <, >, " and ' as entities, for XML and HTML text and attributes.
void AppendMarkupText(std::string& out, std::string_view text);
// The shown text with '#' escaped, for the description of a TAP test line or a comment.
void AppendTapText(std::string& out, std::string_view text);

}  // namespace capture
