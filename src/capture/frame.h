// One frame of the capture: bytes that went over the line in one direction, cut where the
// protocol ends them, with the kind the console gives them and the time of their last byte.
#pragma once

#include <cstdint>
#include <string>

namespace capture {

// Microseconds of local wall time (the host adds its UTC offset before handing times in).
using Micros = int64_t;

enum class Direction : uint8_t { kTx, kRx };

enum class FrameKind : uint8_t {
  kPoll,   // TX: 0x80 + address, STX, '?', ETX
  kCmd,    // TX: any other addressed frame
  kAck,    // TX: ACK alone
  kText,   // TX: a plain command, or a byte typed in Terminal Mode; RX: anything unclaimed
  kData,   // RX: a poll reply counted as a data packet
  kEmpty,  // RX: a poll reply counted as an empty packet
  kReply,  // RX: the reply byte of an addressed command
  kEcho,   // RX: bytes removed as the line's own echo of what was sent
};

// How the mode that opens the port uses it.
enum class PortUse : uint8_t {
  kCommands,  // commands and their reply bytes, or plain traffic
  kPolling,   // a poll mode: every received byte is part of a reply it counts
  kTerminal,  // Terminal Mode: every byte sent is one typed key
};

// A poll's end as the poll mode's counters count it.
enum class ReplyOutcome : uint8_t { kData, kEmpty, kTimeout };

constexpr int16_t kNoAddress = -1;
constexpr uint8_t kAddressBit = 0x80;  // set in the address byte of the addressed form
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kCr = 0x0D;

struct Frame {
  Direction direction = Direction::kRx;
  FrameKind kind = FrameKind::kText;
  int16_t address = kNoAddress;  // 0-255, or kNoAddress
  Micros time = 0;               // when the last byte was written or read
  std::string bytes;
  bool cutAtLimit = false;  // ended by the 255-byte bound, not by its protocol
  bool collision = false;   // another talker was heard while it came in
  Micros replyTime = -1;    // a reply: from its command's (or poll's) last byte; < 0 none
};

}  // namespace capture
