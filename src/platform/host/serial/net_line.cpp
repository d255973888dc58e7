/*
 * Carries a serial line's bytes over a TCP connection, either raw or through a Telnet client
 * object that also negotiates the line settings. The caller's loop drives it: it polls for
 * Events() until DeadlineNs(), then passes the result to Ready and the time to Tick. Connecting
 * leads to negotiating (skipped when raw) and to open. A connection lost once open goes to gone,
 * then returning, and is retried, while a failure during the first opening is final until Open is
 * called again. Received bytes gather until Take, and written ones wait for Flush.
 */
#include "platform/host/serial/net_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host/serial/tcp_socket.h"

namespace host {

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;
// Together 0xB0; the ring indicator, 0x40, stays off.
constexpr uint8_t kMsrNoModemLines = 0x10 | 0x20 | 0x80;  // CTS, DSR, DCD

// Widens `ms` before multiplying, so the product is not computed in int: After(0, 250) is
// 250'000'000.
uint64_t After(uint64_t nowNs, int ms) { return nowNs + uint64_t(ms) * kNsPerMs; }

// The failure of a system call on the connection to `where`.
PortFailure SystemFailureAt(const std::string& where, int error) {
  PortFailure failure = SystemFailure(error);
  failure.cause = where + ": " + failure.cause;
  return failure;
}

}  // namespace

NetLine::NetLine(NetEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

NetLine::~NetLine() { CloseSocket(); }

std::string NetLine::Where() const { return endpoint_.host + ":" + std::to_string(endpoint_.port); }

// Starts from nothing: the counters, back-off and warnings of an earlier opening are cleared.
// BeginConnect comes last because it may already fail or complete within the call, and either
// outcome depends on phase_.
void NetLine::Open(uint64_t nowNs) {
  Close();
  cause_ = {};
  losses_ = 0;
  returns_ = 0;
  kicked_ = false;
  backOffMs_ = kRetryMs;
  warnings_.clear();
  phase_ = Phase::kConnecting;
  BeginConnect(nowNs);
}

// Also forgets that settings were applied, so a later Open requests none until ApplyLine is
// called. Lose keeps them, which is how a line that returns gets its settings back.
void NetLine::Close() {
  CloseSocket();
  phase_ = Phase::kClosed;
  client_.reset();
  rawOutgoing_.clear();
  received_.clear();
  lineApplied_ = false;
  connectionMade_ = false;
}

// May be called repeatedly: fd_ is -1 afterwards, so a descriptor is closed once.
void NetLine::CloseSocket() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  connectPending_ = false;
}

// One time bound covers the attempts at all addresses together, not each of them.
void NetLine::BeginConnect(uint64_t nowNs) {
  address_ = 0;
  connectEndNs_ = After(nowNs, kConnectBoundMs);
  TryAddress(nowNs);
}

// One connection attempt at a time: the next address only once the last one failed.
void NetLine::TryAddress(uint64_t nowNs) {
  // Reported when the address list is empty and the loop never runs.
  int error = ENOENT;
  while (address_ < endpoint_.addresses.size()) {
    const ConnectStart start = StartConnect(endpoint_.addresses[address_]);
    if (start.fd >= 0) {
      fd_ = start.fd;
      // An attempt still under way is finished by Ready, once the socket is writable.
      connectPending_ = !start.done;
      if (start.done) Connected(nowNs);
      return;
    }
    error = start.error;
    ++address_;
  }
  const std::string tried =
      endpoint_.addresses.empty() ? Where() : ShowAddress(endpoint_.addresses.back());
  // A failed return must stay in the retry cycle, so it goes to Lose; FailOpening would end the
  // line for good.
  if (phase_ == Phase::kReturning) {
    Lose(SystemFailureAt(tried, error), nowNs);
  } else {
    FailOpening(SystemFailureAt(tried, error));
  }
}

void NetLine::Connected(uint64_t nowNs) {
  connectedTo_ = ShowAddress(endpoint_.addresses[address_]);
  openedNs_ = nowNs;
  connectionMade_ = true;
  quickAckDue_ = true;
  // The bound for the server's answers counts from the connection, not from a later ApplyLine.
  answersEndNs_ = After(nowNs, kAnswerBoundMs);
  answersOver_ = false;
  // Leftovers of the previous connection must not mix with the new one's bytes.
  rawOutgoing_.clear();
  received_.clear();
  if (!Telnet()) {
    NegotiationOver(nowNs);
    return;
  }
  client_.emplace();
  client_->Start();
  // On a return, the settings and modem lines last asked for are requested again from the new
  // client.
  if (lineApplied_) client_->RequestLine(line_, dtr_, rts_, driveRts_);
  // kReturning is kept through the negotiation: it sends failures to Lose and lets NegotiationOver
  // count the return.
  const bool returning = phase_ == Phase::kReturning;
  phase_ = returning ? Phase::kReturning : Phase::kNegotiating;
  Flush();
}

