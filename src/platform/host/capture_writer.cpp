#include "platform/host/capture_writer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/host/user_output_file.h"

namespace host {

namespace {

// At the end, how long a slow reader of the capture (a pipe) is waited for, at most.
constexpr int kFinalWaitMs = 2000;

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

CaptureWriter::CaptureWriter(std::string_view version, CaptureClock& clock, int captureFd,
                             int statsFd)
    : clock_(clock),
      capture_(capture::RunStart{version, clock.Now(), clock.UtcOffsetSeconds()}),
      captureFd_(captureFd),
      statsFd_(statsFd) {}

CaptureWriter::~CaptureWriter() { Finish(); }

// One call into the capture under the lock; the timer is woken when the capture now needs it
// earlier than it sleeps.
template <typename Call>
void CaptureWriter::Event(Call&& call) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    const capture::Micros now = clock_.Now();
    call(now);
    if (timerRunning_) {
      std::optional<capture::Micros> next = capture_.NextDeadline();
      if (capture_.OutputDue(now)) next = now;
      if (next && (!timerArmed_ || *next < *timerArmed_)) {
        timerArmed_ = next;
        wake = true;
      }
    }
  }
  if (wake) wake_.notify_one();
}

void CaptureWriter::PortOpened(const capture::PortOpening& port) {
  Event([&](capture::Micros now) { capture_.PortOpened(port, now); });
}

void CaptureWriter::PortClosed() {
  Event([&](capture::Micros now) { capture_.PortClosed(now); });
}

void CaptureWriter::Transmitted(std::string_view bytes) {
  Event([&](capture::Micros now) { capture_.Transmitted(bytes, now); });
}

void CaptureWriter::Received(std::string_view bytes) {
  Event([&](capture::Micros now) { capture_.Received(bytes, now); });
}

void CaptureWriter::ModeOpensPort(std::string_view mode, platform::PortUse use) {
  Event([&](capture::Micros now) { capture_.ModeOpensPort(mode, use, now); });
}

void CaptureWriter::PollSent(uint8_t address) {
  Event([&](capture::Micros now) { capture_.PollSent(address, now); });
}

void CaptureWriter::ReplyCounted(uint8_t address, platform::ReplyOutcome outcome,
                                 size_t bytesTaken) {
  Event([&](capture::Micros now) { capture_.ReplyCounted(address, outcome, bytesTaken, now); });
}

void CaptureWriter::PollModeEnded() {
  std::optional<std::string> csv;
  Event([&](capture::Micros now) {
    capture_.PollModeEnded(now);
    csv = capture_.TakeCsv();
  });
  WriteStatistics(csv);
}

void CaptureWriter::Opened(int /*com*/, const AdapterFacts& facts) {
  Event([&](capture::Micros now) {
    if (facts.multidrop) capture_.Rs485(facts.rs485Detail, now);
    if (facts.latencyMs >= 0) capture_.Latency(facts.latencyMs, now);
    if (!facts.warning.empty()) capture_.Warning(facts.warning, now);
  });
}

void CaptureWriter::EchoDecided(int /*com*/, bool /*removing*/) {}

void CaptureWriter::EchoRemoved(int /*com*/, std::string_view bytes) {
  Event([&](capture::Micros now) { capture_.EchoRemoved(bytes, now); });
}

void CaptureWriter::Collision(int /*com*/) {
  Event([&](capture::Micros now) { capture_.Collision(now); });
}

void CaptureWriter::DeviceGone(int /*com*/) {
  Event([&](capture::Micros now) { capture_.DeviceGone(now); });
}

void CaptureWriter::DeviceBack(int /*com*/) {
  Event([&](capture::Micros now) { capture_.DeviceBack(now); });
}

// The capture's deadline; at once when its output is due already (a large backlog); soon when
// the file took less than it was given.
std::optional<capture::Micros> CaptureWriter::NextWakeLocked() const {
  const capture::Micros now = clock_.Now();
  if (capture_.OutputDue(now)) return now;
  std::optional<capture::Micros> next = capture_.NextDeadline();
  if (pendingWaits_ && (!next || now + kRetryDelay < *next)) next = now + kRetryDelay;
  return next;
}

