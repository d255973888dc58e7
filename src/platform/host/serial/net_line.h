// The line of a COM port behind a device server: one TCP connection, raw or Telnet with the
// COM-PORT-OPTION (RFC 2217), driven by the console's one loop. It never blocks and owns no
// thread: the loop polls Fd() for Events() up to DeadlineNs(), then calls Ready() with what the
// poll returned, or Tick() once the deadline has come; time is always given, so tests move it.
//
// Opening (Open): a non-blocking connect to the addresses resolved at start, one attempt at a
// time, within kConnectBoundMs in all; then for RFC 2217 the negotiation (BINARY both ways,
// SUPPRESS-GO-AHEAD, COM-PORT-OPTION). ApplyLine sends the UART's settings at once as SET-*
// requests. The negotiation's answers and the settings' acknowledgements share one bound,
// kAnswerBoundMs from the connection: Settled() is true once all are in or the bound has passed,
// and the data path works either way. A refused or failed connection, a server that refuses
// BINARY and a close during the negotiation fail the opening, with the cause kept (Cause()) as
// any port's failure is (port_failure.h), so that it is shown as a device's is.
//
// The data path: Write() queues (every 0xFF doubled for RFC 2217), Flush() sends what is
// queued, and the loop flushes before each wait, so that the bytes of one frame leave in one
// segment; Take() hands over what arrived, commands and sub-negotiations removed. What waits in
// either direction is bounded, and one Ready() reads at most kReadBytes, so that no server can
// hold up a key or grow the console's memory.
//
// A lost connection (end of file, reset, a dead peer noticed by keepalive) is a replug: the
// socket is closed at once, Losses() counts up, and the connection is tried again every
// kRetryMs, or with a back-off doubling up to kLongestBackOffMs while the server keeps closing
// it within kKickedMs of its opening (another client kicking it back); the settings last applied
// are sent again, and Returns() counts up. Bytes written meanwhile are dropped, and the modem
// status reads 0 (no CTS), as for a device that has gone. Nothing is restored at close: a server
// has no settings to give back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture/line_settings.h"
#include "platform/host/process/net_endpoint.h"
#include "platform/host/process/port_failure.h"
#include "platform/host/serial/com_port_client.h"

namespace host {

class NetLine {
 public:
  static constexpr int kConnectBoundMs = 3000;
  static constexpr int kAnswerBoundMs = 1000;
  static constexpr int kRetryMs = 250;
  static constexpr int kLongestBackOffMs = 5000;
  static constexpr int kKickedMs = 1000;
  static constexpr size_t kReadBytes = 4096;
  static constexpr size_t kReceivedLimit = 64 * 1024;
  static constexpr size_t kRawOutgoingLimit = 16 * 1024;
  // LSR's transmitter-empty: the line takes a byte while less than this waits to be sent.
  static constexpr size_t kTakesBytesBelow = 1024;
  // What waits to be sent leaves between the loop's flushes once it reaches this, well before the
  // line stops taking bytes.
  static constexpr size_t kFlushDueAt = kTakesBytesBelow / 2;
  static constexpr uint64_t kNoDeadline = UINT64_MAX;

  enum class Phase : uint8_t {
    kClosed,       // not opened, or closed
    kConnecting,   // the connect of an opening is in progress
    kNegotiating,  // connected; the negotiation's answers are awaited
    kOpen,         // the data path works
    kFailed,       // the opening failed: Cause()
    kGone,         // the connection was lost; it is tried again at DeadlineNs()
    kReturning,    // ... and its connect or negotiation is in progress
  };

  explicit NetLine(NetEndpoint endpoint);
  ~NetLine();
  NetLine(const NetLine&) = delete;
  NetLine& operator=(const NetLine&) = delete;

  // Begins an opening (closing what was open). Its end: Phase() kOpen or kFailed.
  void Open(uint64_t nowNs);
  // Closes the connection; the line is kClosed.
  void Close();

  // The loop's side.
  int Fd() const { return fd_; }  // -1: nothing to poll
  short Events() const;
  uint64_t DeadlineNs() const;
  void Ready(short revents, uint64_t nowNs);
  void Tick(uint64_t nowNs);

  Phase CurrentPhase() const { return phase_; }
  bool Opening() const { return phase_ == Phase::kConnecting || phase_ == Phase::kNegotiating; }
  bool Usable() const { return phase_ == Phase::kOpen; }
  // Why the opening failed, or the connection was lost last: the system's error number (EPROTO
  // for a server that refuses binary mode, ECONNRESET for one that closed the connection), the
  // address with the cause ("127.0.0.1:2217: Connection refused"), and a hint where one helps.
  const PortFailure& Cause() const { return cause_; }
  const NetEndpoint& Endpoint() const { return endpoint_; }
  // "ADDRESS:PORT" of the connection made last.
  const std::string& ConnectedTo() const { return connectedTo_; }

