#include "platform/host/output/user_output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/text_file.h"
#include "platform/host/process/host_signals.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/process/own_terminal.h"

namespace host {

namespace {

constexpr const char* kOwnTerminal = "it is the console's own terminal";
constexpr const char* kNoReader = "it is a FIFO that no process reads";
constexpr const char* kNotEmpty = "it exists and is not empty";
constexpr const char* kNotCreated = "it is neither a regular file nor a FIFO";
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr int kWaitSliceMs = 10;  // a wait for room looks at a request to end this often

bool IsOwnTerminal(const struct stat& st) {
  return S_ISCHR(st.st_mode) && host::IsOwnTerminal(st.st_rdev);
}

OutputFile Refused(OutputFile file, std::string reason) {
  CloseOutput(file);
  file.reason = std::move(reason);
  return file;
}

// Opens what exists at the path for writing without creating it; refused with the reason.
OutputFile OpenExisting(OutputFile file, const struct stat& named) {
  int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (file.use != OutputUse::kReplace) flags |= O_APPEND;
  file.fd = open(file.path.c_str(), flags);
  if (file.fd < 0) {
    const int error = errno;
    if (error == ENXIO && S_ISFIFO(named.st_mode)) {
      if (file.use != OutputUse::kCreate) return Refused(std::move(file), kNoReader);
      file.needsReader = true;
      return file;
    }
    if (error == ENOENT) {  // gone between the look and the open: created later, as if absent
      file.createAtStart = file.use != OutputUse::kReplace;
      file.byPath = file.use == OutputUse::kReplace;
      return file;
    }
    return Refused(std::move(file), std::strerror(error));
  }
  struct stat opened {};
  if (fstat(file.fd, &opened) != 0) return Refused(std::move(file), std::strerror(errno));
  if (IsOwnTerminal(opened)) return Refused(std::move(file), kOwnTerminal);  // changed meanwhile
  // What is written from its start is still the file that was looked at, and still empty.
  if (file.use == OutputUse::kCreate &&
      (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino ||
       (S_ISREG(opened.st_mode) && opened.st_size != 0)))
    return Refused(std::move(file), "it changed while it was opened");
  return file;
}

// Only an empty file or a FIFO is taken; anything else is refused without being opened.
OutputFile LookAtCreated(OutputFile file, const struct stat& named) {
  if (S_ISREG(named.st_mode) && named.st_size != 0) return Refused(std::move(file), kNotEmpty);
  if (!S_ISREG(named.st_mode) && !S_ISFIFO(named.st_mode))
    return Refused(std::move(file), kNotCreated);
  return OpenExisting(std::move(file), named);
}

// The directory of a path that does not exist yet takes a new file there.
OutputFile LookAtAbsent(OutputFile file) {
  const size_t slash = file.path.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : file.path.substr(0, slash);
  struct stat dir {};
  if (stat(directory.c_str(), &dir) != 0) return Refused(std::move(file), std::strerror(errno));
  if (!S_ISDIR(dir.st_mode)) return Refused(std::move(file), std::strerror(ENOTDIR));
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return Refused(std::move(file), std::strerror(errno));
  file.createAtStart = true;
  return file;
}

// A file replaced by its path: its directory must take the temporary file, which is made and
// removed again here.
OutputFile LookAtReplaced(OutputFile file) {
  platform::TextFile probe;
  if (const int error = platform::CreateTextFile(probe, file.path.c_str()))
    return Refused(std::move(file), error == EINVAL ? "not a regular file, FIFO or character device"
                                                    : std::strerror(error));
  platform::DiscardTextFile(probe);
  file.byPath = true;
  return file;
}

}  // namespace

OutputFile LookAtOutput(const std::string& path, OutputUse use) {
  OutputFile file;
  file.path = path;
  file.use = use;
  if (path.empty()) return Refused(std::move(file), "no file named");
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) {
    const int error = errno;
    if (error != ENOENT) return Refused(std::move(file), std::strerror(error));
    // A link that names nothing: a created file is never made through a link.
    struct stat link {};
    if (use == OutputUse::kCreate && lstat(path.c_str(), &link) == 0)
      return Refused(std::move(file), "it is a symbolic link that names no file");
    return use == OutputUse::kReplace ? LookAtReplaced(std::move(file))
                                      : LookAtAbsent(std::move(file));
  }
  // Looked at first, so that the console's own terminal is never even opened.
  if (IsOwnTerminal(named)) return Refused(std::move(file), kOwnTerminal);
  if (S_ISDIR(named.st_mode)) return Refused(std::move(file), std::strerror(EISDIR));
  if (use == OutputUse::kCreate) return LookAtCreated(std::move(file), named);
  if (use == OutputUse::kReplace && S_ISREG(named.st_mode)) return LookAtReplaced(std::move(file));
  if (use == OutputUse::kReplace && !S_ISFIFO(named.st_mode) && !S_ISCHR(named.st_mode))
    return Refused(std::move(file), "not a regular file, FIFO or character device");
  return OpenExisting(std::move(file), named);
}

bool CreateOutput(OutputFile& file) {
  if (!file.createAtStart || file.fd >= 0) return true;
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // O_EXCL also refuses a link, dangling or not, put there since the look.
  if (file.use == OutputUse::kCreate) flags |= O_EXCL | O_NOFOLLOW;
  file.fd = open(file.path.c_str(), flags, 0666);
  if (file.fd < 0) {
    file.reason = std::strerror(errno);
    return false;
  }
  file.createAtStart = false;
  return true;
}

void CloseOutput(OutputFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
}

bool WriteAllUntil(int fd, std::string_view text, uint64_t deadlineNs, bool endsOnRequest,
                   size_t& done) {
  done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) {
      if (n == 0) errno = EIO;
      return false;
    }
    // Full for now (a pipe whose reader is slow): a wait for room, bounded.
    const uint64_t now = MonotonicNs();
    if (now >= deadlineNs || (endsOnRequest && PendingTerminationSignal() != 0)) {
      errno = EAGAIN;
      return false;
    }
    const uint64_t left = (deadlineNs - now + kNsPerMs - 1) / kNsPerMs;
    pollfd out{fd, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(std::min<uint64_t>(left, kWaitSliceMs)));
  }
  return true;
}

bool ReplaceOutput(const OutputFile& file, std::string_view text, uint64_t deadlineNs,
                   bool endsOnRequest) {
  size_t done = 0;
  if (!file.byPath) return WriteAllUntil(file.fd, text, deadlineNs, endsOnRequest, done);
  platform::TextFile replaced;
  int error = platform::CreateTextFile(replaced, file.path.c_str());
  if (error == 0) error = platform::WriteTextBytes(replaced, text);
  if (error != 0) {
    platform::DiscardTextFile(replaced);
    errno = error;
    return false;
  }
  error = platform::CloseTextFile(replaced);
  errno = error;
  return error == 0;
}

}  // namespace host