void NetLine::NegotiationOver(uint64_t nowNs) {
  // Read before phase_ is overwritten, or returns_ would never grow.
  const bool returning = phase_ == Phase::kReturning;
  phase_ = Phase::kOpen;
  roundTripUs_ = host::RoundTripUs(fd_);
  if (returning) ++returns_;
  (void)nowNs;
}

void NetLine::FailOpening(PortFailure failure) {
  CloseSocket();
  client_.reset();
  phase_ = Phase::kFailed;
  cause_ = std::move(failure);
}

// Schedules the next try. Received bytes not yet taken stay available until the next connection is
// made, and losses_ counts only a line that was open, not a failed return.
void NetLine::Lose(PortFailure failure, uint64_t nowNs) {
  if (phase_ == Phase::kOpen) ++losses_;
  // Saved because CloseSocket and the resets below end the connection's state, while the delay
  // depends on whether this try got through.
  const bool madeConnection = connectionMade_;
  CloseSocket();
  client_.reset();
  rawOutgoing_.clear();
  cause_ = std::move(failure);
  int delayMs = kRetryMs;
  if (madeConnection) {
    // Closed by the server within a second of its opening: another client took the line back,
    // and trying again at once would only take it from that client again.
    kicked_ = nowNs - openedNs_ < uint64_t(kKickedMs) * kNsPerMs;
    if (kicked_) {
      // Each kick in a row doubles the next wait: kRetryMs, then twice, then four times that, up
      // to kLongestBackOffMs. A connection that lasted longer resets it.
      delayMs = backOffMs_;
      backOffMs_ = std::min(backOffMs_ * 2, kLongestBackOffMs);
    } else {
      backOffMs_ = kRetryMs;
    }
  } else if (kicked_) {
    delayMs = backOffMs_;  // a refused try after a kick waits as long as the kick did
  }
  connectionMade_ = false;
  phase_ = Phase::kGone;
  retryDelayMs_ = delayMs;
  retryNs_ = After(nowNs, delayMs);
}

short NetLine::Events() const {
  if (fd_ < 0) return 0;
  // A connecting socket reports its outcome, good or bad, as writable.
  if (connectPending_) return POLLOUT;
  // With the buffer full, POLLIN is not asked for, so further bytes wait in the kernel until Take
  // empties it.
  short events = received_.size() < kReceivedLimit ? POLLIN : 0;
  if (Pending()) events |= POLLOUT;
  return events;
}

uint64_t NetLine::DeadlineNs() const {
  switch (phase_) {
    case Phase::kConnecting:
      return connectEndNs_;
    case Phase::kNegotiating:
      return answersEndNs_;
    case Phase::kReturning:
      return connectPending_ ? connectEndNs_ : answersEndNs_;
    case Phase::kGone:
      return retryNs_;
    case Phase::kOpen:
      // The acknowledgements' bound, while they are awaited.
      if (!answersOver_ && client_ && lineApplied_ && !AnswersIn()) return answersEndNs_;
      return kNoDeadline;
    default:
      return kNoDeadline;
  }
}

void NetLine::Ready(short revents, uint64_t nowNs) {
  if (fd_ < 0 || revents == 0) return;
  if (connectPending_) {
    const int error = FinishConnect(fd_);
    if (error == EINPROGRESS) return;
    connectPending_ = false;
    if (error != 0) {
      CloseSocket();
      // Moves on to the next address while the shared bound allows it. The message below therefore
      // names address_ - 1, the one that failed.
      ++address_;
      if (address_ < endpoint_.addresses.size() && nowNs < connectEndNs_) {
        TryAddress(nowNs);
        return;
      }
      PortFailure failure = SystemFailureAt(ShowAddress(endpoint_.addresses[address_ - 1]), error);
      if (phase_ == Phase::kReturning) {
        Lose(std::move(failure), nowNs);
      } else {
        FailOpening(std::move(failure));
      }
      return;
    }
    Connected(nowNs);
    return;
  }
  // Hang-up and error are read too, since recv is what tells the cause. Receive may close the
  // socket, hence the checks of fd_ after it.
  if (revents & (POLLIN | POLLHUP | POLLERR)) Receive(nowNs);
  if (fd_ >= 0 && (revents & POLLOUT)) Flush();
  if (fd_ >= 0) CheckNegotiation(nowNs);
}

