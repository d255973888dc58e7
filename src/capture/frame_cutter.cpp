/*
 * Collects timed bytes in three open frames, for sent, echoed and received bytes, and queues
 * finished frames in frames_ until TakeFrames empties it. Sent and echoed bytes share SendByte and
 * CutSent. Received bytes go through ReceiveByte and CutReceived, or wait in held_ during polling
 * until ReplyCounted tells what became of them. Outside polling, a sent command sets replyFor_,
 * which claims the next received byte as its reply. Silence is noticed only when another byte
 * arrives or Tick is called, and NextCut tells when that is due. Frames queue in the order they
 * are cut, which need not be the order of their times.
 */
#include "capture/frame_cutter.h"

#include <algorithm>
#include <utility>

namespace capture {

namespace {

constexpr uint8_t kPollCommand = '?';

int16_t AddressOf(std::string_view bytes) {
  if (bytes.empty()) return kNoAddress;
  const uint8_t first = static_cast<uint8_t>(bytes[0]);
  // Only the low seven bits remain: 0x81 gives 1 and 0xFF gives 127. A higher address can only
  // come from a caller that passes it in.
  return first >= kAddressBit ? static_cast<int16_t>(first - kAddressBit) : kNoAddress;
}

bool IsPollFrame(std::string_view b) {
  return b.size() == 4 && static_cast<uint8_t>(b[0]) >= kAddressBit && b[1] == kStx &&
         b[2] == kPollCommand && b[3] == kEtx;
}

void Earliest(std::optional<Micros>& bound, Micros time) {
  if (!bound || time < *bound) bound = time;
}

}  // namespace

void FrameCutter::SetUse(PortUse use) {
  // Must come before use_ changes, because CutSent reads use_ to choose the kind of the frames
  // still open.
  Flush();
  use_ = use;
}

void FrameCutter::Transmitted(std::string_view bytes, Micros time) {
  for (char c : bytes) SendByte(tx_, Direction::kTx, static_cast<uint8_t>(c), time);
}

void FrameCutter::EchoRemoved(std::string_view bytes, Micros time) {
  for (char c : bytes) SendByte(echo_, Direction::kRx, static_cast<uint8_t>(c), time);
}

void FrameCutter::Received(std::string_view bytes, Micros time) {
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    // The exchange clears the mark, so only the first byte after Collision() carries it; that byte
    // then marks its whole frame.
    const bool collision = std::exchange(collisionPending_, false);
    if (use_ != PortUse::kPolling) {
      ReceiveByte(b, time, collision);
      continue;
    }
    held_.push_back(HeldByte{time, b, collision});
    // Reached at 8193 bytes: the oldest 255 leave by the ordinary received grammar and the rest go
    // on waiting for their reply.
    if (held_.size() > kHeldLimit) ReleaseHeld(kAddressedLimit);
  }
}

// The grammar of sent bytes, also that of their echo.
void FrameCutter::SendByte(OpenFrame& open, Direction direction, uint8_t b, Micros time) {
  const Micros silence = direction == Direction::kTx ? kUnfinishedTx : silence_;
  // The gap is checked before the new byte is added, so a late byte starts a fresh frame instead
  // of joining the stale one.
  if (!open.Empty() && time - open.last >= silence) CutSent(open, direction);
  const bool wasEmpty = open.Empty();
  open.bytes.push_back(static_cast<char>(b));
  open.last = time;
  if (use_ == PortUse::kTerminal) return CutSent(open, direction);
  if (wasEmpty) {
    open.addressed = b >= kAddressBit;
    if (b == kAck) return CutSent(open, direction, FrameKind::kAck);
  }
  const bool ended = open.addressed ? b == kEtx : b == kCr;
  // An ETX or CR that is itself the 255th byte ends the frame normally, without the limit mark.
  if (!ended && open.bytes.size() >= kAddressedLimit) open.cutAtLimit = true;
  if (ended || open.cutAtLimit) CutSent(open, direction);
}

