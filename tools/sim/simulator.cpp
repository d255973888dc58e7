/*
 * Turns the console's bytes into reader actions and timed answers. Receive feeds the parser byte
 * by byte and passes each event to Handle, which runs commands on the readers; answers pass
 * through Answer and Schedule into outbox_, sorted by due time. The caller takes transmissions out
 * with TakeNext and must report each one with Sent, because awaitingAck_ is set there and decides
 * whether a later ACK removes a bar code. Advance is the clock side: it produces sample labels and
 * lets outputs run out, and NextDeadline says when to call it again.
 */
#include "simulator.h"

#include <algorithm>

namespace qmsim {

namespace {

std::string AddressByte(int address) {
  return std::string(1, static_cast<char>(kAddressBase + address));
}

// The text goes in with its full length, so a text of one NUL survives: at address 1 the empty
// packet is 81 02 00 03.
std::string Packet(int address, std::string_view text) {
  return AddressByte(address) + static_cast<char>(kSTX) + std::string(text) +
         static_cast<char>(kETX);
}

std::string Addr(int address) { return "addr " + std::to_string(address); }

}  // namespace

Simulator::Simulator(SimConfig config, const EventLog& log)
    : config_(std::move(config)), log_(&log) {
  // A repeated address leaves the first reader in place. Each reader keeps a pointer to the log,
  // as the simulator does, so the log must outlive both.
  for (int address : config_.addresses) readers_.try_emplace(address, address, log);
}

// The pointer stays good for the simulator's lifetime: readers are added only in the constructor,
// and map nodes do not move.
Reader* Simulator::Find(int address) {
  auto it = readers_.find(address);
  return it == readers_.end() ? nullptr : &it->second;
}

void Simulator::Start(Micros now) {
  for (auto& [address, reader] : readers_) reader.PowerUp(now);
  // A second Start queues these texts again behind whatever is still waiting.
  for (const std::string& text : config_.scans) {
    for (auto& [address, reader] : readers_) reader.Enqueue(text, now);
  }
  if (config_.scanEvery > 0) nextScan_ = now + config_.scanEvery;
}

void Simulator::Receive(std::string_view bytes, Micros now) {
  // Scheduled before the bytes are parsed, so that it goes out ahead of their answer even without
  // a reply delay.
  if (config_.echo) Echo(bytes, now);
  std::vector<FrameEvent> events;
  for (char c : bytes) {
    // Feed appends to the vector, so without this the events of earlier bytes would be handled
    // again.
    events.clear();
    parser_.Feed(static_cast<std::uint8_t>(c), events);
    for (const FrameEvent& e : events) Handle(e, now);
  }
}

void Simulator::Echo(std::string_view bytes, Micros now) {
  std::size_t waiting = 0;
  for (const Transmission& t : outbox_) {
    if (t.kind == TransmissionKind::kEcho) waiting += t.bytes.size();
  }
  // The min keeps the unsigned subtraction from wrapping below zero. With 65526 bytes waiting the
  // room is 10, so of 14 new bytes the last 4 are dropped from the echo; Receive still parses all
  // 14.
  const std::size_t room = kEchoBacklog - std::min(kEchoBacklog, waiting);
  if (bytes.size() > room) {
    log_->At(now, "echo: " + std::to_string(bytes.size() - room) + " bytes not echoed, " +
                      std::to_string(waiting) + " still waiting to go back");
    bytes = bytes.substr(0, room);
  }
  if (!bytes.empty()) Schedule({std::string(bytes), now, -1, TransmissionKind::kEcho});
}

void Simulator::Handle(const FrameEvent& event, Micros now) {
  switch (event.kind) {
    case FrameEventKind::kAck:
      // An ACK is used up whatever it follows: a second one in a row finds nothing waiting. Only
      // one that follows a data packet takes a bar code off the queue.
      if (!awaitingAck_) {
        log_->At(now, "rx ACK (no packet waiting for it)");
      } else if (!awaitingAck_->data) {
        log_->At(now, "rx ACK for " + Addr(awaitingAck_->address) + "'s empty packet");
      } else {
        log_->At(now, "rx ACK for " + Addr(awaitingAck_->address) + "'s data packet");
        if (Reader* reader = Find(awaitingAck_->address)) reader->Acknowledged(now);
      }
      awaitingAck_.reset();
      return;
    case FrameEventKind::kBroken:
      awaitingAck_.reset();
      log_->At(now,
               "rx broken frame for " + Addr(event.address) + " (" + event.reason + "): dropped");
      return;
    case FrameEventKind::kDiscarded:
      awaitingAck_.reset();
      log_->At(now, "rx " + Quoted(event.text) + " (" + event.reason + "): dropped");
      return;
    case FrameEventKind::kPlain:
      awaitingAck_.reset();
      log_->At(now, "rx plain: " + Quoted(event.text));
      // Returns before the loop below, since Reader::Execute does not deal with polls and would
      // log this one as unknown.
      if (event.text == "?") {
        log_->At(now, "poll in the plain form: not answered");
        return;
      }
      for (auto& [address, reader] : readers_) reader.Execute(event.text, now);
      return;
    case FrameEventKind::kAddressed: {
      // Cleared before the address is looked up, so a frame for an address not served also breaks
      // off a pending acknowledgement.
      awaitingAck_.reset();
      Reader* reader = Find(event.address);
      if (reader == nullptr) {
        log_->At(now, "rx addressed, " + Addr(event.address) + ": " + Quoted(event.text) +
                          " (address not served, ignored)");
        return;
      }
      log_->At(now, "rx addressed, " + Addr(event.address) + ": " + Quoted(event.text));
      HandleAddressed(*reader, event.text, now);
      return;
    }
  }
}

// A poll copies the oldest bar code into the packet but leaves it queued until it is acknowledged.
// Any other text is answered with ACK, even when Execute logs it as unknown. The due time of 0
// given here is replaced in Answer.
void Simulator::HandleAddressed(Reader& reader, const std::string& text, Micros now) {
  const int address = reader.Address();
  if (text == "?") {
    if (reader.Queue().empty()) {
      Answer({Packet(address, std::string(1, '\0')), 0, address, TransmissionKind::kEmptyPacket},
             now);
    } else {
      Answer({Packet(address, reader.Queue().front()), 0, address, TransmissionKind::kDataPacket},
             now);
    }
    return;
  }
  reader.Execute(text, now);
  Answer({std::string(1, static_cast<char>(kACK)), 0, address, TransmissionKind::kAck}, now);
}

void Simulator::Answer(Transmission t, Micros now) {
  if (config_.silent) {
    log_->At(now, Addr(t.address) + ": silent, no answer");
    return;
  }
  t.due = now + config_.replyDelay;
  Schedule(std::move(t));
}

void Simulator::Schedule(Transmission t) {
  // Inserts before the first transmission due strictly later, so equal times keep the order of the
  // calls. That puts an echo ahead of its undelayed answer, and an echo due at 1100 ms ahead of an
  // answer due at 1250 ms.
  auto at = std::find_if(outbox_.begin(), outbox_.end(),
                         [&](const Transmission& queued) { return queued.due > t.due; });
  outbox_.insert(at, std::move(t));
}

// The outbox must not be empty: front() on an empty deque is undefined.
Transmission Simulator::TakeNext() {
  Transmission t = std::move(outbox_.front());
  outbox_.pop_front();
  return t;
}

void Simulator::Sent(const Transmission& t, Micros now) {
  switch (t.kind) {
    case TransmissionKind::kAck:
      log_->At(now, "tx " + Addr(t.address) + ": ACK");
      return;
    case TransmissionKind::kEmptyPacket:
      log_->At(now, "tx " + Addr(t.address) + ": empty packet " + Quoted(t.bytes));
      awaitingAck_ = LastPacket{t.address, false};
      return;
    case TransmissionKind::kDataPacket:
      // OldestSent counts as well as asks, so it must run once per data packet sent. It returns 0
      // the first time and 1 at the first repeat.
      if (Reader* reader = Find(t.address); reader != nullptr && reader->OldestSent() > 0) {
        log_->At(now, "tx " + Addr(t.address) + ": data packet " + Quoted(t.bytes) +
                          " (again, not acknowledged)");
      } else {
        log_->At(now, "tx " + Addr(t.address) + ": data packet " + Quoted(t.bytes));
      }
      awaitingAck_ = LastPacket{t.address, true};
      return;
    case TransmissionKind::kGoodRead:
      log_->At(now, "tx " + Addr(t.address) + ": good read " + Quoted(t.bytes));
      return;
    case TransmissionKind::kEcho:
      log_->At(now, "tx echo: " + QuotedHead(t.bytes, kLoggedBytes));
      return;
  }
}

void Simulator::ProduceSample(Micros now) {
  // Incremented first, so samples are numbered from 1; every reader is shown the same symbol.
  const Symbol symbol = SampleSymbol(++samplesMade_);
  for (auto& [address, reader] : readers_) {
    std::optional<std::string> text = reader.Read(symbol, now);
    if (!text || !config_.rs232) continue;
    if (config_.silent) {
      log_->At(now, Addr(address) + ": silent, good read not sent");
      continue;
    }
    Schedule({*text + static_cast<char>(kCR), now, address, TransmissionKind::kGoodRead});
  }
}

void Simulator::Advance(Micros now) {
  // At most one sample per call. With a period of 1000 ms, a sample due at 1000 and a call at
  // 5500, one label is read and the next is due at 6500.
  if (nextScan_ <= now) {
    ProduceSample(now);
    nextScan_ += config_.scanEvery;
    // After a stall (the process stopped, say) the missed labels are skipped, not caught up.
    if (nextScan_ <= now) nextScan_ = now + config_.scanEvery;
  }
  for (auto& [address, reader] : readers_) reader.Expire(now);
}

// Leaves the outbox out: the caller must also watch the due time of its first transmission.
Micros Simulator::NextDeadline() const {
  Micros next = nextScan_;
  for (const auto& [address, reader] : readers_) next = std::min(next, reader.NextExpiry());
  return next;
}

}  // namespace qmsim
