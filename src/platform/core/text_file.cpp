#include "platform/core/text_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/core/regular_file.h"

namespace platform {

namespace {

constexpr int kMaxLinkHops = 40;       // as the kernel's own limit on a chain of links
constexpr int kTempNameAttempts = 16;  // a name taken by someone else: try another

int WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

// Copies text into a buffer of `size` bytes; false when it does not fit.
bool CopyPath(char* out, size_t size, std::string_view text) {
  if (text.size() >= size) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// The directory part of a path, without the final slash: "." for a bare name, "/" for the root.
std::string_view DirectoryOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A link in a world-writable sticky directory (/tmp and the like) is followed only when it
// belongs to us or to the directory's owner, as the kernel's own protection does for opens:
// another user cannot plant one there that sends the settings over a file of ours.
bool MayFollow(const char* link, const struct stat& linkStat) {
  char directory[PATH_MAX];
  if (!CopyPath(directory, sizeof directory, DirectoryOf(link))) return false;
  struct stat dir {};
  if (::stat(directory, &dir) != 0) return false;
  bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  return !shared || linkStat.st_uid == ::geteuid() || linkStat.st_uid == dir.st_uid;
}

// Follows a chain of symbolic links from `name` to the file it ends at (which need not exist).
int ResolveLinks(const char* name, char* target, size_t size) {
  if (!CopyPath(target, size, name)) return ENAMETOOLONG;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(target, &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (!MayFollow(target, st)) return EACCES;
    char link[PATH_MAX];
    ssize_t n = ::readlink(target, link, sizeof link - 1);
    if (n < 0) return errno;
    std::string_view next(link, static_cast<size_t>(n));
    if (next.empty()) return ENOENT;
    char joined[PATH_MAX];
    std::string_view directory = DirectoryOf(target);
    if (next[0] == '/' || directory == ".") {
      if (!CopyPath(joined, sizeof joined, next)) return ENAMETOOLONG;
    } else {
      int written =
          std::snprintf(joined, sizeof joined, "%.*s/%.*s", static_cast<int>(directory.size()),
                        directory.data(), static_cast<int>(next.size()), next.data());
      if (written < 0 || static_cast<size_t>(written) >= sizeof joined) return ENAMETOOLONG;
    }
    if (!CopyPath(target, size, joined)) return ENAMETOOLONG;
  }
  return ELOOP;
}

uint64_t UniqueNumber() {
  uint64_t number = 0;
  if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == sizeof number) return number;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  static uint64_t counter = 0;
  return (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(::getpid()) ^ ++counter;
}

// A file as before any open: its names emptied, not its whole buffers cleared (a file is
// opened at every start-up, and its two path buffers are 8 kB).
void Reset(TextFile& file) {
  file.fd = -1;
  file.writing = false;
  file.name[0] = '\0';
  file.tempName[0] = '\0';
}

// The new contents' name beside `name`: ".NAME.tmpXXXXXX", hidden, and no longer ending in the
// name's own extension, so a reader that takes every "*.prom" or "*.json" of the directory
// never reads a file still being written.
bool TempNameFor(char* out, size_t size, const char* name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string_view path(name);
  const size_t slash = path.rfind('/');
  const std::string_view directory =
      path.substr(0, slash == std::string_view::npos ? 0 : slash + 1);
  const std::string_view base = path.substr(directory.size());
  char letters[7] = {};
  uint64_t number = UniqueNumber();
  for (size_t i = 0; i < 6; ++i, number /= sizeof kLetters - 1)
    letters[i] = kLetters[number % (sizeof kLetters - 1)];
  const int written =
      std::snprintf(out, size, "%.*s.%.*s.tmp%s", static_cast<int>(directory.size()),
                    directory.data(), static_cast<int>(base.size()), base.data(), letters);
  return written >= 0 && static_cast<size_t>(written) < size;
}

// Creates the new contents' file beside `file.name`, exclusively and following no link.
int CreateTempFile(TextFile& file, mode_t mode) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    if (!TempNameFor(file.tempName, sizeof file.tempName, file.name)) return ENAMETOOLONG;
    int fd = ::open(file.tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      file.fd = fd;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Makes the rename itself last: the directory that holds the file is synced too.
void SyncDirectoryOf(const char* name) {
  char directory[PATH_MAX];
  if (!CopyPath(directory, sizeof directory, DirectoryOf(name))) return;
  int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool OpenTextFileForReading(TextFile& file, const char* name) {
  Reset(file);
  const int fd = OpenRegularFile(name);
  if (fd < 0) return false;
  file.fd = fd;
  CopyPath(file.name, sizeof file.name, std::string_view(name).substr(0, sizeof file.name - 1));
  return true;
}

int ReadTextLine(TextFile& file, char* buffer, size_t maxLength, size_t& length) {
  // The first maxLength + 1 bytes tell the whole kept line and whether a CR ends it.
  length = 0;
  std::string read;
  if (!ReadUpTo(file.fd, maxLength + 1, read)) return errno;
  const size_t taken = std::min(read.find('\n'), read.size());
  length = std::min(taken, maxLength);
  std::memcpy(buffer, read.data(), length);
  if (length > 0 && buffer[length - 1] == '\r' && taken <= maxLength) --length;
  return 0;
}

int CreateTextFile(TextFile& file, const char* name) {
  Reset(file);
  if (int error = ResolveLinks(name, file.name, sizeof file.name)) return error;
  mode_t mode = 0644;
  struct stat old {};
  bool replacing = ::lstat(file.name, &old) == 0;
  if (!replacing && errno != ENOENT) return errno;
  if (replacing) {
    if (S_ISDIR(old.st_mode)) return EISDIR;
    if (!S_ISREG(old.st_mode)) return EINVAL;
    // Read-only to its owner, or not ours to write: replaced, it would lose that protection.
    if (!(old.st_mode & S_IWUSR)) return EACCES;
    if (::faccessat(AT_FDCWD, file.name, W_OK, AT_EACCESS) != 0) return errno;
    mode = old.st_mode & 0777;
  }
  if (int error = CreateTempFile(file, mode)) return error;
  file.writing = true;
  // The creation mask may have taken bits away: the new file has exactly the old one's.
  if (replacing && ::fchmod(file.fd, mode) != 0) {
    int error = errno;
    DiscardTextFile(file);
    return error;
  }
  return 0;
}

int WriteTextLine(TextFile& file, std::string_view line) {
  if (int error = WriteAll(file.fd, line.data(), line.size())) return error;
  return WriteAll(file.fd, "\r\n", 2);
}

int WriteTextBytes(TextFile& file, std::string_view bytes) {
  return WriteAll(file.fd, bytes.data(), bytes.size());
}

int CloseTextFile(TextFile& file) {
  if (file.fd < 0) return EBADF;
  int error = 0;
  if (file.writing && ::fsync(file.fd) != 0) error = errno;
  if (::close(file.fd) != 0 && error == 0) error = errno;
  file.fd = -1;
  if (file.writing) {
    if (error == 0 && ::rename(file.tempName, file.name) != 0) error = errno;
    if (error != 0) ::unlink(file.tempName);
    if (error == 0) SyncDirectoryOf(file.name);
    file.writing = false;
  }
  return error;
}

void DiscardTextFile(TextFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (file.writing) ::unlink(file.tempName);
  file.writing = false;
}

}  // namespace platform
