#include "capture/capture.h"

#include <algorithm>
#include <utility>

#include "capture/line_settings.h"
#include "capture/pcapng_format.h"

namespace capture {

Capture::Capture(const RunStart& start)
    : text_(start.text),
      pcapngOn_(start.pcapng),
      utcOffset_(Micros{start.utcOffsetSeconds} * 1000000) {
  StartOutput(start.localTime);
  if (text_) {
    output_ += VersionLine(start.version);
    output_ += StartedLine(start.localTime, start.utcOffsetSeconds);
  }
  if (pcapngOn_) {
    AppendSectionHeader(pcapng_, "quillmar " + std::string(start.version));
    AppendInterface(pcapng_, "COM1", start.comPaths[0]);
    AppendInterface(pcapng_, "COM2", start.comPaths[1]);
  }
}

void Capture::PortOpened(const PortOpening& port, Micros time) {
  // A poll mode's figures start when its port opens: a poll mode whose port fails has no
  // summary and leaves the statistics of the last one as they are.
  if (use_ == PortUse::kPolling && !polling_) {
    statistics_.Reset(time);
    polling_ = true;
    pollingMode_ = mode_;
    pollTime_.reset();
  }
  cutter_.SetUse(use_);
  Collect(time);  // what the last opening left, on its own interface
  interface_ = port.com == 2 ? 1 : 0;
  cutter_.SetSilence(2 * CharacterTime(port.applied) + std::max<Micros>(port.extraSilence, 0));
  Wait(Waiting{time, std::nullopt, OpenLine(port, mode_)});
  Collect(time);
}

void Capture::PortClosed(Micros time) {
  cutter_.SetUse(PortUse::kCommands);
  Collect(time);
}

void Capture::Transmitted(std::string_view bytes, Micros time) {
  cutter_.Transmitted(bytes, time);
  Collect(time);
}

void Capture::Received(std::string_view bytes, Micros time) {
  cutter_.Received(bytes, time);
  Collect(time);
}

void Capture::EchoRemoved(std::string_view bytes, Micros time) {
  cutter_.EchoRemoved(bytes, time);
  Collect(time);
}

void Capture::Collision(Micros time) {
  statistics_.Collision();
  cutter_.Collision();
  Wait(Waiting{time, std::nullopt, CollisionLine(), true});
  Collect(time);
}

void Capture::EchoDecided(bool removing, Micros time) {
  Wait(Waiting{time, std::nullopt, EchoLine(removing)});
  Collect(time);
}

void Capture::DeviceGone(Micros time) {
  Wait(Waiting{time, std::nullopt, DeviceGoneLine()});
  Collect(time);
}

// On the interface of the port that failed, as an opening is.
void Capture::PortOpenFailed(int com, std::string_view path, std::string_view cause, Micros time) {
  Collect(time);
  interface_ = com == 2 ? 1 : 0;
  Wait(Waiting{time, std::nullopt, OpenFailedLine(com, path, mode_, cause)});
  Collect(time);
}

void Capture::DeviceBack(std::string_view path, std::string_view device, Micros time) {
  Wait(Waiting{time, std::nullopt, DeviceBackLine(path, device)});
  Collect(time);
}

void Capture::Rs485(std::string_view text, Micros time) {
  Wait(Waiting{time, std::nullopt, Rs485Line(text)});
  Collect(time);
}

void Capture::Warning(std::string_view text, Micros time) {
  Wait(Waiting{time, std::nullopt, WarningLine(text)});
  Collect(time);
}

void Capture::Network(int roundTripUs, Micros time) {
  Wait(Waiting{time, std::nullopt, NetworkLine(roundTripUs)});
  Collect(time);
}

void Capture::Latency(int milliseconds, Micros time) {
  Wait(Waiting{time, std::nullopt, LatencyLine(milliseconds)});
  Collect(time);
}

void Capture::ModeOpensPort(std::string_view mode, PortUse use, Micros /*time*/) {
  mode_ = mode;
  use_ = use;
}

void Capture::PollSent(uint8_t address, Micros time) {
  pollTime_ = cutter_.PollSent(address).value_or(time);
  statistics_.Poll(address);
  Collect(time);
}

void Capture::ReplyCounted(uint8_t address, ReplyOutcome outcome, size_t bytesTaken, Micros time) {
  WaitForFrames();
  const std::optional<Micros> etx = cutter_.ReplyCounted(address, outcome, bytesTaken);
  // A poll frame written after PollSent (the logic told of the poll first) is the one answered.
  if (const std::optional<Micros> written = cutter_.TakeLastPoll()) pollTime_ = written;
  std::optional<Micros> replyTime;
  // A packet whose ETX came before the poll was written (a late answer to an earlier poll)
  // counts, but has no reply time.
  if (etx && pollTime_ && *etx >= *pollTime_) replyTime = *etx - *pollTime_;
  statistics_.Reply(address, outcome, replyTime, time);
  pollTime_.reset();
  // The counted packet is the last frame the count cut; it carries its reply time.
  std::vector<Frame> frames = cutter_.TakeFrames();
  if (replyTime && outcome != ReplyOutcome::kTimeout && !frames.empty())
    frames.back().replyTime = *replyTime;
  for (Frame& frame : frames) {
    const Micros at = frame.time;
    Wait(Waiting{at, std::move(frame), {}});
  }
  Collect(time);
}

void Capture::PollModeEnded(Micros time) {
  std::string summary;
  statistics_.AppendSummary(summary, pollingMode_);
  Wait(Waiting{time, std::nullopt, std::move(summary)});
  csv_ = statistics_.Csv();
  polling_ = false;
  Collect(time);
}

void Capture::Tick(Micros now) {
  cutter_.Tick(now);
  Collect(now);
}

std::optional<Micros> Capture::NextDeadline() const {
  std::optional<Micros> next = cutter_.NextCut();
  const bool waiting = !output_.empty() || !pcapng_.empty();
  if (waiting && (!next || outputSince_ + kOutputDelay < *next)) next = outputSince_ + kOutputDelay;
  return next;
}

bool Capture::OutputDue(Micros now) const {
  const size_t size = output_.size() + pcapng_.size();
  return size > 0 && (size >= kOutputHighWater || now >= outputSince_ + kOutputDelay);
}

void Capture::OutputWritten(size_t count) { output_.erase(0, std::min(count, output_.size())); }

void Capture::PcapngWritten(size_t count) { pcapng_.erase(0, std::min(count, pcapng_.size())); }

void Capture::StopPcapng(std::string_view reason, Micros time) {
  if (!pcapngOn_) return;
  pcapngOn_ = false;
  pcapng_.clear();
  StartOutput(time);
  if (text_) output_ += PcapngStoppedLine(reason);
}

std::optional<std::string> Capture::TakeCsv() { return std::exchange(csv_, std::nullopt); }

void Capture::Finish(Micros time) {
  cutter_.Flush();
  if (polling_) PollModeEnded(time);
  Collect(time, true);
}

// Into time order; lines of the same time keep the order they finished in.
void Capture::Wait(Waiting line) {
  auto at = waiting_.end();
  while (at != waiting_.begin() && std::prev(at)->time > line.time) --at;
  waiting_.insert(at, std::move(line));
}

// The cutter's finished frames join the waiting lines.
void Capture::WaitForFrames() {
  for (Frame& frame : cutter_.TakeFrames()) {
    const Micros time = frame.time;
    Wait(Waiting{time, std::move(frame), {}});
  }
}

// The waiting lines that no open frame can precede any more go out.
void Capture::Collect(Micros now, bool all) {
  WaitForFrames();
  const std::optional<Micros> bound = cutter_.EarliestOpen();
  while (!waiting_.empty() &&
         (all || !bound || waiting_.front().time <= *bound || waiting_.size() > kWaitingLimit)) {
    LetOut(waiting_.front(), now);
    waiting_.pop_front();
  }
}

// One line into the text, and the same as a packet into the pcapng: a frame line is the
// frame's packet, each "# " line an event whose text is the line's after "# ".
void Capture::LetOut(const Waiting& line, Micros now) {
  StartOutput(now);
  if (line.frame) {
    const Micros delta = lastFrameTime_ ? line.frame->time - *lastFrameTime_ : 0;
    lastFrameTime_ = line.frame->time;
    if (text_) AppendFrameLine(output_, *line.frame, delta);
    if (pcapngOn_)
      AppendFramePacket(pcapng_, interface_, *line.frame, line.frame->time - utcOffset_);
    return;
  }
  if (text_) output_ += line.text;
  if (!pcapngOn_) return;
  std::string_view text = line.text;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view event = text.substr(0, end);
    if (event.substr(0, 2) == "# ") event.remove_prefix(2);
    AppendEventPacket(pcapng_, interface_, event, line.time - utcOffset_, line.collision);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// The time the oldest output waits from, when nothing waits yet.
void Capture::StartOutput(Micros now) {
  if (output_.empty() && pcapng_.empty()) outputSince_ = now;
}

}  // namespace capture