  // The line settings and modem lines of the UART (RFC 2217: sent at once, and again after each
  // return; raw TCP: the server's, nothing is sent). `driveRts` false leaves RTS to the server.
  void ApplyLine(const capture::LineSettings& line, bool dtr, bool rts, bool driveRts);
  void SetModemLines(bool dtr, bool rts);
  // RTS is sent by the console from now on (true), or left to the server.
  void DriveRts(bool drive);
  // The answers are in, the bound has passed, or there is nothing to wait for.
  bool Settled(uint64_t nowNs) const;
  // The same as the last Ready or Tick saw it (the bound passes at the Tick of its deadline), so
  // that the loop sees the change when it serves the line.
  bool Settled() const;
  // "(acknowledged 9600 7O1)" or "(settings not confirmed)"; empty for raw TCP.
  std::string SettingsNote() const;
  // The acknowledged settings when they differ from those asked for, for a "# warning:".
  std::optional<std::string> SettingsWarning() const;
  std::optional<AcknowledgedLine> Acknowledged() const;

  // The MSR (0 while the line is not usable; RFC 2217 before a report and raw TCP: CTS, DSR,
  // DCD high) and the LSR's error bits reported since the last look.
  uint8_t ModemStatus();
  uint8_t TakeLineErrors();

  // The data path.
  bool TakesByte() const;
  bool Write(uint8_t byte);
  void Flush();
  bool Pending() const;  // bytes wait to be sent
  // So much waits to be sent that it leaves now rather than at the loop's next flush.
  bool FlushDue() const;
  // Moves what arrived into `into` (appended); returns how many bytes.
  size_t Take(std::string& into);
  bool HasReceived() const { return !received_.empty(); }

  // The round trip the kernel measured once the connection was made, and the replugs.
  std::optional<uint32_t> RoundTripUs() const { return roundTripUs_; }
  uint32_t Losses() const { return losses_; }
  uint32_t Returns() const { return returns_; }
  // The server closed the connection within kKickedMs of its opening, the last time.
  bool Kicked() const { return kicked_; }
  // While the line is gone: how long after the loss (or the failed try) it is tried again.
  int RetryDelayMs() const { return retryDelayMs_; }
  // What went wrong in the server's answers, for "# warning:" lines; taken once.
  std::vector<std::string> TakeWarnings();
  const ComPortClient* Client() const { return client_ ? &*client_ : nullptr; }

 private:
  bool Telnet() const { return endpoint_.protocol == NetProtocol::kRfc2217; }
  void BeginConnect(uint64_t nowNs);
  void TryAddress(uint64_t nowNs);
  void Connected(uint64_t nowNs);
  void NegotiationOver(uint64_t nowNs);
  void FailOpening(PortFailure failure);
  void Lose(PortFailure failure, uint64_t nowNs);
  void Receive(uint64_t nowNs);
  void CheckNegotiation(uint64_t nowNs);
  // The negotiation's answers and the settings' acknowledgements are in (a client is there).
  bool AnswersIn() const;
  void CloseSocket();
  std::string Where() const;

  NetEndpoint endpoint_;
  Phase phase_ = Phase::kClosed;
  int fd_ = -1;
  bool connectPending_ = false;  // the socket's connect has not ended yet
  bool quickAckDue_ = false;     // sent since quick acknowledgement was last asked for
  size_t address_ = 0;           // the address being tried
  uint64_t connectEndNs_ = 0;    // the bound of the connect
  uint64_t answersEndNs_ = 0;    // the bound of the negotiation and the acknowledgements
  bool answersOver_ = false;     // ... has passed, seen by Tick
  uint64_t openedNs_ = 0;        // when the connection was made
  bool connectionMade_ = false;  // since the last loss
  uint64_t retryNs_ = 0;         // when a lost connection is tried again
  int backOffMs_ = kRetryMs;
  int retryDelayMs_ = kRetryMs;
  bool kicked_ = false;
  PortFailure cause_;
  std::string connectedTo_;
  std::optional<ComPortClient> client_;
  std::string rawOutgoing_;
  std::string received_;
  bool lineApplied_ = false;
  capture::LineSettings line_;
  bool dtr_ = false;
  bool rts_ = false;
  bool driveRts_ = false;
  std::optional<uint32_t> roundTripUs_;
  uint32_t losses_ = 0;
  uint32_t returns_ = 0;
  std::vector<std::string> warnings_;
};

}  // namespace host
