#include "platform/host/output/capture_writer.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/host/process/monotonic_time.h"

namespace host {

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;

bool HasStatistics(const OutputFile& stats) { return stats.fd >= 0 || stats.byPath; }

std::string Reason(int error) { return std::strerror(error); }

capture::RunStart Start(std::string_view version, CaptureClock& clock,
                        const CaptureWriter::Files& files) {
  capture::RunStart start{version, clock.Now(), clock.UtcOffsetSeconds()};
  start.text = files.capture >= 0;
  start.pcapng = files.pcapng >= 0;
  start.comPaths[0] = files.comPaths[0];
  start.comPaths[1] = files.comPaths[1];
  return start;
}

enum class Drained { kAll, kWaits, kFailed };

// Writes `pending` to `fd` as far as the file takes it now, or, with a deadline, waiting for
// room until then; what the deadline leaves is kept (and dropped at the end). kFailed leaves the
// cause in `error`: a write error, or a file that takes too little for too long.
Drained Drain(int fd, std::string& pending, uint64_t deadlineNs, int& error) {
  size_t done = 0;
  const bool all = WriteAllUntil(fd, pending, deadlineNs, false, done);
  error = errno;
  pending.erase(0, done);
  if (all) return Drained::kAll;
  if (error != EAGAIN) return Drained::kFailed;
  if (deadlineNs != 0 || pending.size() <= CaptureWriter::kPendingLimit) return Drained::kWaits;
  return Drained::kFailed;
}

}  // namespace

CaptureWriter::CaptureWriter(std::string_view version, CaptureClock& clock, Files files)
    : clock_(clock),
      capture_(Start(version, clock, files)),
      recording_(files.capture >= 0 || files.pcapng >= 0),
      captureFd_(files.capture),
      stats_(std::move(files.stats)),
      pcapngFd_(files.pcapng) {}

CaptureWriter::~CaptureWriter() { Finish(); }

// One call into the capture; then the loop's deadline follows what the capture needs now.
template <typename Call>
void CaptureWriter::Event(Call&& call) {
  if (finished_) return;
  const capture::Micros now = clock_.Now();
  call(now);
  // Without a capture or a pcapng file only the figures are kept: the lines are dropped as they
  // come, and the loop has nothing to let out.
  if (!recording_) capture_.OutputWritten(capture_.Output().size());
  if (inLoop_) due_ = NextWake(now);
}

void CaptureWriter::PortOpened(const capture::PortOpening& port) {
  Event([&](capture::Micros now) { capture_.PortOpened(port, now); });
}

void CaptureWriter::PortOpenFailed(int com, std::string_view path, std::string_view cause) {
  Event([&](capture::Micros now) { capture_.PortOpenFailed(com, path, cause, now); });
}

void CaptureWriter::PortClosed() {
  Event([&](capture::Micros now) { capture_.PortClosed(now); });
}

