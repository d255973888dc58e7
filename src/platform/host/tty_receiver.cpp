/*
 * Moves bytes from a tty to a handler, on a thread of its own or on the foreground while the
 * thread is parked. Both ways meet in TakeArrived, which holds readLock_ across the read, the
 * optional path and HandOver, and HandOver takes the interrupt flag inside that lock. The
 * foreground steers the thread by setting an atomic first and then writing to the eventfd, so the
 * woken thread finds the new state. When the device goes, the thread either ends or, with a path,
 * looks for it until it returns.
 */
#include "platform/host/tty_receiver.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/host/host_signals.h"
#include "platform/host/monotonic_time.h"

namespace host {

bool TtyReceiver::Start(const char* name, int fd, InterruptFlag& interruptFlag,
                        ByteArrivals& arrivals, ByteHandler handler, ReceivePath* path) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  interruptFlag_ = &interruptFlag;
  arrivals_ = &arrivals;
  handler_ = std::move(handler);
  path_ = path;
  stop_ = false;
  parked_ = false;
  // Set before the thread exists: a thread that ended at once would otherwise have its own false
  // overwritten.
  running_ = true;
  const SignalsBlockedForNewThreads blocked;
  thread_ = std::thread(&TtyReceiver::Loop, this, fd);
  pthread_setname_np(thread_.native_handle(), name);
  return true;
}

// The caller must not hold the interrupt flag, as the thread may be waiting for it in HandOver and
// the join would never end.
void TtyReceiver::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = write(wakeFd_, &one, sizeof one);
    thread_.join();
    // Closed only after the join, since until then the thread still polls this descriptor.
    close(wakeFd_);
    wakeFd_ = -1;
  }
  parked_ = false;
  leaving_ = false;
  vanished_ = false;
}

void TtyReceiver::Park() {
  // Not while a hang-up the foreground saw waits for the thread: parked again, it would not
  // look at the device, and the waits would find the hang-up at once turn after turn.
  if (parked_ || leaving_ || vanished_ || !thread_.joinable()) return;
  parked_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t woken = write(wakeFd_, &one, sizeof one);
}

void TtyReceiver::Unpark() {
  if (!parked_) return;
  parked_ = false;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t woken = write(wakeFd_, &one, sizeof one);
}

bool TtyReceiver::TakeAvailable(int fd, short events) {
  size_t handed = 0;
  if (!TakeArrived(fd, events, handed)) {
    leaving_ = true;
    Unpark();  // gone: the thread sees to it
    return true;
  }
  if (path_ != nullptr && !path_->PassesUnchanged() && HoldsBytes()) {
    // The path holds bytes until a deadline the parked thread has not seen yet: it looks again.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = write(wakeFd_, &one, sizeof one);
  }
  return handed > 0;
}

// Takes the lock because the parked thread may be running Expired on the same path.
bool TtyReceiver::HoldsBytes() {
  const std::lock_guard<std::mutex> reading(readLock_);
  return path_->DeadlineNs().has_value();
}

// One read resets the eventfd's counter, so several notes written before it are taken together.
bool TtyReceiver::TakeWakeUp() {
  uint64_t notes = 0;
  [[maybe_unused]] const ssize_t taken = read(wakeFd_, &notes, sizeof notes);
  return stop_;
}

void TtyReceiver::Loop(int fd) {
  while (ReceiveUntilGone(fd)) {
    // Raised before leaving_ falls, so Park on the foreground finds at least one of them set
    // throughout the change.
    vanished_ = true;
    parked_ = false;
    leaving_ = false;
    if (path_ == nullptr || !AwaitReturn(fd)) break;
    vanished_ = false;
  }
  running_ = false;
}

