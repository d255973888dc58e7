// The readers on one line and what they answer. Bytes from the console go in with the time they
// arrived; the answers come out as transmissions with the time they are due (the reply delay
// added). The event loop writes them and reports each one sent, which is when a data packet
// starts waiting for the console's ACK. No I/O: driven by tests with any clock.
//
// A plain command carries no address, so every reader on the line carries it out; none answers.
// An ACK counts for the reader whose data packet was the last thing on the line: any command
// that arrives in between (for any address) means the packet was not acknowledged, and it goes
// out again at the next poll.
//
// With the echo on, the line is a 2-wire one whose adapter keeps its receiver on: every byte the
// console sends comes back to it at once, ahead of the answer to it (what was due before it still
// goes first: on a real line the two would collide). The echo is the adapter's, not a reader's:
// it comes back from a silent reader too, and it neither acknowledges nor breaks off anything.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_log.h"
#include "frame_parser.h"
#include "reader.h"

namespace qmsim {

struct SimConfig {
  std::vector<int> addresses{1};   // unit addresses served, 0 to 127
  std::vector<std::string> scans;  // bar codes queued at start, at every address
  Micros scanEvery = 0;            // 0: no sample bar codes
  bool rs232 = false;              // good reads also sent at once as the text and CR
  Micros replyDelay = 0;           // before every answer
  bool silent = false;             // never answer
  bool echo = false;               // every byte received goes straight back
};

// Echo bytes that may wait to go back; beyond that the console sends faster than the line takes
// them back (or does not read), and the rest is not echoed.
inline constexpr std::size_t kEchoBacklog = 64 * 1024;
// Bytes of an echo or a latency tick that the log shows; the rest it counts.
inline constexpr std::size_t kLoggedBytes = 64;

enum class TransmissionKind { kAck, kEmptyPacket, kDataPacket, kGoodRead, kEcho };

struct Transmission {
  std::string bytes;
  Micros due = 0;
  int address = -1;  // -1 for the echo
  TransmissionKind kind = TransmissionKind::kAck;
  bool operator==(const Transmission&) const = default;
};

class Simulator {
 public:
  Simulator(SimConfig config, const EventLog& log);

  // Power-up of every reader and the bar codes given at start.
  void Start(Micros now);
  void Receive(std::string_view bytes, Micros now);
  // Sample bar codes whose time has come, outputs whose time is up.
  void Advance(Micros now);
  // The earliest time at which Advance has something to do (kNever: nothing).
  Micros NextDeadline() const;

  // Transmissions in the order they go out; the first is due first.
  const std::deque<Transmission>& Outbox() const { return outbox_; }
  Transmission TakeNext();
  // The event loop has written the last byte of a transmission.
  void Sent(const Transmission& t, Micros now);

  Reader* Find(int address);
  const SimConfig& Config() const { return config_; }

 private:
  void Handle(const FrameEvent& event, Micros now);
  void HandleAddressed(Reader& reader, const std::string& text, Micros now);
  void Answer(Transmission t, Micros now);
  void Schedule(Transmission t);
  void ProduceSample(Micros now);
  void Echo(std::string_view bytes, Micros now);

  SimConfig config_;
  const EventLog* log_;
  FrameParser parser_;
  std::map<int, Reader> readers_;
  std::deque<Transmission> outbox_;
  // The poll answer that was the last thing on the line, which an ACK acknowledges.
  struct LastPacket {
    int address;
    bool data;
  };
  std::optional<LastPacket> awaitingAck_;
  Micros nextScan_ = kNever;
  std::uint32_t samplesMade_ = 0;
};

}  // namespace qmsim