void CaptureWriter::Transmitted(std::string_view bytes, std::optional<uint64_t> handedOverNs) {
  Event([&](capture::Micros now) {
    capture_.Transmitted(bytes,
                         handedOverNs ? std::min(now, clock_.AtMonotonicNs(*handedOverNs)) : now);
  });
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

void CaptureWriter::AdapterOpened(bool multidrop, std::string_view rs485, int latencyMs,
                                  std::string_view warning) {
  Event([&](capture::Micros now) {
    if (multidrop) capture_.Rs485(rs485, now);
    if (latencyMs >= 0) capture_.Latency(latencyMs, now);
    if (!warning.empty()) capture_.Warning(warning, now);
  });
}

void CaptureWriter::NetworkOpened(const std::vector<std::string>& warnings, int roundTripUs) {
  Event([&](capture::Micros now) {
    for (const std::string& warning : warnings) capture_.Warning(warning, now);
    if (roundTripUs >= 0) capture_.Network(roundTripUs, now);
  });
}

void CaptureWriter::EchoDecided(bool removing) {
  Event([&](capture::Micros now) { capture_.EchoDecided(removing, now); });
}

void CaptureWriter::EchoRemoved(std::string_view bytes) {
  Event([&](capture::Micros now) { capture_.EchoRemoved(bytes, now); });
}

void CaptureWriter::Collision() {
  Event([&](capture::Micros now) { capture_.Collision(now); });
}

void CaptureWriter::DeviceGone() {
  Event([&](capture::Micros now) { capture_.DeviceGone(now); });
}

void CaptureWriter::DeviceBack(std::string_view path, std::string_view device) {
  Event([&](capture::Micros now) { capture_.DeviceBack(path, device, now); });
}

// The capture's deadline; at once when its output is due already (a large backlog); soon when
// the file took less than it was given.
std::optional<capture::Micros> CaptureWriter::NextWake(capture::Micros now) const {
  if (capture_.OutputDue(now)) return now;
  std::optional<capture::Micros> next = capture_.NextDeadline();
  if (pendingWaits_ && (!next || now + kRetryDelay < *next)) next = now + kRetryDelay;
  return next;
}

// The capture's output moves to the pending text (dropped when there is no file to write).
void CaptureWriter::TakeOutput(capture::Micros now) {
  capture_.Tick(now);
  if (capture_.OutputDue(now)) TakeAll();
}

// Everything the capture let out moves to the pending texts.
void CaptureWriter::TakeAll() {
  const std::string_view output = capture_.Output();
  if (!stopped_ && captureFd_ >= 0) pending_ += output;
  capture_.OutputWritten(output.size());
  const std::string_view packets = capture_.PcapngOutput();
  if (pcapngFd_ >= 0) pcapngPending_ += packets;
  capture_.PcapngWritten(packets.size());
}

std::optional<capture::Micros> CaptureWriter::Service() {
  if (finished_) return std::nullopt;
  TakeOutput(clock_.Now());
  WritePending();
  const std::optional<capture::Micros> next = NextWake(clock_.Now());
  if (inLoop_) due_ = next;
  return next;
}

// Writes what is pending, as far as the files take it now or, with a deadline, waiting for room
// until then, the packets first, so that the capture can still tell that the pcapng stopped.
void CaptureWriter::WritePending(uint64_t deadlineNs) {
  int error = 0;
  bool waits = false;
  if (pcapngFd_ >= 0) {
    const Drained drained = Drain(pcapngFd_, pcapngPending_, deadlineNs, error);
    if (drained == Drained::kFailed) StopPcapng(error);
    waits = drained == Drained::kWaits;
  }
  if (captureFd_ >= 0) {
    const Drained drained = Drain(captureFd_, pending_, deadlineNs, error);
    if (drained == Drained::kFailed) StopCapture(error);
    waits = waits || drained == Drained::kWaits;
  }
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
  stopped_ = true;
}

// The pcapng file is given up after a write error (its reader went away): the capture says so
// in a line, the listener is told, and everything else goes on.
void CaptureWriter::StopPcapng(int error) {
  close(pcapngFd_);
  pcapngFd_ = -1;
  pcapngPending_.clear();
  const std::string reason =
      error == EAGAIN ? "the file does not take the packets fast enough" : Reason(error);
  if (finished_) {
    // The capture's output is taken already: the line goes straight after it.
    if (!stopped_ && captureFd_ >= 0) pending_ += capture::PcapngStoppedLine(reason);
  } else {
    capture_.StopPcapng(reason, clock_.Now());
    if (inLoop_) due_ = NextWake(clock_.Now());
  }
  if (auto listener = std::exchange(pcapngStopped_, nullptr)) listener(reason);
}

void CaptureWriter::OnPcapngStopped(std::function<void(std::string_view reason)> listener) {
  pcapngStopped_ = std::move(listener);
}

bool CaptureWriter::Stopped() const { return stopped_; }

void CaptureWriter::WriteStatistics(const std::optional<std::string>& csv) {
  if (!csv) return;
  if (!HasStatistics(stats_)) return;
  const uint64_t deadline = MonotonicNs() + uint64_t{kStatisticsWaitMs} * kNsPerMs;
  if (ReplaceOutput(stats_, *csv, deadline, true)) return;
  const int error = errno;
  CloseOutput(stats_);
  stats_.byPath = false;
  if (!finished_) capture_.Warning("statistics file not written: " + Reason(error), clock_.Now());
}

void CaptureWriter::ServeInLoop() {
  if (inLoop_ || finished_) return;
  // A FIFO whose reader leaves makes a write fail with EPIPE; it never ends the console.
  signal(SIGPIPE, SIG_IGN);
  inLoop_ = AddLoopSource(this);
  due_ = NextWake(clock_.Now());
}

int CaptureWriter::Descriptors(pollfd (&)[kMaxDescriptors]) { return 0; }

uint64_t CaptureWriter::DeadlineNs() { return due_ ? clock_.MonotonicNsAt(*due_) : kNoDeadlineNs; }

bool CaptureWriter::Serve(const pollfd*, int) {
  if (due_ && *due_ <= clock_.Now()) Service();
  return false;
}

void CaptureWriter::Finish(int waitMs) {
  const uint64_t deadline = MonotonicNs() + uint64_t(waitMs > 0 ? waitMs : 0) * kNsPerMs;
  if (inLoop_) RemoveLoopSource(this);
  inLoop_ = false;
  due_.reset();
  if (finished_) return;
  capture_.Finish(clock_.Now());
  TakeAll();
  const std::optional<std::string> csv = capture_.TakeCsv();
  finished_ = true;  // from here on every call does nothing
  WritePending(deadline);
  if (csv && HasStatistics(stats_)) ReplaceOutput(stats_, *csv, deadline, false);
  for (int* fd : {&captureFd_, &pcapngFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  CloseOutput(stats_);
}

}  // namespace host
