// The frame cutter: bytes sent, bytes received and bytes removed as echo, each with its time,
// cut into frames where the protocol ends them, and given their kinds.
//
//  - Sent (and echoed) bytes: an addressed frame runs from its byte of 0x80 or more to its ETX
//    or 255 bytes, a plain command to its CR (or 255 bytes), an ACK stands alone; in Terminal
//    Mode every byte is a frame of its own (one typed key). A sent frame that never ends (its
//    last bytes were dropped) is cut after kUnfinishedTx of silence, an echo after the
//    silence of the line.
//  - Received bytes: an addressed frame as above; other bytes end after the silence of the line
//    (two character times, plus the adapter's latency when known) or 32 bytes; the first byte
//    after an addressed command is its reply byte.
//  - In a poll mode every received byte waits in the ring until the mode takes it as part of a
//    reply; so the cutter holds them too, in the same order, and the mode's count of each reply
//    cuts them: a data or empty packet up to the first ETX held, a time-out the bytes it took.
//    The lines then say exactly what the counters count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/frame.h"

namespace capture {

class FrameCutter {
 public:
  static constexpr size_t kAddressedLimit = 255;   // bytes of an addressed frame or command
  static constexpr size_t kTextLimit = 32;         // bytes of a received text frame
  static constexpr size_t kHeldLimit = 8192;       // bytes held for a poll mode (2 rings)
  static constexpr Micros kUnfinishedTx = 100000;  // silence that ends an unfinished sent frame

  // Silence that ends a received or echoed frame.
  void SetSilence(Micros silence) { silence_ = silence; }
  // How the port is used from now on; open frames are cut first.
  void SetUse(PortUse use);

  void Transmitted(std::string_view bytes, Micros time);
  void Received(std::string_view bytes, Micros time);
  void EchoRemoved(std::string_view bytes, Micros time);
  // Another talker was heard: the frame that the next received byte joins is marked.
  void Collision() { collisionPending_ = true; }

  // The poll mode wrote its poll frame: a sent frame still open is that poll. The time of the
  // poll frame's last byte, when one was seen since the last call.
  std::optional<Micros> PollSent(uint8_t address);
  // The time of a poll frame written since the last PollSent or TakeLastPoll, if any.
  std::optional<Micros> TakeLastPoll();
  // The poll mode counted a reply; `bytesTaken` is how many bytes it took (used for time-outs).
  // The time of the packet's ETX, when the held bytes had one.
  std::optional<Micros> ReplyCounted(uint8_t address, ReplyOutcome outcome, size_t bytesTaken);

  // Cuts every frame whose silence has run out by `now`.
  void Tick(Micros now);
  // Cuts every open frame as it is, held bytes included.
  void Flush();

  // When the next silence runs out, if a frame is open.
  std::optional<Micros> NextCut() const;
  // No frame still to be cut can be earlier than this (no bound when nothing is open).
  std::optional<Micros> EarliestOpen() const;

  std::vector<Frame> TakeFrames();

 private:
  struct OpenFrame {
    std::string bytes;
    Micros last = 0;
    bool addressed = false;
    bool cutAtLimit = false;
    bool collision = false;
    bool Empty() const { return bytes.empty(); }
  };
  struct HeldByte {
    Micros time;
    uint8_t byte;
    bool collision;
  };
  struct AwaitedReply {
    int16_t address;
    Micros since;  // the command's last byte
  };

  void SendByte(OpenFrame& open, Direction direction, uint8_t byte, Micros time);
  void ReceiveByte(uint8_t byte, Micros time, bool collision);
  void CutSent(OpenFrame& open, Direction direction, std::optional<FrameKind> kind = {},
               int16_t address = kNoAddress);
  void CutReceived();
  void Emit(Frame frame);
  void EmitHeld(size_t count, FrameKind lastKind, int16_t lastAddress);
  void ReleaseHeld(size_t count);

  Micros silence_ = 2083;  // two characters at 9600 8N1
  PortUse use_ = PortUse::kCommands;
  OpenFrame tx_, echo_, rx_;
  std::deque<HeldByte> held_;
  std::optional<AwaitedReply> replyFor_;  // the command awaiting its reply byte
  bool collisionPending_ = false;
  std::optional<Micros> lastPoll_;  // the last poll frame's time, until PollSent takes it
  std::vector<Frame> frames_;
};

}  // namespace capture
