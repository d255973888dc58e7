/*
 * Writes to a terminal, socket or other descriptor without waiting for a slow reader. Open picks
 * the way that keeps non-blocking mode from the descriptor's other users where it can. Write sends
 * what is taken at once and keeps the rest in kept_, with sent_ marking how far it got; later
 * calls to Write, WriteKept or Finish carry on from there.
 */
#include "platform/host/terminal/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/host/process/monotonic_time.h"

namespace host {

namespace {
constexpr uint64_t kNsPerMs = 1'000'000;
}  // namespace

void TerminalOutput::Open(int fd) {
  Close();
  // The shared way is set first, so every early return below leaves the caller's descriptor in
  // use.
  fd_ = fd;
  way_ = Way::kShared;
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) return;
  if (S_ISSOCK(status.st_mode)) {
    way_ = Way::kSocket;
    return;
  }
  if (!S_ISCHR(status.st_mode) || !isatty(fd)) return;
  // The terminal opened again: a description of its own, whose flags are the console's alone.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int own = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return;  // not allowed (another user's terminal): the shared one, as below
  struct stat ownStatus {};
  if (fstat(own, &ownStatus) != 0 || !S_ISCHR(ownStatus.st_mode) ||
      ownStatus.st_rdev != status.st_rdev) {
    close(own);
    return;
  }
  fd_ = own;
  own_ = true;
  way_ = Way::kOwnDescription;
}

void TerminalOutput::Close() {
  // Only a descriptor opened here is closed; the caller's stays open.
  if (own_ && fd_ >= 0) close(fd_);
  fd_ = -1;
  own_ = false;
  way_ = Way::kShared;
  kept_.clear();
  sent_ = 0;
}

long TerminalOutput::WriteNow(const char* data, std::size_t size) const {
  switch (way_) {
    case Way::kOwnDescription:
      return write(fd_, data, size);
    case Way::kSocket:
      // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that could end the
      // process.
      return send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    case Way::kShared:
      break;
  }
  // Non-blocking for this write only, its flags put back at once for the others who share it.
  const int flags = fcntl(fd_, F_GETFL);
  const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (blocking) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  const ssize_t n = write(fd_, data, size);
  // Putting the flags back may overwrite errno, which WriteSome needs to tell a full output from a
  // failed one.
  const int error = errno;
  if (blocking) fcntl(fd_, F_SETFL, flags);
  errno = error;
  return n;
}

// True also when the output is full, with `done` short of `size`; false means an error or a write
// that took nothing.
bool TerminalOutput::WriteSome(const char* data, std::size_t size, std::size_t& done) const {
  while (done < size) {
    const long n = WriteNow(data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
  return true;
}

bool TerminalOutput::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  // New bytes go behind those still waiting, or the terminal would get them out of order.
  if (Pending()) {
    kept_.append(bytes);
    return WriteKept();
  }
  // Nothing kept: written from where the bytes are, and only what is not taken is copied.
  std::size_t done = 0;
  if (!WriteSome(bytes.data(), bytes.size(), done)) return false;
  if (done < bytes.size()) {
    kept_.assign(bytes.substr(done));
    sent_ = 0;
  }
  return true;
}

bool TerminalOutput::WriteKept() {
  const bool written = WriteSome(kept_.data(), kept_.size(), sent_);
  // A failure drops what is left, as a complete write does; a full output keeps both. With 4 of 10
  // bytes taken, sent_ is 4 and the next call starts at the fifth.
  if (!written || !Pending()) {
    kept_.clear();
    sent_ = 0;
  }
  return written;
}

void TerminalOutput::Finish(int ms) {
  const uint64_t deadline = MonotonicNs() + static_cast<uint64_t>(ms > 0 ? ms : 0) * kNsPerMs;
  while (WriteKept() && Pending()) {
    const uint64_t now = MonotonicNs();
    if (now >= deadline) break;
    pollfd writable{fd_, POLLOUT, 0};
    // Rounded up to whole milliseconds: with 0.3 ms left, poll waits 1 ms, where 0 would make the
    // loop spin until the deadline.
    poll(&writable, 1, static_cast<int>((deadline - now + kNsPerMs - 1) / kNsPerMs));
  }
  kept_.clear();
  sent_ = 0;
}

}  // namespace host
