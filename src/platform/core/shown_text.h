// A text from outside (an argument, a path, a setting) as it may be shown on a terminal or in a
// one-line report: printable ASCII as it is, a backslash doubled, every other byte as \xHH, so
// that no byte of it reaches the terminal as a control.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The whole text shown; with `cutAfter`, only its first `cutAfter` bytes, then "..." when it
// is longer.
std::string ShownText(std::string_view text, size_t cutAfter = std::string_view::npos);

}  // namespace platform
