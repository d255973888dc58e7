// The capture of the line: what the host serial layer sees (every byte written, read or removed
// as echo, with its time, and the port's openings) and what only the logic knows (the mode that
// opens the port, each poll and each reply as the counters count it, the end of a poll mode)
// go in; finished lines come out in time order into a buffer that the host writes to the file,
// the same frames and "# " lines as pcapng packets into another (when asked for), and the poll
// mode's statistics as CSV text.
//
// Pure and single-threaded: the host makes every call on its one thread, hands in local wall
// times in microseconds from one steady source, and calls Tick at NextDeadline, the only timer
// the capture needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "capture/frame.h"
#include "capture/frame_cutter.h"
#include "capture/line_format.h"
#include "capture/poll_statistics.h"

namespace capture {

struct RunStart {
  std::string_view version;
  Micros localTime = 0;
  int32_t utcOffsetSeconds = 0;
  bool text = true;                   // the lines of the text capture
  bool pcapng = false;                // the pcapng packets
  std::string_view comPaths[2] = {};  // the devices of COM1 and COM2, for the pcapng interfaces
};

class Capture {
 public:
  static constexpr Micros kOutputDelay = 50000;          // finished lines wait at most this
  static constexpr size_t kOutputHighWater = 64 * 1024;  // output due at once from this size
  static constexpr size_t kWaitingLimit = 4096;          // lines kept back for time order

  // Starts the output with "# quillmar: VERSION" and "# started: TIME OFFSET", and the pcapng
  // with its section header and the interfaces COM1 and COM2.
  explicit Capture(const RunStart& start);

  // The host serial layer. Received bytes are handed in before they enter the receive ring, in
  // the order they enter it; bytes removed as echo never enter it.
  void PortOpened(const PortOpening& port, Micros time);
  // An opening of the mode's that failed: the path it looked at and why.
  void PortOpenFailed(int com, std::string_view path, std::string_view cause, Micros time);
  void PortClosed(Micros time);
  void Transmitted(std::string_view bytes, Micros time);
  void Received(std::string_view bytes, Micros time);
  void EchoRemoved(std::string_view bytes, Micros time);
  void Collision(Micros time);
  void EchoDecided(bool removing, Micros time);
  void DeviceGone(Micros time);
  void DeviceBack(std::string_view path, std::string_view device, Micros time);
  void Rs485(std::string_view text, Micros time);
  void Warning(std::string_view text, Micros time);
  void Latency(int milliseconds, Micros time);
  // "# network: round trip 0.1 ms".
  void Network(int roundTripUs, Micros time);

  // The logic. ModeOpensPort comes before the mode opens the port (and holds for its later
  // openings; a polling mode's figures start at its PortOpened); PollSent after the poll frame is
  // written; ReplyCounted where a counter counts the reply, with the number of bytes the mode took
  // for it; PollModeEnded when the poll mode leaves, after its last count.
  void ModeOpensPort(std::string_view mode, PortUse use, Micros time);
  void PollSent(uint8_t address, Micros time);
  void ReplyCounted(uint8_t address, ReplyOutcome outcome, size_t bytesTaken, Micros time);
  void PollModeEnded(Micros time);

  // Cuts what the silence ends by `now` and lets finished lines out.
  void Tick(Micros now);
  // When Tick must run next, or the output must be written (no deadline: nothing to do).
  std::optional<Micros> NextDeadline() const;
  // The output should be written now.
  bool OutputDue(Micros now) const;
  std::string_view Output() const { return output_; }
  // The first `count` bytes of Output reached the file.
  void OutputWritten(size_t count);
  std::string_view PcapngOutput() const { return pcapng_; }
  void PcapngWritten(size_t count);
  // The pcapng file can no longer be written: no more packets, and a "# pcapng stopped:" line.
  void StopPcapng(std::string_view reason, Micros time);

  // The statistics CSV of the poll mode that ended last, once for each end.
  std::optional<std::string> TakeCsv();
  const PollStatistics& Statistics() const { return statistics_; }

  // The end of the run: every open frame cut, the summary of a running poll mode, everything
  // let out. Allocates: call it from the program's ending path, not from a signal handler.
  void Finish(Micros time);

 private:
  struct Waiting {
    Micros time;
    std::optional<Frame> frame;  // a frame line, or else `text` (whole "# " lines)
    std::string text;
    bool collision = false;  // `text` tells of a collision
  };

  void Wait(Waiting line);
  void WaitForFrames();
  void Collect(Micros now, bool all = false);
  void LetOut(const Waiting& line, Micros now);
  void StartOutput(Micros now);

  FrameCutter cutter_;
  PollStatistics statistics_;
  std::deque<Waiting> waiting_;  // finished lines in time order, kept back while an open frame
                                 // may still end earlier
  std::string output_;
  std::string pcapng_;
  bool text_ = true;
  bool pcapngOn_ = false;
  Micros utcOffset_ = 0;
  uint32_t interface_ = 0;  // the pcapng interface of the port opened last (or failed)
  Micros outputSince_ = 0;  // when the oldest line of output_ or pcapng_ was let out
  std::optional<Micros> lastFrameTime_;
  std::string mode_;
  PortUse use_ = PortUse::kCommands;
  bool polling_ = false;  // a poll mode opened and its summary not written yet
  std::string pollingMode_;
  std::optional<Micros> pollTime_;  // the last byte of the poll awaiting its reply
  std::optional<std::string> csv_;
};

}  // namespace capture