void FrameCutter::CutSent(OpenFrame& open, Direction direction, std::optional<FrameKind> kind,
                          int16_t address) {
  if (open.Empty()) return;
  Frame frame;
  frame.direction = direction;
  frame.bytes = std::move(open.bytes);
  frame.time = open.last;
  frame.cutAtLimit = open.cutAtLimit;
  const bool addressed = open.addressed;
  open = OpenFrame{};
  frame.address = address == kNoAddress ? AddressOf(frame.bytes) : address;
  if (direction == Direction::kRx) {
    frame.kind = FrameKind::kEcho;
    return Emit(std::move(frame));
  }
  if (!kind) {
    if (use_ == PortUse::kTerminal || !addressed)
      kind = FrameKind::kText;
    else
      kind = IsPollFrame(frame.bytes) ? FrameKind::kPoll : FrameKind::kCmd;
  }
  frame.kind = *kind;
  if (*kind == FrameKind::kAck) frame.address = kNoAddress;
  // Whatever is sent next cancels the wait, an ACK or plain text too, so a late byte is not
  // credited to an older command.
  replyFor_.reset();
  if (*kind == FrameKind::kPoll) lastPoll_ = frame.time;
  if (*kind == FrameKind::kCmd) {
    CutReceived();  // what came before the command is not its reply
    replyFor_ = AwaitedReply{frame.address, frame.time};
  }
  Emit(std::move(frame));
}

// The grammar of received bytes outside the poll modes.
void FrameCutter::ReceiveByte(uint8_t b, Micros time, bool collision) {
  if (!rx_.Empty() && time - rx_.last >= silence_) CutReceived();
  // The reply is a frame by itself and never enters rx_. The silence check above comes first, so
  // that an expired open frame does not keep the byte from being taken as the reply.
  if (rx_.Empty() && replyFor_) {
    Frame reply{Direction::kRx, FrameKind::kReply, replyFor_->address, time,
                std::string(1, static_cast<char>(b))};
    reply.collision = collision;
    reply.replyTime = time - replyFor_->since;
    replyFor_.reset();
    return Emit(std::move(reply));
  }
  // A byte of 0x80 or more starts an addressed frame only when it interrupts plain text; inside an
  // addressed frame it is ordinary content.
  if (!rx_.Empty() && !rx_.addressed && b >= kAddressBit) CutReceived();
  if (rx_.Empty()) rx_.addressed = b >= kAddressBit;
  rx_.bytes.push_back(static_cast<char>(b));
  rx_.last = time;
  rx_.collision = rx_.collision || collision;
  if (rx_.addressed && b != kEtx && rx_.bytes.size() >= kAddressedLimit) rx_.cutAtLimit = true;
  const bool ended = rx_.addressed ? (b == kEtx || rx_.cutAtLimit) : rx_.bytes.size() >= kTextLimit;
  if (ended) CutReceived();
}

void FrameCutter::CutReceived() {
  if (rx_.Empty()) return;
  OpenFrame open = std::exchange(rx_, OpenFrame{});
  Frame frame{Direction::kRx, FrameKind::kText, AddressOf(open.bytes), open.last,
              std::move(open.bytes)};
  frame.cutAtLimit = open.cutAtLimit;
  frame.collision = open.collision;
  Emit(std::move(frame));
}

void FrameCutter::Emit(Frame frame) { frames_.push_back(std::move(frame)); }

std::optional<Micros> FrameCutter::PollSent(uint8_t address) {
  // A poll whose last bytes never arrived here is still open; cutting it as kPoll also sets
  // lastPoll_, which TakeLastPoll then hands over. A poll that ended with its ETX has set it
  // already.
  if (!tx_.Empty()) CutSent(tx_, Direction::kTx, FrameKind::kPoll, address);
  return TakeLastPoll();
}

std::optional<Micros> FrameCutter::TakeLastPoll() { return std::exchange(lastPoll_, std::nullopt); }

