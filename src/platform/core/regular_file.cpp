#include "platform/core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

int Refuse(int fd, int error) {
  if (fd >= 0) ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int OpenRegularFile(const char* path, bool followLink) {
  // O_PATH opens no device: the name is looked at through what it names without opening it.
  const int pathFd = ::open(path, O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (pathFd < 0) return -1;
  struct stat named {};
  if (::fstat(pathFd, &named) != 0) return Refuse(pathFd, errno);
  if (S_ISLNK(named.st_mode)) return Refuse(pathFd, ELOOP);
  if (!S_ISREG(named.st_mode)) return Refuse(pathFd, S_ISDIR(named.st_mode) ? EISDIR : EINVAL);
  // The same file opened for reading through the descriptor looked at; where /proc is not
  // there, by its name again, and then it must still be the file looked at.
  const std::string procPath = "/proc/self/fd/" + std::to_string(pathFd);
  int fd = ::open(procPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ::close(pathFd);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino)
    return Refuse(fd, EINVAL);
  return fd;
}

bool ReadUpTo(int fd, std::size_t limit, std::string& text) {
  char block[4096];
  while (text.size() < limit) {
    const ssize_t n = ::read(fd, block, std::min(sizeof block, limit - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit,
                                           bool followLink) {
  const int fd = OpenRegularFile(path.c_str(), followLink);
  if (fd < 0) return std::nullopt;
  std::string text;
  const bool read = ReadUpTo(fd, limit, text);
  const int error = errno;
  ::close(fd);
  if (!read) {
    errno = error;
    return std::nullopt;
  }
  return text;
}

}  // namespace platform
