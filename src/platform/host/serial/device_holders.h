// Which other processes hold a device, from /proc alone: the file locks of /proc/locks, and the
// open descriptors of every process, read as the links of /proc/PID/fd (readlink only: the files
// themselves are never touched). `quillmar --list` marks the ports held this way, and a port
// that is busy is told with the process that holds it. Every path is read below `root` ("/" on
// the machine itself, a fixture tree in the tests).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

// A lock of /proc/locks: the file it is on and the process that holds it (0 when not shown).
struct FileLock {
  dev_t device = 0;
  ino_t inode = 0;
  pid_t pid = 0;
};
std::vector<FileLock> ReadFileLocks(const std::string& root);

// Calls `seen(pid, target)` for each open descriptor of every process but this one; false when
// the descriptors of some process could not be read (hidden from us, or too many to read).
bool ForEachOtherDescriptor(const std::string& root,
                            const std::function<void(pid_t, const std::string&)>& seen);

// The process holding the device node `path` (`device` and `inode` as stat gives them, `path`
// as the links of /proc/PID/fd name it): the holder of a lock on it, else a process with it
// open. None when nothing could be seen.
std::optional<pid_t> DeviceHolder(const std::string& root, const std::string& path, dev_t device,
                                  ino_t inode);

// The command name of a process (/proc/PID/comm); empty when not known.
std::string ProcessName(const std::string& root, pid_t pid);

}  // namespace host
