// Reading what the system's own trees (sysfs, proc, /dev) tell, with a bound: the names in a
// directory; the target of a symbolic link. No device is ever opened. (A small file of them, a
// sysfs attribute or a proc file, is read as every small file is: platform/core/regular_file.h,
// a link as its last part refused.)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace host {

// The names in a directory, without "." and "..", at most `limit`; nothing when it cannot be
// read (errno tells why).
std::optional<std::vector<std::string>> ListSystemDirectory(const std::string& path,
                                                            std::size_t limit);

// What the symbolic link at `path` names; nothing when it is no link or names too long a path.
std::optional<std::string> ReadSystemLink(const std::string& path);

}  // namespace host
