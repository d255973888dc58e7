/*
 * Fits the renderer to the terminal's size. AskToGrow puts a request for a larger window into
 * output_ and keeps in sizeBack_ the one that undoes it. ApplyResize takes over the size the
 * terminal reports, and the rows_, columns_ and tooSmall_ it sets are what DrawNotice and the
 * status line go by.
 */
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

using platform::kScreenColumns;
using platform::kScreenRows;

namespace {

// The xterm request for a window of `width` x `height` cells.
std::string WindowSize(int width, int height) {
  char request[32];
  std::snprintf(request, sizeof request, "\x1b[8;%d;%dt", height, width);
  return request;
}

}  // namespace

std::string SizeNotice(int width, int height) {
  char text[128];
  std::snprintf(text, sizeof text,
                "Quillmarch console needs a terminal of at least %d x %d; this one is %d x %d.",
                kScreenColumns, kScreenRows, width, height);
  return text;
}

std::string SizeRequest(int width, int height) {
  // A dimension that is large enough stays as it is: 100 x 20 asks for 100 x 25, 60 x 40 for 80 x
  // 40.
  if (width <= 0 || height <= 0 || (width >= kScreenColumns && height >= kScreenRows)) return "";
  return WindowSize(std::max(width, kScreenColumns), std::max(height, kScreenRows));
}

void TerminalRenderer::AskToGrow() {
  // Cleared first, so that a failed query or a terminal already large enough leaves no size to
  // give back.
  sizeBack_.clear();
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0) return;
  const std::string request = SizeRequest(size.ws_col, size.ws_row);
  if (request.empty()) return;
  output_ += request;
  // What gives it back: the same request with the size it had.
  sizeBack_ = WindowSize(size.ws_col, size.ws_row);
}

void TerminalRenderer::ApplyResize() {
  resizePending_ = false;
  winsize size{};
  // A failed query or a size of zero keeps the rows and columns known before.
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }
  tooSmall_ = rows_ < kScreenRows || columns_ < kScreenColumns;
  layoutDirty_ = true;
}

void TerminalRenderer::DrawNotice() {
  // Word-wrapped into the width the terminal has, from its top-left corner.
  const std::string notice = SizeNotice(columns_, rows_);
  int row = 0;
  size_t start = 0;
  while (start < notice.size() && row < rows_) {
    size_t length = notice.size() - start;
    if (length > static_cast<size_t>(columns_)) {
      length = static_cast<size_t>(columns_);
      // The search starts one past the row's last cell, so a word that ends right at the edge
      // stays whole. At 20 columns the first row breaks at the space at 18 and holds "Quillmarch
      // console"; a word longer than the row is cut at the width.
      size_t space = notice.rfind(' ', start + length);
      if (space != std::string::npos && space > start) length = space - start;
    }
    WriteRun(row++, 0, static_cast<int>(length) - 1, [&](int column) {
      return Glyph{static_cast<unsigned char>(notice[start + static_cast<size_t>(column)]),
                   blankLook_};
    });
    start += length;
    while (start < notice.size() && notice[start] == ' ') ++start;
  }
}

}  // namespace host
