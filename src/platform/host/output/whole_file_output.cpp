/*
 * Writes a whole file by filling a temporary one in the same directory and renaming it over the
 * path, so a reader of the path sees the old contents or the new, not a part. FIFOs and character
 * devices cannot be replaced that way, so InPlace sends them to WriteInPlace instead.
 * CheckWholeFileOutput tries the same creation beforehand and removes the trial file. Functions
 * that return a string report success as an empty one.
 */
#include "platform/host/output/whole_file_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/host/process/monotonic_time.h"
#include "platform/host/output/user_output_file.h"

namespace host {

namespace {

constexpr int kNameAttempts = 16;

std::string Reason(int error) { return std::strerror(error); }

struct Split {
  std::string directory;  // "." for a bare name
  std::string name;
};

Split SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// ".NAME.tmpXXXXXX" beside `path`, XXXXXX random letters and digits.
std::string TemporaryName(const std::string& path) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  // GRND_NONBLOCK fails rather than waits when the random pool is not ready; the name is then made
  // from the process id and a counter that changes with each call.
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + ++counter;
    for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> i);
  }
  const Split split = SplitPath(path);
  // A bare "x" gives ".x.tmp" plus six characters, "/x" gives "/.x.tmp" plus six, without a
  // doubled slash.
  std::string temp = split.directory == "." && path.find('/') == std::string::npos
                         ? std::string()
                         : split.directory + (split.directory == "/" ? "" : "/");
  temp += "." + split.name + ".tmp";
  for (unsigned char r : random) temp += kLetters[r % (sizeof kLetters - 1)];
  return temp;
}

// Creates the temporary file exclusively, following no link; -1 with errno.
int CreateTemporary(const std::string& path, mode_t mode, std::string& temp) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp = TemporaryName(path);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Just a name already taken is worth another try; other errors go back at once with errno
    // intact.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Written in place: a FIFO or a character device, the path itself or the end of a link there.
bool InPlace(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

std::string WriteInPlace(const std::string& path, std::string_view text) {
  OutputFile file = LookAtOutput(path, OutputUse::kReplace);
  if (!file.reason.empty()) return file.reason;
  std::string reason;
  // The limit is one second from now, and errno is read before CloseOutput can change it.
  if (!ReplaceOutput(file, text, MonotonicNs() + 1'000'000'000, true)) reason = Reason(errno);
  CloseOutput(file);
  return reason;
}

bool WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so one is supplied for the caller to report.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string CheckWholeFileOutput(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Reason(EISDIR);
  if (InPlace(path)) return {};
  std::string temp;
  const int fd = CreateTemporary(path, 0600, temp);
  if (fd < 0) return "its directory cannot take a new file: " + Reason(errno);
  close(fd);
  unlink(temp.c_str());
  return {};
}

std::string WriteWholeFile(const std::string& path, std::string_view text, bool sync) {
  if (InPlace(path)) return WriteInPlace(path, text);
  struct stat old {};
  mode_t mode = 0666;
  // lstat looks at the name itself, so a symbolic link does not count as a regular file and lends
  // no mode.
  const bool replacing = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacing) mode = old.st_mode & 07777;
  std::string temp;
  // A replacement stays private to its owner until fchmod gives it the old mode, so a restricted
  // file's new contents are not exposed meanwhile; a new file gets 0666 less the umask.
  const int fd = CreateTemporary(path, replacing ? 0600 : mode, temp);
  if (fd < 0) return Reason(errno);
  bool ok =
      WriteAll(fd, text) && (!replacing || fchmod(fd, mode) == 0) && (!sync || fsync(fd) == 0);
  int error = ok ? 0 : errno;
  // close can report a late write error, which must stop the rename; an earlier error is kept in
  // preference to it.
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    return Reason(error);
  }
  return {};
}

bool SameOutputFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  const bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  const Split splitA = SplitPath(a), splitB = SplitPath(b);
  if (splitA.name != splitB.name) return false;
  char realA[PATH_MAX], realB[PATH_MAX];
  // If either directory cannot be resolved, the two are compared as written.
  if (realpath(splitA.directory.c_str(), realA) == nullptr ||
      realpath(splitB.directory.c_str(), realB) == nullptr)
    return splitA.directory == splitB.directory;
  return std::strcmp(realA, realB) == 0;
}

}  // namespace host
