#include "platform/host/byte_arrivals.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/host/host_wait.h"

namespace host {

ByteArrivals::ByteArrivals() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ByteArrivals::~ByteArrivals() {
  if (fd_ >= 0) close(fd_);
}

void ByteArrivals::Note() {
  arrivals_.fetch_add(1);
  if (foregroundWaiting_.load()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t noted = write(fd_, &one, sizeof one);
  }
}

void ByteArrivals::WaitUntil(uint64_t deadlineNs, bool orKey) {
  // Either this thread sees the count a receive thread raised, or that thread sees this one
  // waiting and writes the eventfd.
  foregroundWaiting_.store(true);
  if (arrivals_.load() == seen_ && WaitFor(deadlineNs, fd_, orKey) == WaitEnd::WakeFd) {
    uint64_t notes = 0;
    [[maybe_unused]] const ssize_t taken = read(fd_, &notes, sizeof notes);
  }
  foregroundWaiting_.store(false);
  seen_ = arrivals_.load();
}

}  // namespace host
