// An output file that the console creates, for a format that cannot be appended to (the
// pcapng): a path that does not exist is created, exclusively and never through a link; an
// existing regular file is taken only when it is empty, and is never truncated; a FIFO is taken
// as it is, its reader waited for. Anything else (a directory, a device, a socket, so also the
// console's own terminal and the serial ports) is refused without being opened.
#pragma once

#include <string>

namespace host {

struct CreatedOutput {
  int fd = -1;               // open for writing, non-blocking, close-on-exec; -1 when not
  std::string reason;        // why it was refused, for one line on standard error
  bool needsReader = false;  // a FIFO that no process reads yet (fd -1, no reason)
};

// What a look at the path alone refuses, before any file is created: "" when it may be opened.
std::string RefusedCreatedOutput(const std::string& path);

// Creates or opens the file.
CreatedOutput OpenCreatedOutput(const std::string& path);

// Waits up to `timeoutMs` for a process to open the FIFO at `path` for reading, then opens it.
// SIGINT, SIGTERM, SIGHUP and SIGQUIT (those not ignored) end the wait at once: their number is
// left in `signal`. Call it before any other thread runs.
CreatedOutput WaitForFifoReader(const std::string& path, int timeoutMs, int& signal);

}  // namespace host
