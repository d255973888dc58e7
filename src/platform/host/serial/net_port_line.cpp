#include "platform/host/serial/net_port_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/core/uart_registers.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/process/net_ports.h"
#include "platform/host/serial/com_port_client.h"

namespace host {

namespace {

const PortFailure kNoFailure{};

}  // namespace

NetPortLine::NetPortLine(const NetEndpoint& endpoint, uint64_t nowNs)
    : net_(endpoint), telnet_(endpoint.protocol == NetProtocol::kRfc2217) {
  net_.Open(nowNs);
}

LineState NetPortLine::State() const {
  switch (net_.CurrentPhase()) {
    case NetLine::Phase::kConnecting:
    case NetLine::Phase::kNegotiating:
      return LineState::kOpening;
    case NetLine::Phase::kOpen:
      // Made again after a loss: back once the settings sent again are acknowledged (or their
      // bound has passed), as an opening is.
      if (net_.Returns() > 0 && !net_.Settled()) return LineState::kGone;
      return LineState::kOpen;
    case NetLine::Phase::kGone:
    case NetLine::Phase::kReturning:
      // What came before the loss is read first.
      return HoldsData() ? LineState::kOpen : LineState::kGone;
    case NetLine::Phase::kClosed:
    case NetLine::Phase::kFailed:
      break;
  }
  return LineState::kClosed;
}

const PortFailure& NetPortLine::Failure() const {
  switch (net_.CurrentPhase()) {
    case NetLine::Phase::kFailed:
    case NetLine::Phase::kGone:
    case NetLine::Phase::kReturning:
      return net_.Cause();
    default:
      return kNoFailure;
  }
}

void NetPortLine::Service(short /*asked*/, short revents, uint64_t nowNs) {
  if (revents != 0) net_.Ready(revents, nowNs);
  if (nowNs >= net_.DeadlineNs()) net_.Tick(nowNs);
  if (net_.Returns() != returnsSeen_) {
    // Made again: what was held from the connection before is of no reply now.
    returnsSeen_ = net_.Returns();
    held_.clear();
    heldRead_ = 0;
  }
  KeepWarnings();
}

void NetPortLine::KeepWarnings() {
  for (std::string& warning : net_.TakeWarnings()) {
    if (warnings_.size() < kKeptWarnings) warnings_.push_back(std::move(warning));
  }
}

short NetPortLine::Look(short asked) {
  // The bytes written between two waits leave together at the loop's flush before the next wait,
  // one segment for a frame written byte by byte; a look only asks whether bytes came, unless so
  // much is queued (a long text written without a wait) that it leaves now.
  if (!net_.FlushDue()) asked = static_cast<short>(asked & ~POLLOUT);
  return Line::Look(asked);
}

bool NetPortLine::HoldsData() const { return heldRead_ < held_.size() || net_.HasReceived(); }

size_t NetPortLine::Read(uint8_t* bytes, size_t room) {
  if (heldRead_ >= held_.size()) {
    held_.clear();
    heldRead_ = 0;
    net_.Take(held_);
  }
  const size_t count = std::min(room, held_.size() - heldRead_);
  if (count > 0) std::memcpy(bytes, held_.data() + heldRead_, count);
  heldRead_ += count;
  return count;
}

size_t NetPortLine::Write(const uint8_t* bytes, size_t count) {
  size_t taken = 0;
  while (taken < count && net_.Write(bytes[taken])) ++taken;
  return taken;
}

void NetPortLine::Apply(const capture::LineSettings& asked) {
  held_.clear();
  heldRead_ = 0;
  std::string dropped;
  net_.Take(dropped);
  // RTS is sent once the use of the line is known (UseDirection): with the protocol on it is the
  // server's.
  net_.ApplyLine(asked, dtr_, rts_, false);
}

bool NetPortLine::SettingsPending() const { return net_.Usable() && !net_.Settled(); }

void NetPortLine::SetModemLines(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  net_.SetModemLines(dtr, rts);
}

std::optional<ModemLines> NetPortLine::ModemStatus() {
  // Raw TCP carries no modem lines; a server that has not reported them reads as the line's.
  if (!telnet_) return std::nullopt;
  // The client reports the modem lines in the MSR's form.
  const uint8_t msr = net_.ModemStatus();
  return ModemLines{(msr & kMsrCts) != 0, (msr & kMsrDsr) != 0, (msr & kMsrRi) != 0,
                    (msr & kMsrDcd) != 0};
}

LineErrors NetPortLine::TakeErrors() {
  const uint8_t lsr = net_.TakeLineErrors();
  return {(lsr & comport::kLineOverrun) != 0, (lsr & comport::kLineParity) != 0,
          (lsr & comport::kLineFraming) != 0, (lsr & comport::kLineBreak) != 0};
}

std::optional<LineRemarks> NetPortLine::Remarks() const {
  LineRemarks remarks;
  if (telnet_) {
    remarks.settingsNote = net_.SettingsNote();
    // The note without its brackets.
    remarks.network = remarks.settingsNote.size() > 2
                          ? remarks.settingsNote.substr(1, remarks.settingsNote.size() - 2)
                          : remarks.settingsNote;
  } else {
    remarks.network = "raw TCP";
  }
  if (const std::optional<uint32_t> roundTrip = net_.RoundTripUs())
    remarks.roundTripUs = static_cast<int>(std::min<uint32_t>(*roundTrip, INT32_MAX));
  remarks.kicked = net_.Kicked();
  return remarks;
}

std::vector<std::string> NetPortLine::TakeWarnings() {
  KeepWarnings();
  std::vector<std::string> taken;
  if (!openingWarned_) {
    openingWarned_ = true;
    if (!telnet_) taken.emplace_back(kRawTcpWarning);
    if (std::optional<std::string> warning = net_.SettingsWarning())
      taken.push_back(std::move(*warning));
  }
  for (std::string& warning : warnings_) taken.push_back(std::move(warning));
  warnings_.clear();
  return taken;
}

void NetPortLine::UseDirection(bool multidrop) {
  multidrop_ = multidrop;
  net_.DriveRts(!multidrop);
}

LineDirection NetPortLine::Direction() const {
  LineDirection direction;
  direction.kind = multidrop_ ? "server" : "off";
  if (multidrop_) direction.detail = "server";
  direction.drivesRts = multidrop_;
  return direction;
}

void NetPortLine::Close() { net_.Close(); }

void NetPortLine::CloseFromSignal() {
  if (closedFromSignal_) return;
  closedFromSignal_ = true;
  if (net_.Fd() >= 0) close(net_.Fd());
}

LineMaker NetOrOtherLineMaker(LineMaker other) {
  return [other = std::move(other)](int com, const std::string& name) -> std::unique_ptr<Line> {
    if (const NetEndpoint* endpoint = NetPortOf(com))
      return std::make_unique<NetPortLine>(*endpoint, MonotonicNs());
    return other(com, name);
  };
}

}  // namespace host
