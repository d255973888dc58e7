// The user's own output files, --capture and --stats: opened as given (a link there is the
// user's choice), created when missing, without blocking, and never the console's own terminal.
// A FIFO that no process reads is refused rather than waited for.
#pragma once

#include <string>

namespace host {

enum class OutputUse {
  kAppend,   // every write goes to the end; nothing is ever truncated (the capture)
  kReplace,  // each write replaces the whole contents (the statistics)
};

struct OpenedOutput {
  int fd = -1;         // open for writing, non-blocking, close-on-exec; -1 when refused
  std::string reason;  // why it was refused, for one line on standard error
};

OpenedOutput OpenUserOutput(const std::string& path, OutputUse use);

// Writes `text` as the whole contents of `fd` (truncated first where it is a regular file, else
// simply written); false with errno set when it could not all be written.
bool ReplaceContents(int fd, std::string_view text);

}  // namespace host
