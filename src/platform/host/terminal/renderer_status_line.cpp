#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/host/terminal/renderer_runs.h"
#include "platform/host/terminal/terminal_renderer.h"
#include "platform/host/terminal/terminfo_parameters.h"

namespace host {

using platform::kScreenRows;

bool TerminalRenderer::StatusLineDue() {
  if (statusLine_ == nullptr || tooSmall_ || rows_ <= kScreenRows) return false;
  const uint64_t version = statusLine_->Version();
  if (!layoutDirty_ && version == shownStatusVersion_) return false;
  shownStatusVersion_ = version;
  std::string texts[2] = {statusLine_->Text(),
                          rows_ > kScreenRows + 1 ? statusLine_->Notice() : std::string()};
  if (!layoutDirty_ && texts[0] == shownStatus_[0] && texts[1] == shownStatus_[1]) return false;
  shownStatus_[0] = std::move(texts[0]);
  shownStatus_[1] = std::move(texts[1]);
  return true;
}

void TerminalRenderer::DrawStatusLine() {
  // Each row is its text then blanks (the texts are printable ASCII), cut with an ellipsis where
  // the terminal's width ends; only the cells that differ from what the row shows are written,
  // after a clear the ones that are not blanks.
  const bool whole = layoutDirty_;
  auto charAt = [](const std::u32string& text, int x) -> char32_t {
    const auto at = static_cast<size_t>(x);
    return at < text.size() ? text[at] : U' ';
  };
  for (int r = 0; r < 2 && kScreenRows + r < rows_; ++r) {
    std::u32string row;
    for (const char c : shownStatus_[r]) row.push_back(static_cast<unsigned char>(c));
    if (row.size() > static_cast<size_t>(columns_)) {
      const std::u32string cut = style_.utf8 ? U"\u2026" : U"...";
      row.resize(static_cast<size_t>(std::max(columns_ - static_cast<int>(cut.size()), 0)));
      row += cut.substr(0, static_cast<size_t>(columns_) - row.size());
    }
    const std::u32string& drawn = drawnStatus_[r];
    auto due = [&](int x) {
      return whole ? charAt(row, x) != U' ' : charAt(row, x) != charAt(drawn, x);
    };
    auto glyphAt = [&](int x) { return Glyph{charAt(row, x), blankLook_}; };
    WriteDue(kScreenRows + r, 0, columns_, due, glyphAt);
    drawnStatus_[r] = std::move(row);
  }
}

}  // namespace host
