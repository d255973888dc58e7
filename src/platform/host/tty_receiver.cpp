#include "platform/host/tty_receiver.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/host/host_signals.h"

namespace host {

bool TtyReceiver::Start(const char* name, int fd, std::mutex& interruptFlag, ByteArrivals& arrivals,
                        ByteHandler handler) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  interruptFlag_ = &interruptFlag;
  arrivals_ = &arrivals;
  handler_ = std::move(handler);
  stop_ = false;
  parked_ = false;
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
  parked_ = false;
  vanished_ = false;
}

void TtyReceiver::Park() {
  if (parked_ || !thread_.joinable()) return;
  parked_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t woken = write(wakeFd_, &one, sizeof one);
}

bool TtyReceiver::TakeAvailable(int fd, short events) {
  size_t handed = 0;
  if (!TakeArrived(fd, events, handed)) vanished_ = true;
  return handed > 0;
}

void TtyReceiver::Loop(int fd) {
  bool gone = false;
  while (!stop_ && !gone) {
    // A parked thread leaves the device to the foreground (poll ignores a negative fd).
    pollfd waits[2] = {{parked_ ? -1 : fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      gone = errno != EINTR;
      continue;
    }
    if (waits[1].revents) {  // stopped or parked
      uint64_t notes = 0;
      [[maybe_unused]] const ssize_t taken = read(wakeFd_, &notes, sizeof notes);
      continue;
    }
    size_t handed = 0;
    gone = !TakeArrived(fd, waits[0].revents, handed);
    if (handed > 0) arrivals_->Note();
  }
  if (gone) vanished_ = true;
  running_ = false;
}

bool TtyReceiver::TakeArrived(int fd, short events, size_t& handed) {
  if (!(events & POLLIN)) return !(events & (POLLHUP | POLLERR | POLLNVAL));
  const std::lock_guard<std::mutex> reading(readLock_);
  uint8_t buffer[512];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  if (count > 0) {
    HandOver(buffer, static_cast<size_t>(count));
    received_ += static_cast<uint64_t>(count);
    handed = static_cast<size_t>(count);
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
