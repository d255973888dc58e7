#include "platform/host/tty_receiver.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/host/host_signals.h"
#include "platform/host/monotonic_time.h"

namespace host {

bool TtyReceiver::Start(const char* name, int fd, std::mutex& interruptFlag, ByteArrivals& arrivals,
                        ByteHandler handler, ReceivePath* path) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  interruptFlag_ = &interruptFlag;
  arrivals_ = &arrivals;
  handler_ = std::move(handler);
  path_ = path;
  stop_ = false;
  running_ = true;
  const SignalsBlockedForNewThreads blocked;
  thread_ = std::thread(&TtyReceiver::Loop, this, fd);
  pthread_setname_np(thread_.native_handle(), name);
  return true;
}

void TtyReceiver::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = write(wakeFd_, &one, sizeof one);
    thread_.join();
    close(wakeFd_);
    wakeFd_ = -1;
  }
  vanished_ = false;
}

void TtyReceiver::Loop(int fd) {
  while (ReceiveUntilGone(fd)) {
    vanished_ = true;
    if (path_ == nullptr || !AwaitReturn(fd)) break;
    vanished_ = false;
  }
  running_ = false;
}

bool TtyReceiver::ReceiveUntilGone(int fd) {
  while (!stop_) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = poll(waits, 2, PollTimeoutMs());
    if (ready < 0) {
      if (errno != EINTR) return true;
      continue;
    }
    if (waits[1].revents) return false;
    if (ready == 0) {  // the path's deadline: held bytes are decided
      passed_.clear();
      path_->Expired(MonotonicNs(), passed_);
      HandOver(reinterpret_cast<const uint8_t*>(passed_.data()), passed_.size());
      continue;
    }
    if (!TakeArrived(fd, waits[0].revents)) return true;
  }
  return false;
}

int TtyReceiver::PollTimeoutMs() {
  if (path_ == nullptr) return -1;
  const std::optional<uint64_t> deadline = path_->DeadlineNs();
  if (!deadline) return -1;
  const uint64_t now = MonotonicNs();
  if (*deadline <= now) return 0;
  return static_cast<int>((*deadline - now + 999'999) / 1'000'000);
}

bool TtyReceiver::AwaitReturn(int fd) {
  passed_.clear();
  path_->DeviceGone(fd, passed_);
  HandOver(reinterpret_cast<const uint8_t*>(passed_.data()), passed_.size());
  while (!stop_) {
    pollfd wake{wakeFd_, POLLIN, 0};
    const int ready = poll(&wake, 1, kReplugLookMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return false;  // stopped
    if (path_->DeviceBack(fd)) return true;
  }
  return false;
}

bool TtyReceiver::TakeArrived(int fd, short events) {
  if (!(events & POLLIN)) return !(events & (POLLHUP | POLLERR | POLLNVAL));
  uint8_t buffer[512];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  if (count > 0) {
    if (path_ != nullptr) {
      passed_.clear();
      path_->Arrived({reinterpret_cast<const char*>(buffer), static_cast<size_t>(count)},
                     MonotonicNs(), passed_);
      HandOver(reinterpret_cast<const uint8_t*>(passed_.data()), passed_.size());
    } else {
      HandOver(buffer, static_cast<size_t>(count));
    }
    received_ += static_cast<uint64_t>(count);
    arrivals_->Note();
    return true;
  }
  // End of file or an I/O error: the device has gone.
  const bool retry = count < 0 && (errno == EAGAIN || errno == EINTR);
  return retry && !(events & (POLLHUP | POLLERR));
}

void TtyReceiver::HandOver(const uint8_t* bytes, size_t count) {
  // The bytes of one read are handed over in runs under one hold of the interrupt flag, so that
  // a flood does not hand the flag back and forth with the foreground once per byte. A run is
  // short enough that the foreground never waits long for the flag.
  constexpr size_t kRun = 64;
  for (size_t start = 0; start < count; start += kRun) {
    std::lock_guard<std::mutex> flag(*interruptFlag_);
    for (size_t i = start; i < count && i < start + kRun; ++i) {
      if (stop_) return;
      handler_(bytes[i]);
    }
  }
}

}  // namespace host