void NetLine::Receive(uint64_t nowNs) {
  char buffer[kReadBytes];
  // The kernel delays its acknowledgements again once this end has sent (it expects to carry
  // them with an answer), and a server that keeps Nagle's algorithm on then holds each reply
  // byte until the last one is acknowledged: quick acknowledgement is asked for again at the
  // first read after a send. Reads after it acknowledge at once by themselves.
  if (quickAckDue_) {
    AskQuickAck(fd_);
    quickAckDue_ = false;
  }
  const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) {
    // An orderly close has no errno, so ECONNRESET stands for it.
    PortFailure failure =
        got == 0 ? PortFailure{ECONNRESET, connectedTo_ + ": the server closed the connection", {}}
                 : SystemFailureAt(connectedTo_, errno);
    if (phase_ == Phase::kNegotiating) {
      failure.cause += " during the negotiation";
      // A device server that serves one client at a time closes (or resets) the connection of
      // the next.
      failure.hint = "it may be serving another client";
      FailOpening(std::move(failure));
    } else {
      Lose(std::move(failure), nowNs);
    }
    return;
  }
  const std::string_view bytes(buffer, static_cast<size_t>(got));
  if (client_) {
    client_->Receive(bytes, received_);
    // Answers to the server's requests leave with the next flush.
    Flush();
  } else {
    received_.append(bytes);
  }
}

void NetLine::CheckNegotiation(uint64_t nowNs) {
  if (!client_ || (phase_ != Phase::kNegotiating && phase_ != Phase::kReturning)) return;
  // Checked before the answers, so a refusal fails the connection even when the negotiation is
  // otherwise answered.
  if (client_->BinaryRefused()) {
    PortFailure failure{EPROTO, connectedTo_ + ": the server refused binary mode",
                        "a port that carries the bytes as they are is named tcp://"};
    if (phase_ == Phase::kNegotiating) {
      FailOpening(std::move(failure));
    } else {
      Lose(std::move(failure), nowNs);
    }
    return;
  }
  if (client_->NegotiationAnswered()) NegotiationOver(nowNs);
}

// Handles what happens by time alone. The caller runs it when DeadlineNs() has come; before that
// it changes nothing.
void NetLine::Tick(uint64_t nowNs) {
  if (connectPending_ && nowNs >= connectEndNs_) {
    PortFailure failure{ETIMEDOUT, Where() + ": no connection within 3 s", {}};
    if (phase_ == Phase::kReturning) {
      Lose(std::move(failure), nowNs);
    } else {
      FailOpening(std::move(failure));
    }
    return;
  }
  if (connectPending_) return;
  if ((phase_ == Phase::kNegotiating || phase_ == Phase::kReturning) && client_ &&
      nowNs >= answersEndNs_) {
    // A server that does not answer still carries the data; its settings are not confirmed.
    NegotiationOver(nowNs);
    return;
  }
  // The acknowledgements' bound has passed: it is no deadline of the loop any more.
  if (phase_ == Phase::kOpen && nowNs >= answersEndNs_) answersOver_ = true;
  if (phase_ == Phase::kGone && nowNs >= retryNs_) {
    phase_ = Phase::kReturning;
    BeginConnect(nowNs);
  }
}

// Remembers the request even without a client, so that Connected can send it once there is one.
void NetLine::ApplyLine(const capture::LineSettings& line, bool dtr, bool rts, bool driveRts) {
  lineApplied_ = true;
  line_ = line;
  dtr_ = dtr;
  rts_ = rts;
  driveRts_ = driveRts;
  if (!client_) return;
  client_->RequestLine(line, dtr, rts, driveRts);
  Flush();
}

void NetLine::SetModemLines(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  if (client_) client_->SetModemLines(dtr, rts);
}

void NetLine::DriveRts(bool drive) {
  driveRts_ = drive;
  if (client_) client_->DriveRts(drive);
}

// Compares the time itself, whereas the overload without a time relies on Tick having set
// answersOver_. A failed or closed line counts as settled, since nothing more will come; one that
// is connecting or gone does not.
bool NetLine::Settled(uint64_t nowNs) const {
  if (phase_ != Phase::kOpen) return phase_ == Phase::kFailed || phase_ == Phase::kClosed;
  if (!client_ || !lineApplied_) return true;
  return nowNs >= answersEndNs_ || AnswersIn();
}

