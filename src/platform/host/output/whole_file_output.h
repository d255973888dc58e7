// Outputs written whole (the reports and metrics of a run): a regular file or an absent path is
// replaced by its path (the new contents go to a temporary file ".NAME.tmpXXXXXX" beside it,
// created with O_EXCL|O_NOFOLLOW and the old file's mode, then renamed over it), so a reader
// never sees half a file and no link is followed when writing; a FIFO or a character device
// (or a link to one) is written in place. A directory that cannot take the temporary file is
// refused at start.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Whether `path` can be written whole later: empty, or why not (a directory, a directory that
// cannot take a new file, ...). Creates nothing that stays.
std::string CheckWholeFileOutput(const std::string& path);

// Writes `text` as the whole of `path` by the rule above; `sync` makes the new contents reach
// the disk before they replace the old. Empty, or why it failed (the old file is then intact).
std::string WriteWholeFile(const std::string& path, std::string_view text, bool sync);

// The two paths name one file: the same device and inode, or, where either does not exist, the
// same directory (by its real path) and the same name.
bool SameOutputFile(const std::string& a, const std::string& b);

}  // namespace host
