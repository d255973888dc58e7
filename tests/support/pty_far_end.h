// The far end of a pseudo-terminal pair for the host tests: the near end's path is what COM1
// or COM2 names. Every wait has a generous bound, so that a hang fails one test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"

namespace pty_test {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(20);  // generous: sanitizer builds are slow

// Waits in the host's loop, a millisecond at a time, until `done`: the loop serves the port io's
// lines meanwhile, as the console's waits do.
template <typename Predicate>
bool WaitFor(Predicate done) {
  const auto end = Clock::now() + kBound;
  while (!done()) {
    if (Clock::now() > end) return false;
    host::WaitUntilNs(host::MonotonicNs() + 1'000'000);
  }
  return true;
}

class FarEnd {
 public:
  FarEnd() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return;
    char name[128] = {};
    if (ptsname_r(fd_, name, sizeof name) == 0) path_ = name;
  }
  ~FarEnd() { Close(); }
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  const std::string& Path() const { return path_; }
  int Fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // True when every byte was written within the bound.
  bool Write(const std::string& bytes) {
    size_t done = 0;
    const auto end = Clock::now() + kBound;
    while (done < bytes.size()) {
      if (Clock::now() > end) return false;
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      pollfd wait{fd_, POLLOUT, 0};
      poll(&wait, 1, 10);
    }
    return true;
  }
  // What has arrived by now, without waiting.
  std::string Available() {
    std::string bytes;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }
  // Up to `count` bytes, as many as came within the bound.
  std::string Read(size_t count) {
    std::string bytes;
    const auto end = Clock::now() + kBound;
    while (bytes.size() < count && Clock::now() < end) {
      char buffer[512];
      const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
      if (n > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
        continue;
      }
      pollfd wait{fd_, POLLIN, 0};
      poll(&wait, 1, 10);
    }
    return bytes;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace pty_test
