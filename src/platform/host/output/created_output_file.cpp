/*
 * Takes a path from a look with stat, through a non-blocking open, to a second look with fstat at
 * the descriptor, and returns a descriptor, a reason or the mark of a FIFO without a reader.
 * Refusal judges type and size at both looks, and Checked also compares device and inode, so a
 * path that changed hands in between is refused. OpenCreatedOutput tries once; WaitForFifoReader
 * repeats the look and OpenFifo until a reader comes, the time runs out or a signal is taken.
 */
#include "platform/host/output/created_output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace host {

namespace {

constexpr const char* kNotEmpty = "it exists and is not empty";
constexpr const char* kNotAFile = "it is neither a regular file nor a FIFO";
constexpr int64_t kLookNs = 20000000;  // how often a FIFO is looked at for its reader

// The monotonic clock, so that setting the system's time neither shortens nor stretches a wait.
int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

CreatedOutput Refused(std::string reason) { return CreatedOutput{-1, std::move(reason), false}; }

std::string Refusal(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return st.st_size == 0 ? "" : kNotEmpty;
  if (S_ISFIFO(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  return kNotAFile;
}

// The descriptor is what the look at the path saw: the same file, still empty or a FIFO.
CreatedOutput Checked(int fd, const struct stat& named) {
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    // Kept before close, which may set errno itself.
    const int error = errno;
    close(fd);
    return Refused(std::strerror(error));
  }
  std::string refusal = Refusal(opened);
  if (refusal.empty() && (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino))
    refusal = "it changed while it was opened";
  if (!refusal.empty()) {
    close(fd);
    return Refused(std::move(refusal));
  }
  return CreatedOutput{fd, {}, false};
}

CreatedOutput OpenFifo(const std::string& path, const struct stat& named) {
  // Without O_NONBLOCK this open would block until a reader came; with it a FIFO that has none
  // fails at once with ENXIO.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) return Checked(fd, named);
  if (errno == ENXIO) return CreatedOutput{-1, {}, true};
  return Refused(std::strerror(errno));
}

}  // namespace

std::string RefusedCreatedOutput(const std::string& path) {
  if (path.empty()) return "no file named";
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return Refusal(st);
  if (errno != ENOENT) return std::strerror(errno);
  // Missing: its directory must be there.
  const size_t slash = path.rfind('/');
  // The slash stays in the directory, so "/x" is looked up in "/" and not in an empty path.
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat dir {};
  if (stat(directory.c_str(), &dir) != 0) return std::strerror(errno);
  if (!S_ISDIR(dir.st_mode)) return std::strerror(ENOTDIR);
  return "";
}

CreatedOutput OpenCreatedOutput(const std::string& path) {
  std::string refusal = RefusedCreatedOutput(path);
  if (!refusal.empty()) return Refused(std::move(refusal));
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) {
    // O_EXCL also refuses a link, dangling or not, put there since the look.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return Refused(std::strerror(errno));
    return CreatedOutput{fd, {}, false};
  }
  if (S_ISFIFO(named.st_mode)) return OpenFifo(path, named);
  // An empty file, appended to, so that nothing another writer put there since is overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Refused(std::strerror(errno));
  return Checked(fd, named);
}

CreatedOutput WaitForFifoReader(const std::string& path, int timeoutMs, int& signal) {
  signal = 0;
  sigset_t ending, old;
  sigemptyset(&ending);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // With a null new action sigaction just reads the disposition; a signal ignored at this point
    // stays out of the set and does not end the wait.
    struct sigaction now {};
    if (sigaction(number, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
      sigaddset(&ending, number);
  }
  // Blocked, a signal that arrives between two looks stays pending until sigtimedwait takes it,
  // rather than being lost or running its handler.
  sigprocmask(SIG_BLOCK, &ending, &old);
  const int64_t end = NowNs() + int64_t{timeoutMs} * 1000000;
  CreatedOutput result;
  for (;;) {
    struct stat named {};
    if (stat(path.c_str(), &named) != 0 || !S_ISFIFO(named.st_mode)) {
      result = Refused("it is no longer a FIFO");
      break;
    }
    result = OpenFifo(path, named);
    if (!result.needsReader) break;
    // Checked after the look, so even a timeout of 0 tries the FIFO once.
    const int64_t left = end - NowNs();
    if (left <= 0) {
      char reason[80];
      std::snprintf(reason, sizeof reason, "no process opened it for reading within %g s",
                    timeoutMs / 1000.0);
      result = Refused(reason);
      break;
    }
    // With 5 ms left the wait is 5 ms, not 20; the value stays far below a second, as tv_nsec
    // requires.
    const int64_t lookNs = left < kLookNs ? left : kLookNs;
    const timespec look{0, static_cast<long>(lookNs)};
    const int taken = sigtimedwait(&ending, nullptr, &look);
    if (taken > 0) {
      signal = taken;
      result = Refused(strsignal(taken));
      break;
    }
  }
  // A signal taken above is no longer pending and does not act again here.
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return result;
}

}  // namespace host
