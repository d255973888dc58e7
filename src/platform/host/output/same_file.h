// Whether two paths given for output name the same file: the same device and inode where both
// exist, or, where neither exists yet, the same name in the same directory (by its real path).
#pragma once

#include <string>

namespace host {

bool SameFile(const std::string& a, const std::string& b);

}  // namespace host
