/*
 * Finds which other process has a device in use, and what that process is called, by reading files
 * and links under /proc. DeviceHolder tries the lock table first, because a lock names the device
 * and inode themselves, and only then walks the descriptor links of the other processes and
 * compares paths. The public functions put a root before each /proc path and keep no state between
 * calls, so an answer is only as fresh as the reads behind it.
 */
#include "platform/host/serial/device_holders.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/core/regular_file.h"
#include "platform/host/process/system_text_file.h"

namespace host {

namespace {

constexpr std::size_t kMaxLocksBytes = 1 << 20;  // /proc/locks
constexpr std::size_t kMaxDirEntries = 1 << 20;  // entries read from any one directory
constexpr std::size_t kMaxCommBytes = 64;        // /proc/PID/comm: 16 bytes on Linux

// Trailing slashes of the root are dropped: "/" with "/proc/locks" gives "/proc/locks", not
// "//proc/locks". `path` must bring its own leading slash.
std::string Join(const std::string& root, const std::string& path) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The blank-separated words of one line.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, which would otherwise never be pushed.
  for (const char c : line + " ") {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

// "08:01:5678": the device in hex, the inode in decimal.
bool ParseLockTarget(const std::string& field, FileLock& lock) {
  unsigned int major = 0;
  unsigned int minor = 0;
  unsigned long long inode = 0;
  // Filled only when something follows the inode, which makes the count 4: "08:01:5678" counts 3
  // and passes, "08:01:5678x" is rejected.
  char tail = 0;
  if (std::sscanf(field.c_str(), "%x:%x:%llu%c", &major, &minor, &inode, &tail) != 3) return false;
  lock.device = makedev(major, minor);
  lock.inode = static_cast<ino_t>(inode);
  return true;
}

}  // namespace

// "1: FLOCK  ADVISORY  WRITE 1234 00:05:3 0 EOF": the process stands just before the file.
std::vector<FileLock> ReadFileLocks(const std::string& root) {
  std::vector<FileLock> locks;
  const auto text = platform::ReadRegularFile(Join(root, "/proc/locks"), kMaxLocksBytes, false);
  if (!text) return locks;
  size_t at = 0;
  while (at < text->size()) {
    // A last line without a newline ends at the text's size; `at` then lies past it and the loop
    // stops.
    const size_t end = std::min(text->find('\n', at), text->size());
    const std::vector<std::string> words = Words(text->substr(at, end - at));
    at = end + 1;
    // The target is found by its form, not by a fixed column, so an extra word before it does no
    // harm. In the sample line it is words[5], and words[4], "1234", is the pid.
    for (size_t i = 0; i < words.size(); ++i) {
      FileLock lock;
      if (!ParseLockTarget(words[i], lock)) continue;
      // Nine digits at most, so the number fits a pid_t and std::stol cannot throw. Otherwise the
      // lock is still listed, with pid 0.
      if (i > 0 && AllDigits(words[i - 1]) && words[i - 1].size() < 10)
        lock.pid = static_cast<pid_t>(std::stol(words[i - 1]));
      locks.push_back(lock);
      break;
    }
  }
  return locks;
}

bool ForEachOtherDescriptor(const std::string& root,
                            const std::function<void(pid_t, const std::string&)>& seen) {
  const auto pids = ListSystemDirectory(Join(root, "/proc"), kMaxDirEntries);
  if (!pids) return false;
  bool all = true;
  const std::string self = std::to_string(getpid());
  for (const std::string& pid : *pids) {
    if (!AllDigits(pid) || pid.size() >= 10 || pid == self) continue;
    const std::string fdDir = Join(root, "/proc/" + pid + "/fd");
    const auto fds = ListSystemDirectory(fdDir, kMaxDirEntries);
    if (!fds) {
      // errno is that of the listing just above, so no other call may come between them.
      if (errno != ENOENT && errno != ESRCH) all = false;  // not gone: hidden from us
      continue;
    }
    // A listing that reached the limit may have been cut short.
    if (fds->size() >= kMaxDirEntries) all = false;
    for (const std::string& fd : *fds) {
      if (const auto target = ReadSystemLink(fdDir + "/" + fd))
        seen(static_cast<pid_t>(std::stol(pid)), *target);
    }
  }
  return all;
}

std::optional<pid_t> DeviceHolder(const std::string& root, const std::string& path, dev_t device,
                                  ino_t inode) {
  const pid_t self = getpid();
  for (const FileLock& lock : ReadFileLocks(root)) {
    if (lock.device == device && lock.inode == inode && lock.pid > 0 && lock.pid != self)
      return lock.pid;
  }
  std::optional<pid_t> holder;
  // The walk cannot be stopped early, so the first match is kept and later ones are ignored.
  ForEachOtherDescriptor(root, [&](pid_t pid, const std::string& target) {
    if (!holder && target == path) holder = pid;
  });
  return holder;
}

std::string ProcessName(const std::string& root, pid_t pid) {
  // A file that cannot be read, as when the process has ended, gives an empty name.
  auto name = platform::ReadRegularFile(Join(root, "/proc/" + std::to_string(pid) + "/comm"),
                                        kMaxCommBytes, false)
                  .value_or(std::string());
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name;
}

}  // namespace host
