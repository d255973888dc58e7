#include "platform/host/serial/com_port_client.h"

namespace host {

using namespace comport;

namespace {

constexpr uint8_t kMsrStates = 0xF0;                      // CTS, DSR, RI, DCD
constexpr uint8_t kMsrDeltas = 0x0F;                      // their changes
constexpr uint8_t kMsrBeforeReport = 0x10 | 0x20 | 0x80;  // CTS, DSR and DCD high
constexpr size_t kMostWarnings = 8;

constexpr uint32_t Bit(uint8_t command) { return uint32_t{1} << command; }
constexpr uint32_t kLineAnswers =
    Bit(kSetBaudRate) | Bit(kSetDataSize) | Bit(kSetParity) | Bit(kSetStopSize);

uint8_t ParityValue(char letter) {
  switch (letter) {
    case 'O':
      return kParityOdd;
    case 'E':
      return kParityEven;
    default:
      return kParityNone;
  }
}

std::optional<char> ParityLetter(uint8_t value) {
  switch (value) {
    case kParityNone:
      return 'N';
    case kParityOdd:
      return 'O';
    case kParityEven:
      return 'E';
    case kParityMark:
      return 'M';
    case kParitySpace:
      return 'S';
    default:
      return std::nullopt;
  }
}

const char* CommandName(uint8_t command) {
  switch (command) {
    case kSetBaudRate:
      return "SET-BAUDRATE";
    case kSetDataSize:
      return "SET-DATASIZE";
    case kSetParity:
      return "SET-PARITY";
    case kSetStopSize:
      return "SET-STOPSIZE";
    case kSetControl:
      return "SET-CONTROL";
    case kNotifyLineState:
      return "NOTIFY-LINESTATE";
    case kNotifyModemState:
      return "NOTIFY-MODEMSTATE";
    default:
      return "COM-PORT-OPTION";
  }
}

}  // namespace

ComPortClient::ComPortClient() : codec_(this) {
  codec_.Accept(telnet::kBinary, true, true);
  codec_.Accept(telnet::kSuppressGoAhead, true, true);
  codec_.Accept(telnet::kComPort, true, false);
}

void ComPortClient::Start() {
  if (asked_) return;
  asked_ = true;
  codec_.Ask(telnet::kBinary, OptionSide::kUs);
  codec_.Ask(telnet::kBinary, OptionSide::kHim);
  codec_.Ask(telnet::kSuppressGoAhead, OptionSide::kUs);
  codec_.Ask(telnet::kSuppressGoAhead, OptionSide::kHim);
  codec_.Ask(telnet::kComPort, OptionSide::kUs);
}

namespace {

bool Waiting(OptionState state) {
  return state == OptionState::kWantYes || state == OptionState::kWantYesOpposite ||
         state == OptionState::kWantNo || state == OptionState::kWantNoOpposite;
}

}  // namespace

bool ComPortClient::NegotiationAnswered() const {
  if (BinaryRefused()) return true;
  return !Waiting(codec_.State(telnet::kBinary, OptionSide::kUs)) &&
         !Waiting(codec_.State(telnet::kBinary, OptionSide::kHim)) &&
         !Waiting(codec_.State(telnet::kComPort, OptionSide::kUs));
}

bool ComPortClient::BinaryRefused() const { return binaryRefused_; }

bool ComPortClient::BinaryOn() const {
  return codec_.On(telnet::kBinary, OptionSide::kUs) &&
         codec_.On(telnet::kBinary, OptionSide::kHim);
}

void ComPortClient::OptionChanged(uint8_t option, OptionSide, bool on) {
  if (option == telnet::kBinary && !on) binaryRefused_ = true;
  if (option != telnet::kComPort) return;
  if (!on) {
    comPortRefused_ = true;
    awaited_ = 0;
    return;
  }
  comPortRefused_ = false;
  if (lineWanted_) SendLine();
}

void ComPortClient::RequestLine(const capture::LineSettings& line, bool dtr, bool rts,
                                bool driveRts) {
  requested_ = line;
  dtr_ = dtr;
  rts_ = rts;
  driveRts_ = driveRts;
  lineWanted_ = true;
  acknowledged_ = {};
  if (ComPortOn()) SendLine();
}

void ComPortClient::SendLine() {
  lineSent_ = true;
  const uint32_t baud = requested_.baud;
  const char baudBytes[4] = {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
                             static_cast<char>(baud >> 8), static_cast<char>(baud)};
  SendCommand(kSetBaudRate, {baudBytes, 4});
  const char dataBits = static_cast<char>(requested_.dataBits);
  SendCommand(kSetDataSize, {&dataBits, 1});
  const char parity = static_cast<char>(ParityValue(requested_.parity));
  SendCommand(kSetParity, {&parity, 1});
  const char stopBits = static_cast<char>(requested_.stopBits == 2 ? 2 : 1);
  SendCommand(kSetStopSize, {&stopBits, 1});
  awaited_ = kLineAnswers;
  const char noFlow = static_cast<char>(kControlNoFlowControl);
  SendCommand(kSetControl, {&noFlow, 1});
  const char dtr = static_cast<char>(dtr_ ? kControlDtrOn : kControlDtrOff);
  SendCommand(kSetControl, {&dtr, 1});
  if (driveRts_) {
    const char rts = static_cast<char>(rts_ ? kControlRtsOn : kControlRtsOff);
    SendCommand(kSetControl, {&rts, 1});
  }
  const char lineMask = static_cast<char>(kLineErrors);
  SendCommand(kSetLineStateMask, {&lineMask, 1});
  const char modemMask = static_cast<char>(0xFF);
  SendCommand(kSetModemStateMask, {&modemMask, 1});
}

void ComPortClient::SetModemLines(bool dtr, bool rts) {
  const bool dtrChanged = dtr != dtr_;
  const bool rtsChanged = driveRts_ && rts != rts_;
  dtr_ = dtr;
  rts_ = rts;
  if (!lineSent_ || !ComPortOn()) return;
  if (dtrChanged) {
    const char value = static_cast<char>(dtr ? kControlDtrOn : kControlDtrOff);
    SendCommand(kSetControl, {&value, 1});
  }
  if (rtsChanged) {
    const char value = static_cast<char>(rts ? kControlRtsOn : kControlRtsOff);
    SendCommand(kSetControl, {&value, 1});
  }
}

void ComPortClient::DriveRts(bool drive) {
  if (drive == driveRts_) return;
  driveRts_ = drive;
  if (!drive || !lineSent_ || !ComPortOn()) return;
  const char value = static_cast<char>(rts_ ? kControlRtsOn : kControlRtsOff);
  SendCommand(kSetControl, {&value, 1});
}

void ComPortClient::SendCommand(uint8_t command, std::string_view value) {
  std::string payload(1, static_cast<char>(command));
  payload.append(value);
  codec_.SendSubnegotiation(telnet::kComPort, payload);
}

bool ComPortClient::LineAnswered() const {
  return lineWanted_ && (comPortRefused_ || (lineSent_ && awaited_ == 0));
}

void ComPortClient::Subnegotiation(uint8_t option, std::string_view payload) {
  if (option != telnet::kComPort || payload.empty()) return;
  const auto code = static_cast<uint8_t>(payload.front());
  // A server's own requests (codes below 100) are for a server to take, not a client.
  if (code <= kServerOffset || code > kServerOffset + kPurgeData) return;
  Answer(static_cast<uint8_t>(code - kServerOffset), payload.substr(1));
}

void ComPortClient::Answer(uint8_t command, std::string_view value) {
  const size_t expected = command == kSetBaudRate ? 4 : 1;
  if (value.size() != expected) {
    Warn(std::string("the server's answer to ") + CommandName(command) + " has " +
         std::to_string(value.size()) + " bytes, not " + std::to_string(expected));
    awaited_ &= ~Bit(command);
    return;
  }
  const auto v = static_cast<uint8_t>(value.front());
  switch (command) {
    case kSetBaudRate:
      acknowledged_.baud = uint32_t(uint8_t(value[0])) << 24 | uint32_t(uint8_t(value[1])) << 16 |
                           uint32_t(uint8_t(value[2])) << 8 | uint32_t(uint8_t(value[3]));
      break;
    case kSetDataSize:
      if (v >= 5 && v <= 8) acknowledged_.dataBits = v;
      break;
    case kSetParity:
      acknowledged_.parity = ParityLetter(v);
      break;
    case kSetStopSize:
      if (v == 1 || v == 2) acknowledged_.stopBits = v;
      break;
    case kNotifyLineState:
      lineErrors_ |= v & kLineErrors;
      break;
    case kNotifyModemState:
      modemReported_ = true;
      modemState_ = v & kMsrStates;
      if (modemState_ != 0) modemLinesSeen_ = true;
      modemDeltas_ |= v & kMsrDeltas;
      break;
    default:  // SET-CONTROL, the masks, flow control suspend and resume, purge
      break;
  }
  awaited_ &= ~Bit(command);
}

uint8_t ComPortClient::ModemStatus() {
  if (!modemReported_) return kMsrBeforeReport;
  // A server that has only ever reported every line low has none to report (ser2net on a
  // pseudo-terminal reports 0 at every connection): its CTS does not hold the sending.
  if (!modemLinesSeen_) {
    modemDeltas_ = 0;
    return kMsrBeforeReport;
  }
  const uint8_t status = modemState_ | modemDeltas_;
  modemDeltas_ = 0;
  return status;
}

uint8_t ComPortClient::TakeLineErrors() {
  const uint8_t errors = lineErrors_;
  lineErrors_ = 0;
  return errors;
}

void ComPortClient::Warn(std::string text) {
  if (warnings_.size() >= kMostWarnings) return;
  for (const std::string& known : warnings_)
    if (known == text) return;
  warnings_.push_back(std::move(text));
}

std::vector<std::string> ComPortClient::TakeWarnings() {
  std::vector<std::string> taken;
  taken.swap(warnings_);
  return taken;
}

std::string ShowAcknowledged(const AcknowledgedLine& line) {
  std::string text = line.baud ? std::to_string(*line.baud) : "?";
  text += ' ';
  text += line.dataBits ? static_cast<char>('0' + *line.dataBits) : '?';
  text += line.parity ? *line.parity : '?';
  text += line.stopBits ? static_cast<char>('0' + *line.stopBits) : '?';
  return text;
}

}  // namespace host