std::optional<Micros> FrameCutter::ReplyCounted(uint8_t address, ReplyOutcome outcome,
                                                size_t bytesTaken) {
  const auto etx =
      std::find_if(held_.begin(), held_.end(), [](const HeldByte& h) { return h.byte == kEtx; });
  // Equals held_.size() when no ETX is held, so the std::min for a time-out also keeps the count
  // within the deque.
  const size_t beforeEtx = static_cast<size_t>(etx - held_.begin());
  if (outcome == ReplyOutcome::kTimeout) {
    // A time-out never took an ETX.
    EmitHeld(std::min(bytesTaken, beforeEtx), FrameKind::kText, kNoAddress);
    return std::nullopt;
  }
  const FrameKind kind = outcome == ReplyOutcome::kData ? FrameKind::kData : FrameKind::kEmpty;
  std::optional<Micros> etxTime;
  if (etx != held_.end()) etxTime = etx->time;
  // A counted packet runs through its ETX. Without one everything held goes out, and the returned
  // time stays empty.
  EmitHeld(etx != held_.end() ? beforeEtx + 1 : held_.size(), kind, address);
  return etxTime;
}

// The first `count` held bytes as frames of at most 255 bytes; the last of them, which ends the
// reply, gets the reply's kind.
void FrameCutter::EmitHeld(size_t count, FrameKind lastKind, int16_t lastAddress) {
  while (count > 0) {
    // A reply of 300 bytes leaves as a text frame of 255 and a last frame of 45, and only the
    // latter gets the reply's kind and address.
    const size_t n = std::min(count, kAddressedLimit);
    Frame frame{Direction::kRx, FrameKind::kText, kNoAddress, held_[n - 1].time, {}};
    for (size_t i = 0; i < n; ++i) {
      frame.bytes.push_back(static_cast<char>(held_[i].byte));
      frame.collision = frame.collision || held_[i].collision;
    }
    frame.cutAtLimit = n == kAddressedLimit && held_[n - 1].byte != kEtx;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    count -= n;
    const bool last = count == 0 && lastKind != FrameKind::kText;
    if (last) frame.kind = lastKind;
    frame.address = last ? lastAddress : AddressOf(frame.bytes);
    Emit(std::move(frame));
  }
}

// Held bytes no reply will take, cut by the grammar of received bytes.
void FrameCutter::ReleaseHeld(size_t count) {
  count = std::min(count, held_.size());
  for (size_t i = 0; i < count; ++i) ReceiveByte(held_[i].byte, held_[i].time, held_[i].collision);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
  // Closes what the loop left unfinished, so that rx_ does not stay open while later bytes go to
  // held_.
  CutReceived();
}

void FrameCutter::Tick(Micros now) {
  if (!tx_.Empty() && now - tx_.last >= kUnfinishedTx) CutSent(tx_, Direction::kTx);
  if (!echo_.Empty() && now - echo_.last >= silence_) CutSent(echo_, Direction::kRx);
  if (!rx_.Empty() && now - rx_.last >= silence_) CutReceived();
}

void FrameCutter::Flush() {
  CutSent(tx_, Direction::kTx);
  CutSent(echo_, Direction::kRx);
  CutReceived();
  // Cleared before the held bytes pass through ReceiveByte, or the first of them could be taken
  // for a command's reply.
  replyFor_.reset();
  ReleaseHeld(held_.size());
  collisionPending_ = false;
}

std::optional<Micros> FrameCutter::NextCut() const {
  // Held bytes are left out since no silence cuts them; EarliestOpen does count them.
  std::optional<Micros> next;
  if (!tx_.Empty()) Earliest(next, tx_.last + kUnfinishedTx);
  if (!echo_.Empty()) Earliest(next, echo_.last + silence_);
  if (!rx_.Empty()) Earliest(next, rx_.last + silence_);
  return next;
}

std::optional<Micros> FrameCutter::EarliestOpen() const {
  std::optional<Micros> bound;
  // A frame is stamped with its last byte, so `last` is the earliest time an open one can still
  // get.
  for (const OpenFrame* open : {&tx_, &echo_, &rx_})
    if (!open->Empty()) Earliest(bound, open->last);
  if (!held_.empty()) Earliest(bound, held_.front().time);
  return bound;
}

std::vector<Frame> FrameCutter::TakeFrames() { return std::exchange(frames_, {}); }

}  // namespace capture
