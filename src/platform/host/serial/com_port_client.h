// The client end of the COM-PORT-OPTION (RFC 2217) over the Telnet codec, pure: the opening
// negotiation (BINARY both ways, SUPPRESS-GO-AHEAD, COM-PORT-OPTION), the UART's line settings
// and modem lines sent as SET-* requests, the server's acknowledgements kept beside what was
// asked, and its NOTIFY-MODEMSTATE and NOTIFY-LINESTATE turned into MSR and LSR bits.
//
// A server that refuses BINARY cannot carry the reader's bytes: the opening fails. A server
// that refuses the COM-PORT-OPTION, or does not answer, still carries the data; its settings are
// then not confirmed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/line_settings.h"
#include "platform/host/serial/telnet_codec.h"

namespace host {

namespace comport {
// Client to server; the server's answer to each is its code + 100.
constexpr uint8_t kSignature = 0;
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kNotifyLineState = 6;
constexpr uint8_t kNotifyModemState = 7;
constexpr uint8_t kFlowControlSuspend = 8;
constexpr uint8_t kFlowControlResume = 9;
constexpr uint8_t kSetLineStateMask = 10;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;
// SET-PARITY values.
constexpr uint8_t kParityNone = 1;
constexpr uint8_t kParityOdd = 2;
constexpr uint8_t kParityEven = 3;
constexpr uint8_t kParityMark = 4;
constexpr uint8_t kParitySpace = 5;
// SET-CONTROL values used here.
constexpr uint8_t kControlNoFlowControl = 1;  // outbound (and, by the RFC, both ways)
constexpr uint8_t kControlDtrOn = 8;
constexpr uint8_t kControlDtrOff = 9;
constexpr uint8_t kControlRtsOn = 11;
constexpr uint8_t kControlRtsOff = 12;
// NOTIFY-LINESTATE bits, the 8250's LSR error bits.
constexpr uint8_t kLineOverrun = 0x02;
constexpr uint8_t kLineParity = 0x04;
constexpr uint8_t kLineFraming = 0x08;
constexpr uint8_t kLineBreak = 0x10;
constexpr uint8_t kLineErrors = kLineOverrun | kLineParity | kLineFraming | kLineBreak;
}  // namespace comport

// What the server acknowledged of the line settings; a part it did not (or answered in a form
// that cannot be read) is empty.
struct AcknowledgedLine {
  std::optional<uint32_t> baud;
  std::optional<uint8_t> dataBits;
  std::optional<char> parity;  // 'N', 'O', 'E', 'M', 'S'
  std::optional<uint8_t> stopBits;
  bool Complete() const { return baud && dataBits && parity && stopBits; }
};

class ComPortClient : public TelnetEvents {
 public:
  ComPortClient();

  // The opening's requests, to send as soon as the connection is made.
  void Start();

  // The negotiation: BINARY both ways and COM-PORT-OPTION answered (on or off), or BINARY
  // refused by either side.
  bool NegotiationAnswered() const;
  bool BinaryRefused() const;
  bool BinaryOn() const;
  bool ComPortOn() const { return codec_.On(telnet::kComPort, OptionSide::kUs); }
  bool ComPortRefused() const { return comPortRefused_; }

  // The line settings, sent at once when COM-PORT-OPTION is on (else kept until it is). The
  // masks ask for the modem lines and the line's error bits. `driveRts`: the server takes RTS
  // from the MCR (with the 485/422 protocol on, the direction is the server's and RTS is left
  // alone).
  void RequestLine(const capture::LineSettings& line, bool dtr, bool rts, bool driveRts);
  // The MCR's DTR and RTS after a change; sent only when they differ from what was sent.
  void SetModemLines(bool dtr, bool rts);
  // RTS is the console's to send from now on (true: its state goes out at once) or the server's.
  void DriveRts(bool drive);
  // Every setting asked for has its answer, or the server refused the option.
  bool LineAnswered() const;
  const AcknowledgedLine& Acknowledged() const { return acknowledged_; }
  const capture::LineSettings& Requested() const { return requested_; }

  // The MSR: CTS, DSR, RI, DCD and their changes as the server last reported them. Until a
  // report shows a line high, CTS, DSR and DCD read high, so that sending is not held by a
  // server that has no modem lines to report (ser2net on a pseudo-terminal reports all low).
  uint8_t ModemStatus();
  bool ModemStateReported() const { return modemReported_; }
  // The LSR's error bits reported since the last call (break, framing, parity, overrun).
  uint8_t TakeLineErrors();

  // Received bytes: data into `data`, the rest answered or taken.
  void Receive(std::string_view bytes, std::string& data) { codec_.Receive(bytes, data); }
  bool SendData(std::string_view bytes) { return codec_.SendData(bytes); }
  const std::string& Outgoing() const { return codec_.Outgoing(); }
  void Sent(size_t count) { codec_.Sent(count); }

  // What went wrong in the server's answers, a line each, for "# warning:" lines; taken once.
  std::vector<std::string> TakeWarnings();
  const TelnetCodec& Codec() const { return codec_; }

  // TelnetEvents.
  void OptionChanged(uint8_t option, OptionSide side, bool on) override;
  void Subnegotiation(uint8_t option, std::string_view payload) override;

 private:
  void SendLine();
  void SendCommand(uint8_t command, std::string_view value);
  void Answer(uint8_t command, std::string_view value);
  void Warn(std::string text);

  TelnetCodec codec_;
  bool asked_ = false;
  bool comPortRefused_ = false;
  bool binaryRefused_ = false;

  bool lineWanted_ = false;  // RequestLine was called
  bool lineSent_ = false;
  capture::LineSettings requested_;
  bool dtr_ = false;
  bool rts_ = false;
  bool driveRts_ = false;
  // Answers still awaited, one bit per SET-* command code.
  uint32_t awaited_ = 0;
  AcknowledgedLine acknowledged_;

  bool modemReported_ = false;
  bool modemLinesSeen_ = false;  // a report showed a modem line high
  uint8_t modemState_ = 0;
  uint8_t modemDeltas_ = 0;
  uint8_t lineErrors_ = 0;
  std::vector<std::string> warnings_;
};

// "9600 7O1" of what the server acknowledged, "?" for a part it did not.
std::string ShowAcknowledged(const AcknowledgedLine& line);

}  // namespace host
