// The capture on the host: the line's bytes from the port io and the logic's line events go into
// one capture::Capture; its lines go to the --capture file, its packets to the --pcapng file and
// its statistics to the --stats file.
//
// Lines are written at the capture's next deadline (a finished line's 50 ms, a silence cut), a
// deadline of the host's one loop (host_wait.h), and not at all while the capture has none, so an
// idle console stays idle. A write error stops the capture with one "# stopped:" line if that can
// still be written; the console goes on, and so do the statistics. A write error of the pcapng
// file (its reader went away) stops the pcapng alone, with a "# pcapng stopped:" line in the
// capture and a call of the stop's listener. Finish, at every end of the
// program, writes everything up to the last frame (for a reader that is slow to take it, with a
// bounded wait) and the statistics once more; what a stalled pipe does not take by the end of
// the wait is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "platform/core/line_events.h"
#include "platform/host/output/capture_clock.h"
#include "platform/host/output/user_output_file.h"
#include "platform/host/process/host_wait.h"

namespace host {

// What the serial line reports (its tap and its adapter's events) reaches the writer through the
// composition root, which binds the two.
class CaptureWriter : public platform::LineEventSink, public LoopSource {
 public:
  // Pending bytes a slow reader of the file may leave behind before the capture stops.
  static constexpr size_t kPendingLimit = 1 << 20;
  // How soon a write that the file could not take is tried again.
  static constexpr capture::Micros kRetryDelay = 10000;

  // How long Finish waits for a slow reader of the files: at an end asked for by a signal, and
  // at the others (Exit Program, a fatal error).
  static constexpr int kFinishOnSignalMs = 100;
  static constexpr int kFinishMs = 2000;
  // How long the statistics of a poll mode's end wait for a slow reader (not past a request to
  // end the program).
  static constexpr int kStatisticsWaitMs = 1000;

  // The files written: the capture's and the pcapng's descriptors (-1: not asked for), the
  // statistics file (none when its descriptor is -1 and it is not replaced by its path), and
  // the devices of COM1 and COM2 for the pcapng's interfaces.
  struct Files {
    int capture = -1;
    OutputFile stats;
    int pcapng = -1;
    std::string comPaths[2];
  };
  // Takes the files. Writes nothing until Service or Finish.
  CaptureWriter(std::string_view version, CaptureClock& clock, Files files);
  CaptureWriter(std::string_view version, CaptureClock& clock, int captureFd, OutputFile stats)
      : CaptureWriter(version, clock, Files{captureFd, std::move(stats), -1, {}}) {}
  ~CaptureWriter() override;
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // The line's tap (serial/line_tap.h).
  void PortOpened(const capture::PortOpening& port);
  void PortOpenFailed(int com, std::string_view path, std::string_view cause);
  void PortClosed();
  // Bytes written; `handedOverNs`, the monotonic time just before the write, is their time when
  // given (no later than now).
  void Transmitted(std::string_view bytes, std::optional<uint64_t> handedOverNs = std::nullopt);
  void Received(std::string_view bytes);
  // platform::LineEventSink; the end of a poll mode also replaces the statistics file.
  void ModeOpensPort(std::string_view mode, platform::PortUse use) override;
  void PollSent(uint8_t address) override;
  void ReplyCounted(uint8_t address, platform::ReplyOutcome outcome, size_t bytesTaken) override;
  void PollModeEnded() override;
  // The adapter's events (serial/adapter_events.h): "# rs485:" (with the 485/422 protocol on),
  // "# latency:" (when known, >= 0) and "# warning:" (when not empty) at each opening, RX ECHO
  // lines, "# echo:" and "# collision" (and the collisions of the summary), "# device gone" and
  // "# device back: PATH -> DEVICE".
  void AdapterOpened(bool multidrop, std::string_view rs485, int latencyMs,
                     std::string_view warning);
  // A line behind a device server at each opening: its "# warning:" lines, and
  // "# network: round trip" when it is known (>= 0).
  void NetworkOpened(const std::vector<std::string>& warnings, int roundTripUs);
  void EchoDecided(bool removing);
  void EchoRemoved(std::string_view bytes);
  void Collision();
  void DeviceGone();
  void DeviceBack(std::string_view path, std::string_view device);

  // Makes the writer a source of the host's loop, which serves it at its deadlines (the only
  // wake-ups the capture adds), until Finish; SIGPIPE is ignored from then on. A writer without
  // a capture or a pcapng file needs none.
  void ServeInLoop();
  // What is done at a deadline: the capture's cuts, and the lines that are due written. Returns
  // when it must run next (nothing: not until something happens). Tests call it on their own
  // clock instead of the loop.
  std::optional<capture::Micros> Service();
  // The end of the run: out of the loop, every line written, the statistics replaced, the files
  // closed, waiting at most `waitMs` in all for files that do not take it at once. Only the first
  // call does anything.
  void Finish(int waitMs = kFinishMs);

  // LoopSource: no descriptor; the deadline of the next Service.
  int Descriptors(pollfd (&fds)[kMaxDescriptors]) override;
  uint64_t DeadlineNs() override;
  bool Serve(const pollfd* fds, int count) override;

  // The capture file could not be written and was given up.
  bool Stopped() const;
  // The figures of the poll mode running or ended last.
  const capture::PollStatistics& Statistics() const { return capture_.Statistics(); }
  // Called once, with the reason, when the pcapng file is given up.
  void OnPcapngStopped(std::function<void(std::string_view reason)> listener);

 private:
  template <typename Call>
  void Event(Call&& call);
  std::optional<capture::Micros> NextWake(capture::Micros now) const;
  void TakeOutput(capture::Micros now);
  void TakeAll();
  // Writes what is pending as far as the file takes it now, or, with a deadline, waiting for
  // room until then.
  void WritePending(uint64_t deadlineNs = 0);
  void StopCapture(int error);
  void StopPcapng(int error);
  void WriteStatistics(const std::optional<std::string>& csv);

  CaptureClock& clock_;
  capture::Capture capture_;
  bool finished_ = false;
  bool stopped_ = false;
  const bool recording_;       // a capture or a pcapng file was given
  bool pendingWaits_ = false;  // the file took less than it was given: try again soon
  bool inLoop_ = false;
  std::optional<capture::Micros> due_;  // when the loop is to serve the writer; none: never
  std::string pending_;                 // taken from the capture, not yet in the file
  std::string pcapngPending_;
  int captureFd_ = -1;
  OutputFile stats_;
  int pcapngFd_ = -1;
  std::function<void(std::string_view)> pcapngStopped_;
};

}  // namespace host