bool NetLine::Settled() const {
  if (phase_ != Phase::kOpen) return phase_ == Phase::kFailed || phase_ == Phase::kClosed;
  return !client_ || !lineApplied_ || answersOver_ || AnswersIn();
}

// Needs client_, which callers check first. Without the com port option no answer about the
// settings is awaited.
bool NetLine::AnswersIn() const {
  return client_->NegotiationAnswered() && (!client_->ComPortOn() || client_->LineAnswered());
}

std::optional<AcknowledgedLine> NetLine::Acknowledged() const {
  // An acknowledgement with no value in it counts as none.
  if (!client_ || !client_->ComPortOn()) return std::nullopt;
  const AcknowledgedLine& acknowledged = client_->Acknowledged();
  if (!acknowledged.baud && !acknowledged.dataBits && !acknowledged.parity &&
      !acknowledged.stopBits)
    return std::nullopt;
  return acknowledged;
}

std::string NetLine::SettingsNote() const {
  if (!Telnet()) return {};
  const std::optional<AcknowledgedLine> acknowledged = Acknowledged();
  if (!acknowledged) return "(settings not confirmed)";
  return "(acknowledged " + ShowAcknowledged(*acknowledged) + ")";
}

std::optional<std::string> NetLine::SettingsWarning() const {
  const std::optional<AcknowledgedLine> acknowledged = Acknowledged();
  if (!lineApplied_ || !acknowledged) return std::nullopt;
  // Both sides are compared as shown text, so a difference gives for example "the server
  // acknowledged 9600 7O1, not 9600 8N1".
  const AcknowledgedLine asked{line_.baud, line_.dataBits, line_.parity, line_.stopBits};
  const std::string wanted = ShowAcknowledged(asked);
  const std::string got = ShowAcknowledged(*acknowledged);
  if (got == wanted) return std::nullopt;
  return "the server acknowledged " + got + ", not " + wanted;
}

uint8_t NetLine::ModemStatus() {
  if (phase_ != Phase::kOpen) return 0;
  // A raw connection has no modem lines to report, so they read as on and a sender waiting for CTS
  // is not held up.
  return client_ ? client_->ModemStatus() : kMsrNoModemLines;
}

uint8_t NetLine::TakeLineErrors() { return client_ ? client_->TakeLineErrors() : 0; }

bool NetLine::Pending() const {
  return client_ ? !client_->Outgoing().empty() : !rawOutgoing_.empty();
}

bool NetLine::FlushDue() const {
  return (client_ ? client_->Outgoing().size() : rawOutgoing_.size()) >= kFlushDueAt;
}

// Asks for less than Write enforces: Write on a raw line refuses only at kRawOutgoingLimit.
bool NetLine::TakesByte() const {
  if (phase_ != Phase::kOpen) return false;
  const size_t waiting = client_ ? client_->Outgoing().size() : rawOutgoing_.size();
  return waiting < kTakesBytesBelow;
}

// Only queues the byte; it leaves with a later Flush. False means it was not taken.
bool NetLine::Write(uint8_t byte) {
  if (phase_ != Phase::kOpen) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(&byte), 1);
  if (client_) return client_->SendData(bytes);
  if (rawOutgoing_.size() >= kRawOutgoingLimit) return false;
  rawOutgoing_.append(bytes);
  return true;
}

void NetLine::Flush() {
  if (fd_ < 0 || connectPending_) return;
  const std::string& waiting = client_ ? client_->Outgoing() : rawOutgoing_;
  if (waiting.empty()) return;
  // MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE that could end the
  // process.
  const ssize_t sent = send(fd_, waiting.data(), waiting.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent <= 0) return;  // the socket is full (the bytes wait) or broken (the next read says)
  quickAckDue_ = true;
  if (client_) {
    // Only what the socket accepted is removed; after a partial send the rest stays first in line,
    // and Events() asks for POLLOUT.
    client_->Sent(static_cast<size_t>(sent));
  } else {
    rawOutgoing_.erase(0, static_cast<size_t>(sent));
  }
}

// Appends to `into` without clearing it and returns only the newly added count.
size_t NetLine::Take(std::string& into) {
  const size_t count = received_.size();
  into.append(received_);
  received_.clear();
  return count;
}

std::vector<std::string> NetLine::TakeWarnings() {
  std::vector<std::string> taken;
  // The swap empties the member, so each warning is handed out once.
  taken.swap(warnings_);
  if (client_) {
    for (std::string& warning : client_->TakeWarnings()) taken.push_back(std::move(warning));
  }
  return taken;
}

}  // namespace host