// The capture's output moves to the pending text (dropped when there is no file to write).
void CaptureWriter::TakeOutputLocked(capture::Micros now) {
  capture_.Tick(now);
  if (!capture_.OutputDue(now)) return;
  const std::string_view output = capture_.Output();
  if (!stopped_ && captureFd_ >= 0) pending_ += output;
  capture_.OutputWritten(output.size());
}

std::optional<capture::Micros> CaptureWriter::Service() {
  std::lock_guard<std::mutex> writing(writeMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return std::nullopt;
    TakeOutputLocked(clock_.Now());
  }
  WritePending(false);
  std::lock_guard<std::mutex> lock(mutex_);
  return NextWakeLocked();
}

// Writes what is pending, as far as the file takes it now (at the end: waiting for a slow
// reader, with a bound). Called with writeMutex_ held.
void CaptureWriter::WritePending(bool final) {
  int waitedMs = 0;
  bool waits = false;
  while (!pending_.empty() && captureFd_ >= 0) {
    const ssize_t n = write(captureFd_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (pending_.size() > kPendingLimit) {
        StopCapture(EAGAIN);
        break;
      }
      if (final && waitedMs < kFinalWaitMs) {
        pollfd out{captureFd_, POLLOUT, 0};
        poll(&out, 1, 100);
        waitedMs += 100;
        continue;
      }
      waits = true;
      break;
    }
    StopCapture(n < 0 ? errno : EIO);
    break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  pendingWaits_ = waits;
}

// The capture file is given up after a write error: one line says why, if it can still be
// written; the console goes on, and the statistics with it.
void CaptureWriter::StopCapture(int error) {
  const std::string line = capture::StoppedLine(
      error == EAGAIN ? "the file does not take the lines fast enough" : Reason(error));
  [[maybe_unused]] const ssize_t written = write(captureFd_, line.data(), line.size());
  close(captureFd_);
  captureFd_ = -1;
  pending_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
}

bool CaptureWriter::Stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

void CaptureWriter::WriteStatistics(const std::optional<std::string>& csv) {
  if (!csv) return;
  std::lock_guard<std::mutex> writing(writeMutex_);
  if (statsFd_ < 0 || ReplaceContents(statsFd_, *csv)) return;
  const int error = errno;
  close(statsFd_);
  statsFd_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!finished_) capture_.Warning("statistics file not written: " + Reason(error), clock_.Now());
}

void CaptureWriter::StartTimer() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (timerRunning_ || finished_) return;
  timerRunning_ = true;
  timer_ = std::thread(&CaptureWriter::TimerLoop, this);
}

void CaptureWriter::TimerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!timerStop_) {
    const std::optional<capture::Micros> next = NextWakeLocked();
    timerArmed_ = next;
    if (!next) {
      wake_.wait(lock);
      continue;
    }
    if (clock_.Now() < *next) {
      wake_.wait_until(lock, clock_.SteadyAt(*next));
      continue;
    }
    timerArmed_.reset();
    lock.unlock();
    Service();
    lock.lock();
  }
}

void CaptureWriter::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    timerStop_ = true;
  }
  wake_.notify_one();
  if (timer_.joinable()) timer_.join();
  std::lock_guard<std::mutex> writing(writeMutex_);
  std::optional<std::string> csv;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    capture_.Finish(clock_.Now());
    const std::string_view output = capture_.Output();
    if (!stopped_ && captureFd_ >= 0) pending_ += output;
    capture_.OutputWritten(output.size());
    csv = capture_.TakeCsv();
    finished_ = true;  // from here on every call does nothing
  }
  WritePending(true);
  if (csv && statsFd_ >= 0) ReplaceContents(statsFd_, *csv);
  if (captureFd_ >= 0) close(captureFd_);
  if (statsFd_ >= 0) close(statsFd_);
  captureFd_ = statsFd_ = -1;
}

}  // namespace host
