// Text files of the current directory: open for reading with a detectable failure, read one
// line, create or replace, write one line ended by CR LF. Every operation after a successful
// open returns 0 or the I/O error number (errno).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

struct TextFile {
  int fd = -1;
  bool writing = false;
  char name[64] = {};
  char tempName[80] = {};
};

// False when the file cannot be opened (in practice: it does not exist).
bool OpenTextFileForReading(TextFile& file, const char* name);
// Reads the first line (up to maxLength bytes; the rest of a longer line is skipped). The line
// may end in CR LF, LF or the end of the file; the ending is not stored.
int ReadTextLine(TextFile& file, char* buffer, size_t maxLength, size_t& length);
// Creates the file anew. The new contents go to a file beside it and replace the old one
// only when CloseTextFile succeeds, so a failing disk leaves the previous file intact.
int CreateTextFile(TextFile& file, const char* name);
int WriteTextLine(TextFile& file, std::string_view line);
int CloseTextFile(TextFile& file);
// Gives up a file being written: closes it and removes the unfinished new contents.
void DiscardTextFile(TextFile& file);

}  // namespace platform
