// Reading a small file from outside with a bound, the one way every part of the console reads
// one (the configuration file, a terminal's description, what sysfs and proc tell): only a
// regular file is ever opened, so that a FIFO, a directory or a device put under its name is
// left alone (opening a serial line can move its modem lines); the name is looked at without
// opening what it names, and what is opened is what was looked at. Never more than the bound is
// read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// Opens the regular file at `path` for reading (non-blocking), or returns -1 with errno saying
// why (EINVAL for what is no regular file, EISDIR for a directory). With `followLink` false, a
// symbolic link as the last part of the path is refused (ELOOP).
int OpenRegularFile(const char* path, bool followLink = true);

// Reads up to `limit` bytes from `fd` into `text`, in blocks; false on an I/O error (errno).
bool ReadUpTo(int fd, std::size_t limit, std::string& text);

// Both, closing the file: the first `limit` bytes of the regular file at `path`, or nothing.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit,
                                           bool followLink = true);

}  // namespace platform