bool TtyReceiver::ReceiveUntilGone(int fd) {
  while (!stop_) {
    // A parked thread leaves the device to the foreground (poll ignores a negative fd).
    pollfd waits[2] = {{parked_ ? -1 : fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = poll(waits, 2, PollTimeoutMs());
    if (ready < 0) {
      if (errno != EINTR) return true;
      continue;
    }
    // Handled before the device, because the poll was set up with the old parked_; unread bytes
    // stay in the device for the next turn.
    if (waits[1].revents) {  // stopped, parked or unparked
      if (TakeWakeUp()) return false;
      continue;
    }
    // Only a path's deadline gives poll a finite timeout, so path_ is not null here.
    if (ready == 0) {  // the path's deadline: held bytes are decided
      const std::lock_guard<std::mutex> reading(readLock_);
      passed_.clear();
      path_->Expired(MonotonicNs(), passed_);
      HandOver(reinterpret_cast<const uint8_t*>(passed_.data()), passed_.size());
      continue;
    }
    size_t handed = 0;
    if (!TakeArrived(fd, waits[0].revents, handed)) return true;
    if (handed > 0) arrivals_->Note();
  }
  return false;
}

int TtyReceiver::PollTimeoutMs() {
  if (path_ == nullptr) return -1;
  const std::lock_guard<std::mutex> reading(readLock_);
  const std::optional<uint64_t> deadline = path_->DeadlineNs();
  if (!deadline) return -1;
  const uint64_t now = MonotonicNs();
  if (*deadline <= now) return 0;
  // Rounded up: 1,500,000 ns left gives 2 ms, and 300,000 ns gives 1 rather than a busy loop of
  // zero timeouts.
  return static_cast<int>((*deadline - now + 999'999) / 1'000'000);
}

bool TtyReceiver::AwaitReturn(int fd) {
  {
    const std::lock_guard<std::mutex> reading(readLock_);
    passed_.clear();
    path_->DeviceGone(fd, passed_);
    HandOver(reinterpret_cast<const uint8_t*>(passed_.data()), passed_.size());
  }
  while (!stop_) {
    pollfd wake{wakeFd_, POLLIN, 0};
    const int ready = poll(&wake, 1, kReplugLookMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) {
      if (TakeWakeUp()) return false;  // stopped
      continue;
    }
    if (path_->DeviceBack(fd)) return true;
  }
  return false;
}

bool TtyReceiver::TakeArrived(int fd, short events, size_t& handed) {
  // With POLLIN and POLLHUP together the read comes first, so the last bytes are taken before the
  // device counts as gone.
  if (!(events & POLLIN)) return !(events & (POLLHUP | POLLERR | POLLNVAL));
  const std::lock_guard<std::mutex> reading(readLock_);
  uint8_t buffer[512];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  if (count > 0) {
    if (path_ != nullptr && !path_->PassesUnchanged()) {
      passed_.clear();
      path_->Arrived({reinterpret_cast<const char*>(buffer), static_cast<size_t>(count)},
                     MonotonicNs(), passed_);
      HandOver(reinterpret_cast<const uint8_t*>(passed_.data()), passed_.size());
      // If 10 bytes are read and the path passes 7, handed is 7 while received_ grows by 10.
      handed = passed_.size();
    } else {
      HandOver(buffer, static_cast<size_t>(count));
      handed = static_cast<size_t>(count);
    }
    // Reads are serialised by readLock_: the count needs no read-modify-write of its own.
    received_.store(received_.load(std::memory_order_relaxed) + static_cast<uint64_t>(count),
                    std::memory_order_relaxed);
    return true;
  }
  // End of file or an I/O error: the device has gone.
  const bool retry = count < 0 && (errno == EAGAIN || errno == EINTR);
  return retry && !(events & (POLLHUP | POLLERR));
}

// 150 bytes go out as runs of 64, 64 and 22, with the flag released between them.
void TtyReceiver::HandOver(const uint8_t* bytes, size_t count) {
  for (size_t start = 0; start < count; start += kRunBytes) {
    const std::lock_guard<InterruptFlag> flag(*interruptFlag_);
    // Checked once the flag is held, as a stop may have come during the wait for it; the remaining
    // bytes are dropped.
    if (stop_) return;
    handler_(bytes + start, std::min(kRunBytes, count - start));
  }
}

}  // namespace host
