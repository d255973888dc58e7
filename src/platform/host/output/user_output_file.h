// The user's own output files (--capture, --stats, and every output of this kind that comes
// after them), in two steps at start-up, so that a refusal leaves nothing behind:
//
//  1. LookAtOutput, for every output before any is created: what the path names now. Nothing is
//     created; what exists and is written in place (a file appended to, a FIFO, a character
//     device) is opened here, without blocking, so that a FIFO that no process reads, a path
//     that may not be written or the console's own terminal is refused now. Then the outputs
//     are checked against each other and against the serial ports (output_conflicts.h).
//  2. CreateOutput, once every output passed: an absent path that is appended to is created.
//
// Three uses:
//  - kAppend (the capture): opened as given (a link there is the user's choice) for appending,
//    created when missing, never truncated.
//  - kCreate (the pcapng, a format that cannot be appended to): a missing path is created
//    exclusively and never through a link (O_EXCL | O_NOFOLLOW); an existing regular file is
//    taken only when it is empty (appended to, never truncated), a FIFO as it is, its reader
//    waited for (fifo_reader_wait.h). Anything else, a device or a socket, is refused unopened.
//  - kReplace (the statistics; the reports and metrics alike): written whole each time. A
//    regular file or an absent path is replaced by its path: the new contents go to a temporary
//    file created beside it (O_EXCL | O_NOFOLLOW), which keeps the old file's mode and is then
//    renamed over it, so a file renamed or removed meanwhile is never written through an old
//    descriptor. A symbolic link there is followed to the file it names, which is replaced (the
//    link stays). A FIFO or a character device is opened at the look and written in place. A
//    directory that cannot take the temporary file is refused at the look, as is a directory, a
//    socket or a block device under the name itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

enum class OutputUse {
  kAppend,   // every write goes to the end; nothing is ever truncated
  kReplace,  // each write replaces the whole contents
  kCreate,   // created, or taken when empty or a FIFO; written from its start
};

struct OutputFile {
  std::string path;
  OutputUse use = OutputUse::kAppend;
  int fd = -1;                 // open for writing (non-blocking, close-on-exec), or -1
  bool byPath = false;         // kReplace: replaced by its path, `fd` stays -1
  bool createAtStart = false;  // kAppend, kCreate: absent at the look, created by CreateOutput
  bool needsReader = false;    // kCreate: a FIFO that no process reads yet (fd -1)
  std::string reason;          // why the look or the creation refused it; empty when it passed
};

// Step 1; `reason` is empty when the path passed.
OutputFile LookAtOutput(const std::string& path, OutputUse use);
// Step 2; false with `reason` set.
bool CreateOutput(OutputFile& file);
void CloseOutput(OutputFile& file);

// Writes `text` as the whole contents of a kReplace output. Written in place, a FIFO or device
// that cannot take it all at once is waited for up to `deadlineNs` (MonotonicNs), and no longer
// than that once a request to end the program is pending when `endsOnRequest`; false with errno
// set when it could not all be written (EAGAIN: the time ran out).
bool ReplaceOutput(const OutputFile& file, std::string_view text, uint64_t deadlineNs,
                   bool endsOnRequest);

// Writes all of `text` to the non-blocking `fd`, waiting for room until `deadlineNs`, and only
// until a request to end is pending when `endsOnRequest`; false with errno set. `done` counts
// the bytes written.
bool WriteAllUntil(int fd, std::string_view text, uint64_t deadlineNs, bool endsOnRequest,
                   size_t& done);

}  // namespace host
