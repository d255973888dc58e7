// Reading a small text file of the system (a sysfs attribute, a proc file) with a bound: only a
// regular file is read, and never more than the bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace host {

// The text of the regular file at `path`, at most `limit` bytes. Anything else, a device node
// above all, is refused before a byte is read: O_PATH opens no device.
std::optional<std::string> ReadSystemTextFile(const std::string& path, std::size_t limit);

}  // namespace host
