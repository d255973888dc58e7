/*
 * Opens a file for the user's output and rewrites such a file's contents. Opening checks the path
 * before the open and the descriptor after it, then returns either a descriptor that the caller
 * must close or -1 with a reason. Rewriting works on a descriptor that does not block, so it does
 * its own short waiting when a pipe is full.
 */
#include "platform/host/user_output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/host/own_terminal.h"

namespace host {

namespace {

constexpr const char* kOwnTerminal = "it is the console's own terminal";
constexpr const char* kNoReader = "it is a FIFO that no process reads";

bool IsOwnTerminal(const struct stat& st) {
  return S_ISCHR(st.st_mode) && host::IsOwnTerminal(st.st_rdev);
}

OpenedOutput Refused(std::string reason) { return OpenedOutput{-1, std::move(reason)}; }

}  // namespace

OpenedOutput OpenUserOutput(const std::string& path, OutputUse use) {
  if (path.empty()) return Refused("no file named");
  // Looked at first, so that the console's own terminal is never even opened.
  struct stat named {};
  const bool exists = stat(path.c_str(), &named) == 0;
  if (exists && IsOwnTerminal(named)) return Refused(kOwnTerminal);
  // O_NONBLOCK makes the open of a FIFO without a reader fail with ENXIO instead of waiting.
  // O_NOCTTY keeps a terminal named here from becoming the controlling one.
  int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (use == OutputUse::kAppend) flags |= O_APPEND;
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) {
    const int error = errno;
    // ENXIO has other causes, such as a device node with no device behind it, so the FIFO is
    // blamed only where the first look saw one.
    if (error == ENXIO && exists && S_ISFIFO(named.st_mode)) return Refused(kNoReader);
    return Refused(std::strerror(error));
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    close(fd);
    return Refused(std::strerror(error));
  }
  if (IsOwnTerminal(opened)) {  // the path changed between the look and the open
    close(fd);
    return Refused(kOwnTerminal);
  }
  return OpenedOutput{fd, {}};
}

bool ReplaceContents(int fd, std::string_view text) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  const bool regular = S_ISREG(st.st_mode);
  if (regular && ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  int waits = 0;
  while (done < text.size()) {
    // Truncating does not move the file offset, so a regular file is written at explicit positions
    // from 0.
    const ssize_t n =
        regular ? pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done))
                : write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A pipe that is full for now: a short wait, bounded, for its reader.
    constexpr int kWaits = 10;
    constexpr int kWaitMs = 100;
    // The waits are counted over the whole call and not reset by progress: ten of 100 ms, about a
    // second in all.
    if (n < 0 && errno == EAGAIN && ++waits <= kWaits) {
      pollfd out{fd, POLLOUT, 0};
      poll(&out, 1, kWaitMs);
      continue;
    }
    // A write that returns 0 sets no errno, so the caller is given EAGAIN for it.
    if (n == 0 || errno == EAGAIN) errno = EAGAIN;
    return false;
  }
  return true;
}

}  // namespace host
