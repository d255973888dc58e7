// Text files of the current directory: open for reading with a detectable failure, read one
// line, create or replace, write one line ended by CR LF. Every operation after a successful
// open returns 0 or the I/O error number (errno).
//
// What comes from the file system is not trusted: only a regular file is ever read, and it is
// read with a bound; the new contents of a file go to a file created afresh under a unique
// name, following no link, and nothing else is ever opened for writing.
#pragma once

#include <limits.h>

#include <cstddef>
#include <string_view>

namespace platform {

struct TextFile {
  int fd = -1;
  bool writing = false;
  char name[PATH_MAX] = {};           // the file read, or the file the new contents replace
  char tempName[PATH_MAX + 32] = {};  // the new contents until they replace `name`
};

// False when the file cannot be opened: it does not exist, or it is no regular file (a
// directory, a FIFO, a device, or a link to one), which is never opened at all.
bool OpenTextFileForReading(TextFile& file, const char* name);
// Reads the first line (up to maxLength bytes; the rest of a longer line is not read). The line
// may end in CR LF, LF or the end of the file; the ending is not stored. Reads in blocks and
// never more than maxLength + 1 bytes.
int ReadTextLine(TextFile& file, char* buffer, size_t maxLength, size_t& length);
// Creates the file anew. A symbolic link is followed once, here, to the file it names, which is
// the file replaced (the link stays). The new contents go to a file created exclusively beside
// that file (".NAME.tmpXXXXXX") and replace it only when CloseTextFile succeeds, so a failing
// disk leaves the previous file intact. The new file keeps the old one's permission bits; an
// old file whose mode denies its owner writing, or that this process may not write, is not
// replaced (EACCES), nor is one that is no regular file (EISDIR for a directory, EINVAL for
// anything else).
int CreateTextFile(TextFile& file, const char* name);
int WriteTextLine(TextFile& file, std::string_view line);
// Writes the bytes as they are, with no line ending added.
int WriteTextBytes(TextFile& file, std::string_view bytes);
int CloseTextFile(TextFile& file);
// Gives up a file being written: closes it and removes the unfinished new contents.
void DiscardTextFile(TextFile& file);

}  // namespace platform
