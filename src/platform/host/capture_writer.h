// The capture on the host: the line's bytes from the tty port io and the logic's line events go
// into one capture::Capture under one mutex, held only for the call; its lines go to the
// --capture file and its statistics to the --stats file.
//
// Lines are written by one timer thread that sleeps until the capture's next deadline (a
// finished line's 50 ms, a silence cut) and not at all while the capture has none, so an idle
// console stays idle. A write error stops the capture with one "# stopped:" line if that can
// still be written; the console goes on, and so do the statistics. Finish, at every end of the
// program, writes everything up to the last frame (for a reader that is slow to take it, with a
// bounded wait) and the statistics once more.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "capture/capture.h"
#include "platform/core/line_events.h"
#include "platform/host/adapter_events.h"
#include "platform/host/capture_clock.h"
#include "platform/host/line_tap.h"

namespace host {

class CaptureWriter : public LineTap, public platform::LineEventSink, public AdapterEvents {
 public:
  // Pending bytes a slow reader of the file may leave behind before the capture stops.
  static constexpr size_t kPendingLimit = 1 << 20;
  // How soon a write that the file could not take is tried again.
  static constexpr capture::Micros kRetryDelay = 10000;

  // Takes the descriptors (either may be -1: no capture file, no statistics file). Writes
  // nothing until Service or Finish.
  CaptureWriter(std::string_view version, CaptureClock& clock, int captureFd, int statsFd);
  ~CaptureWriter() override;
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // LineTap
  void PortOpened(const capture::PortOpening& port) override;
  void PortClosed() override;
  void Transmitted(std::string_view bytes) override;
  void Received(std::string_view bytes) override;
  // platform::LineEventSink; the end of a poll mode also replaces the statistics file.
  void ModeOpensPort(std::string_view mode, platform::PortUse use) override;
  void PollSent(uint8_t address) override;
  void ReplyCounted(uint8_t address, platform::ReplyOutcome outcome, size_t bytesTaken) override;
  void PollModeEnded() override;
  // AdapterEvents: "# rs485:", "# latency:" and "# warning:" at each opening, RX ECHO lines,
  // the collisions of the summary, "# device gone" and "# device back".
  void Opened(int com, const AdapterFacts& facts) override;
  void EchoDecided(int com, bool removing) override;
  void EchoRemoved(int com, std::string_view bytes) override;
  void Collision(int com) override;
  void DeviceGone(int com) override;
  void DeviceBack(int com) override;

  // Starts the timer thread (the only wake-up the capture adds).
  void StartTimer();
  // What the timer does at a deadline: the capture's cuts, and the lines that are due written.
  // Returns when it must run next (nothing: not until something happens). Tests call it on
  // their own clock instead of starting the timer.
  std::optional<capture::Micros> Service();
  // The end of the run: the timer stopped, every line written, the statistics replaced, the
  // files closed. Only the first call does anything.
  void Finish();

  // The capture file could not be written and was given up.
  bool Stopped() const;

 private:
  template <typename Call>
  void Event(Call&& call);
  std::optional<capture::Micros> NextWakeLocked() const;
  void TakeOutputLocked(capture::Micros now);
  void WritePending(bool final);
  void StopCapture(int error);
  void WriteStatistics(const std::optional<std::string>& csv);
  void TimerLoop();

  CaptureClock& clock_;
  mutable std::mutex mutex_;  // guards everything below up to writeMutex_
  capture::Capture capture_;
  bool finished_ = false;
  bool stopped_ = false;
  bool pendingWaits_ = false;  // the file took less than it was given: try again soon
  bool timerRunning_ = false;
  bool timerStop_ = false;
  std::optional<capture::Micros> timerArmed_;  // what the timer sleeps until; none: no deadline
  std::condition_variable wake_;

  std::mutex writeMutex_;  // held while writing; taken before mutex_
  std::string pending_;    // taken from the capture, not yet in the file
  int captureFd_ = -1;
  int statsFd_ = -1;
  std::thread timer_;
};

}  // namespace host
