// Reading what the system's own trees (sysfs, proc, /dev) tell, with a bound: a small text file
// (a sysfs attribute, a proc file), of which only a regular file is read and never more than the
// bound; the names in a directory; the target of a symbolic link. No device is ever opened.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The text of the regular file at `path`, at most `limit` bytes. Anything else, a device node
// above all, is refused before a byte is read: O_PATH opens no device.
std::optional<std::string> ReadSystemTextFile(const std::string& path, std::size_t limit);

// The names in a directory, without "." and "..", at most `limit`; nothing when it cannot be
// read (errno tells why).
std::optional<std::vector<std::string>> ListSystemDirectory(const std::string& path,
                                                            std::size_t limit);

// What the symbolic link at `path` names; nothing when it is no link or names too long a path.
std::optional<std::string> ReadSystemLink(const std::string& path);

}  // namespace host
