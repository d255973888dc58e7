/*
 * Draws the line with a carriage return, the text and an erase to the line's end.
 */
#include "platform/host/output/progress_line.h"

#include <unistd.h>

#include <string>

namespace host {

namespace {

void WriteErr(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a terminal that does not take it is not waited for
    done += static_cast<size_t>(n);
  }
}

}  // namespace

ProgressLine::ProgressLine() : terminal_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::Show(std::string_view text) {
  if (!terminal_) return;
  std::string line = "\r";
  // The cast keeps UTF-8 bytes from 0x80 up from counting as negative, and so as control bytes,
  // where char is signed.
  for (char c : text) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  // Erases what a longer earlier line left to the right.
  line += "\x1b[K";
  WriteErr(line);
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (!terminal_ || !drawn_) return;
  WriteErr("\r\x1b[K");
  drawn_ = false;
}

}  // namespace host
