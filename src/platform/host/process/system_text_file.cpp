#include "platform/host/process/system_text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host {

std::optional<std::string> ReadSystemTextFile(const std::string& path, std::size_t limit) {
  const int pathFd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (pathFd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(pathFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(pathFd);
    return std::nullopt;
  }
  const std::string procPath = "/proc/self/fd/" + std::to_string(pathFd);
  const int fd = open(procPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  close(pathFd);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (text.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - text.size());
    const ssize_t n = read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

std::optional<std::vector<std::string>> ListSystemDirectory(const std::string& path,
                                                            std::size_t limit) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (names.size() >= limit) break;
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::optional<std::string> ReadSystemLink(const std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace host
