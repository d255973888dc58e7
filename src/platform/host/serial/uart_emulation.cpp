#include "platform/host/serial/uart_emulation.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/core/line_parameters.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/uart_registers.h"
#include "platform/host/process/host_clock.h"
#include "platform/host/process/host_signals.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/serial/line_tap.h"
#include "platform/host/serial/tty_device.h"
#include "platform/host/serial/tty_line.h"

namespace host {

using platform::DecodedPort;
using platform::DecodePort;
using platform::kDivisorHigh9600;
using platform::kDivisorLow9600;
using platform::kIerImplemented;
using platform::kMcrImplemented;
using platform::RegisterAt;
using platform::UartRegister;

namespace {

constexpr uint8_t kMsrNoModemLines = kMsrCts | kMsrDsr | kMsrDcd;  // modem lines not known
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kRingLookNs = kNsPerMs;  // looks at the lines for an empty ring, at most

std::atomic<UartEmulation*> hostInstance{nullptr};

}  // namespace

UartEmulation::UartEmulation() : maker_(TtyLineMaker({})), edgeSet_(epoll_create1(EPOLL_CLOEXEC)) {
  ports_[0].base = kCom1Base;
  ports_[0].irq = kCom1Irq;
  ports_[0].com = 1;
  ports_[1].base = kCom2Base;
  ports_[1].irq = kCom2Irq;
  ports_[1].com = 2;
  for (Port& p : ports_) p.adapter.Attach(p.com);
  AddLoopSource(this);
}

UartEmulation::~UartEmulation() {
  RemoveLoopSource(this);
  CloseAll();
  if (edgeSet_ >= 0) close(edgeSet_);
}

uint8_t UartEmulation::In(uint16_t port) {
  const DecodedPort decoded = DecodePort(port);
  switch (decoded.target) {
    case DecodedPort::Target::PicMask:
      return picMask_;
    case DecodedPort::Target::PicCommand:
      return 0;
    case DecodedPort::Target::Uart: {
      Port& p = ports_[decoded.uart];
      return ReadRegister(p, RegisterAt(decoded.offset, p.lcr));
    }
    case DecodedPort::Target::None:
      break;
  }
  return 0xFF;
}

void UartEmulation::Out(uint16_t port, uint8_t value) {
  const DecodedPort decoded = DecodePort(port);
  if (decoded.target == DecodedPort::Target::PicMask) picMask_ = value;
  if (decoded.target != DecodedPort::Target::Uart) return;
  Port& p = ports_[decoded.uart];
  WriteRegister(p, RegisterAt(decoded.offset, p.lcr), value);
}

uint8_t UartEmulation::ReadRegister(Port& p, UartRegister reg) {
  switch (reg) {
    case UartRegister::Data:
      return p.rbr;
    case UartRegister::DivisorLow:
      return kDivisorLow9600;
    case UartRegister::DivisorHigh:
      return kDivisorHigh9600;
    case UartRegister::Ier:
      return p.ier;
    case UartRegister::Iir:
      return Present(p) ? kIirPresent : kIirAbsent;
    case UartRegister::Lcr:
      return p.lcr;
    case UartRegister::Mcr:
      return p.mcr;
    case UartRegister::Lsr:
      return LineStatus(p);
    case UartRegister::Msr:
      return ModemStatus(p);
    case UartRegister::Scratch:
      return p.scratch;
  }
  return 0xFF;  // not reached: every register is read above
}

void UartEmulation::WriteRegister(Port& p, UartRegister reg, uint8_t value) {
  switch (reg) {
    case UartRegister::Data:
      Transmit(p, value);
      return;
    case UartRegister::Ier:
      WriteIer(p, static_cast<uint8_t>(value & kIerImplemented));
      return;
    case UartRegister::Lcr:
      p.lcr = value;
      return;
    case UartRegister::Mcr:
      p.mcr = static_cast<uint8_t>(value & kMcrImplemented);
      SetModemLines(p, value);
      return;
    case UartRegister::Scratch:
      p.scratch = value;
      return;
    default:
      return;  // the divisor latch (the line set-up is SerialLineInit's), IIR, LSR and MSR
  }
}

bool UartEmulation::Present(Port& p) {
  if (inHandler_) return Usable(p);
  if (p.line) {
    if (p.line->State() == LineState::kOpen) return true;
    CloseLine(p);  // gone since: try afresh
  }
  std::string path = ComDevicePath(p.com);
  p.line = maker_(p.com, path);
  p.seen = LineState::kOpening;
  const bool givenUp = !AwaitLine(p);
  if (p.line->State() != LineState::kOpen) {
    PortFailure failure = givenUp ? PortFailure{ECANCELED, "the opening was given up at a key", {}}
                                  : p.line->Failure();
    p.line.reset();
    p.seen = LineState::kClosed;
    ReportFailure(p, path, std::move(failure));
    return false;
  }
  p.seen = LineState::kOpen;
  p.path = std::move(path);
  p.received = 0;
  live_[p.com - 1] = p.line.get();
  ReportToAdapterListeners([&](AdapterEvents& events) { events.LineOpen(p.com, true); });
  return true;
}

void UartEmulation::ReportFailure(Port& p, const std::string& path, PortFailure failure) {
  ReportToAdapterListeners([&](AdapterEvents& events) { events.LineFailed(p.com, failure); });
  if (LineTap* tap = BoundLineTap()) tap->PortOpenFailed(p.com, path, failure.Text());
  p.failedPath = path;
  p.failure = std::move(failure);
}

std::string UartEmulation::FailureLines() const {
  std::string lines;
  for (const Port& p : ports_) {
    if (!p.failure.Failed()) continue;
    lines += PortFailureLine(p.com, p.failedPath, p.failure) + "\n";
  }
  return lines;
}

bool UartEmulation::AwaitLine(Port& p) {
  // The line's own deadlines bound the wait (a connection not made, an acknowledgement not
  // given); a request to end is acted on in the loop as in every wait, and a key ends the wait
  // (the operator does not wait for a slow far end): an opening is given up, settings not
  // acknowledged yet stay so.
  while (p.line->State() == LineState::kOpening ||
         (p.line->State() == LineState::kOpen && p.line->SettingsPending())) {
    if (WaitFor(kNoDeadlineNs, kEndOnBytes | kEndOnKey) != WaitEnd::Key) continue;
    if (p.line->State() != LineState::kOpening) return true;
    p.line->Close();
    return false;
  }
  return true;
}

bool UartEmulation::Usable(const Port& p) const {
  return p.line && p.seen == LineState::kOpen && p.line->State() == LineState::kOpen;
}

uint8_t UartEmulation::ModemStatus(Port& p) {
  if (!Usable(p)) return 0;
  const std::optional<ModemLines> lines = p.line->ModemStatus();
  if (!lines) return kMsrNoModemLines;
  uint8_t status = 0;
  if (lines->cts) status |= kMsrCts;
  if (lines->dsr) status |= kMsrDsr;
  if (lines->ri) status |= kMsrRi;
  if (lines->dcd) status |= kMsrDcd;
  return status;
}

uint8_t UartEmulation::LineStatus(Port& p) {
  if (!Usable(p)) return 0;
  Look(p, true);  // a byte that came in is let in here too
  if (!Usable(p)) return 0;
  uint8_t status = 0;
  if (p.line->WriteReady()) status |= kLsrThrEmpty;
  if (p.line->Drained()) status |= kLsrTxEmpty;
  const LineErrors errors = p.line->TakeErrors();
  if (errors.overrun) status |= kLsrOverrun;
  if (errors.parity) status |= kLsrParityError;
  if (errors.framing) status |= kLsrFramingError;
  if (errors.brk) status |= kLsrBreak;
  return status;
}

void UartEmulation::Transmit(Port& p, uint8_t value) {
  if (!Usable(p)) return;
  // One byte; if the line cannot take it now, or has gone, it is dropped, as a byte whose
  // handshake wait ran out. The echo removal learns it, and the line's tap with it.
  const uint64_t handedOverNs = MonotonicNs();
  if (p.line->Write(&value, 1) != 1) return;
  if (!p.adapter.PassesUnchanged()) p.adapter.Sent(value, MonotonicNs());
  if (LineTap* tap = BoundLineTap())
    tap->Transmitted({reinterpret_cast<const char*>(&value), 1}, handedOverNs);
}

void UartEmulation::SetModemLines(Port& p, uint8_t mcr) {
  if (inHandler_ || !Usable(p)) return;
  p.line->SetModemLines(mcr & kMcrDtr, mcr & kMcrRts);
}

void UartEmulation::WriteIer(Port& p, uint8_t value) {
  const uint8_t old = p.ier;
  p.ier = value;
  if (inHandler_) return;
  if (!(old & kIerRxData) && (value & kIerRxData)) p.closePending = false;
  if (!(old & kIerRxData) || (value & kIerRxData)) return;
  // The driver closes with interrupts disabled and drops DTR and RTS after IER: the line is
  // given back once it gives the interrupt flag back, with its modem lines as the driver left
  // them.
  if (foregroundDisabled_) {
    p.closePending = true;
    closesPending_ = true;
  } else {
    CloseLine(p);
  }
}

void UartEmulation::CloseLine(Port& p) {
  p.closePending = false;
  if (p.tapped) {
    p.tapped = false;
    if (LineTap* tap = BoundLineTap()) tap->PortClosed();
  }
  if (!p.line) return;
  StopWatchingByEdge(p);
  p.line->Close();
  live_[p.com - 1] = nullptr;
  p.line.reset();
  p.seen = LineState::kClosed;
  ReportToAdapterListeners([&](AdapterEvents& events) { events.LineOpen(p.com, false); });
}

bool UartEmulation::Gate(const Port& p) const {
  return (p.ier & kIerRxData) && (p.mcr & kMcrOut2) && !((picMask_ >> p.irq) & 1);
}

bool UartEmulation::Receiving(const Port& p) const {
  return !foregroundDisabled_ && !inHandler_ && Gate(p) && vectors_[8 + p.irq] != nullptr;
}

void UartEmulation::Look(Port& p, bool forWrite) {
  Line& line = *p.line;
  short asked = line.Events();
  if (Receiving(p) && line.State() == LineState::kOpen) asked |= POLLIN;
  if (forWrite) asked |= POLLOUT;
  if (line.Descriptor() < 0) asked = 0;
  ServeLine(p, asked, asked != 0 ? line.Look(asked) : short{0}, MonotonicNs());
}

bool UartEmulation::ServeLine(Port& p, short asked, short revents, uint64_t now) {
  Line& line = *p.line;
  const LineState before = line.State();
  const bool pendingBefore = line.SettingsPending();
  line.Service(asked, revents, now);
  // A line being made or settled that got on is news for the wait that waits for it.
  bool changed = line.State() != before || line.SettingsPending() != pendingBefore;
  if (revents & POLLIN) p.readable = true;
  if (line.State() == LineState::kOpen && p.seen == LineState::kOpen && Receiving(p) &&
      (p.readable || line.HoldsData()))
    changed |= ReceiveFromLine(p, now);
  const std::optional<uint64_t> echoDue = Receiving(p) ? p.adapter.DeadlineNs() : std::nullopt;
  if (echoDue && *echoDue <= now) {
    passed_.clear();
    p.adapter.Expired(now, passed_);
    Interrupt(p, reinterpret_cast<const uint8_t*>(passed_.data()), passed_.size());
    changed |= !passed_.empty();
  }
  if (p.seen == LineState::kOpen && line.State() == LineState::kGone) {
    NoteGone(p);
    return true;
  }
  if (p.seen == LineState::kGone && line.State() == LineState::kOpen) {
    NoteBack(p);
    return true;
  }
  return changed;
}

bool UartEmulation::ReceiveFromLine(Port& p, uint64_t now) {
  uint8_t bytes[kReadBytes];
  const size_t count = p.line->Read(bytes, sizeof bytes);
  p.readable = count == sizeof bytes;  // a read that filled the buffer may have left more
  if (count == 0) return false;
  p.received += count;
  Arrived(p, bytes, count, now);
  return true;
}

void UartEmulation::Arrived(Port& p, const uint8_t* bytes, size_t count, uint64_t ns) {
  if (p.adapter.PassesUnchanged()) {
    Interrupt(p, bytes, count);
    return;
  }
  passed_.clear();
  p.adapter.Arrived({reinterpret_cast<const char*>(bytes), count}, ns, passed_);
  Interrupt(p, reinterpret_cast<const uint8_t*>(passed_.data()), passed_.size());
}

// Each byte in turn is in RBR, and the installed handler runs for it, as the UART raises its
// interrupt once per byte. What enters the ring reaches the line's tap first, in the ring's order.
void UartEmulation::Interrupt(Port& p, const uint8_t* bytes, size_t count) {
  const platform::InterruptHandler handler = vectors_[8 + p.irq];
  if (handler == nullptr) return;
  LineTap* const tap = BoundLineTap();
  inHandler_ = true;
  for (size_t i = 0; i < count; ++i) {
    p.rbr = bytes[i];
    if (tap) tap->Received({reinterpret_cast<const char*>(&bytes[i]), 1});
    handler();
  }
  inHandler_ = false;
}

void UartEmulation::NoteGone(Port& p) {
  p.seen = LineState::kGone;
  p.readable = false;
  StopWatchingByEdge(p);  // its descriptor was closed with the line that went
  passed_.clear();
  p.adapter.Gone(passed_);  // held bytes are decided, then the events learn it
  Interrupt(p, reinterpret_cast<const uint8_t*>(passed_.data()), passed_.size());
  if (const std::optional<LineRemarks> remarks = p.line->Remarks(); remarks && remarks->kicked)
    ReportToAdapterListeners([&](AdapterEvents& events) { events.LineKicked(p.com); });
}

void UartEmulation::NoteBack(Port& p) {
  p.seen = LineState::kOpen;
  p.adapter.Back(*p.line, p.path);
  // A line that came back was opened afresh: its modem lines are those of a line just opened.
  SetModemLines(p, p.mcr);
}

void UartEmulation::DisableInterrupts() {
  if (!inHandler_) foregroundDisabled_ = true;
}

void UartEmulation::EnableInterrupts() {
  if (inHandler_) return;
  foregroundDisabled_ = false;
  if (!closesPending_) return;
  closesPending_ = false;
  for (Port& p : ports_) {
    if (p.closePending && !(p.ier & kIerRxData)) CloseLine(p);
    p.closePending = false;
  }
}

platform::InterruptHandler UartEmulation::GetVector(uint8_t number) { return vectors_[number]; }

void UartEmulation::SetVector(uint8_t number, platform::InterruptHandler handler) {
  vectors_[number] = handler;
}

void UartEmulation::SerialLineInit(uint8_t portIndex, uint8_t parameters) {
  Port& p = ports_[portIndex == 1 ? 1 : 0];
  if (!Present(p)) return;
  const capture::LineSettings asked = AskedLineSettings(parameters);
  p.line->Apply(asked);
  AwaitLine(p);
  p.adapter.Opened(*p.line);
  ReportOpening(p, asked);
  p.adapter.ReportOpened();
}

void UartEmulation::AnnounceLineUse(const platform::LineUse& use) {
  ports_[use.portIndex == 1 ? 1 : 0].adapter.Announce(use);
}

void UartEmulation::UseAdapterSetup(const AdapterSetup& setup) {
  for (Port& p : ports_) p.adapter.Configure(setup.echo);
  maker_ = TtyLineMaker({setup.rs485, setup.sysfsRoot});
}

void UartEmulation::UseLineMaker(LineMaker maker) { maker_ = std::move(maker); }

// The port is set up and nothing received yet: the line's tap learns the path as given, what it
// resolves to, and the settings asked for and taken.
void UartEmulation::ReportOpening(Port& p, const capture::LineSettings& asked) {
  LineTap* tap = BoundLineTap();
  if (tap == nullptr) return;
  capture::PortOpening opening;
  opening.com = p.com;
  opening.path = p.path;
  const std::string device = p.line->Resolved();
  opening.device = device;
  opening.asked = asked;
  opening.applied = p.line->Applied().value_or(asked);
  const std::optional<LineRemarks> remarks = p.line->Remarks();
  if (remarks) opening.note = remarks->settingsNote;
  const int latencyMs = p.adapter.Facts().latencyMs;
  if (latencyMs > 0) opening.extraSilence = capture::Micros{latencyMs} * 1000;
  tap->PortOpened(opening);
  p.tapped = true;
}

void UartEmulation::Pause1ms(uint32_t pauseOfWait, uint32_t pausesOfWait) {
  const uint64_t now = MonotonicNs();
  const uint64_t pause = pauseOfWait > 1 ? pauseOfWait : 1;
  if (pause == 1 || now < waitStartNs_) waitStartNs_ = now;
  ActOnSignals();
  platform::PresentScreenWhenDue();
  if (now >= waitStartNs_ + pause * kNsPerMs) return;  // slept through with an earlier pause
  // Nothing can be seen to end the pauses between this one and the wait's last but a byte or a
  // line that changes: they are slept through at once.
  SleepPresentingUntil(waitStartNs_ + std::max<uint64_t>(pause, pausesOfWait) * kNsPerMs,
                       kEndOnBytes);
}

void UartEmulation::AwaitByteOrKey(uint32_t atMostMs) {
  ActOnSignals();
  const uint64_t deadline =
      atMostMs == platform::kAwaitWithoutLimit ? kNoDeadlineNs : MsTicksFromNowNs(atMostMs);
  WaitFor(deadline, kEndOnBytes | kEndOnKey);
}

void UartEmulation::LookingAtEmptyRing() {
  const uint64_t now = CoarseMonotonicNs();
  if (now < nextRingLookNs_) return;
  nextRingLookNs_ = now + kRingLookNs;
  for (Port& p : ports_)
    if (p.line && Receiving(p)) Look(p, false);
}

bool UartEmulation::WatchByEdge(Port& p, int index) {
  const int fd = p.line->Descriptor();
  if (edgeSet_ < 0 || !p.line->EdgeTriggered() || fd < 0 || p.line->State() != LineState::kOpen)
    return false;
  if (p.watchedByEdge) return true;
  // Always for bytes, receiving or not: a byte the UART does not take yet is still heard of once,
  // and read once it does.
  epoll_event watch{};
  watch.events = EPOLLIN | EPOLLET;
  watch.data.u32 = static_cast<uint32_t>(index);
  p.watchedByEdge = epoll_ctl(edgeSet_, EPOLL_CTL_ADD, fd, &watch) == 0;
  return p.watchedByEdge;
}

void UartEmulation::StopWatchingByEdge(Port& p) {
  if (!p.watchedByEdge) return;
  p.watchedByEdge = false;
  const int fd = p.line->Descriptor();
  if (fd >= 0) epoll_ctl(edgeSet_, EPOLL_CTL_DEL, fd, nullptr);
}

void UartEmulation::TakeEdges(short (&revents)[2]) {
  epoll_event heard[2];
  const int count = epoll_wait(edgeSet_, heard, 2, 0);
  for (int i = 0; i < count; ++i) {
    const uint32_t index = heard[i].data.u32;
    if (index < 2) revents[index] = static_cast<short>(revents[index] | heard[i].events);
  }
}

int UartEmulation::Descriptors(pollfd (&fds)[kMaxDescriptors]) {
  int count = 0;
  bool edges = false;
  for (int i = 0; i < 2; ++i) {
    Port& p = ports_[i];
    if (!p.line || inHandler_) continue;
    p.line->Flush();
    if (WatchByEdge(p, i)) {
      edges = true;
      continue;
    }
    short events = p.line->Events();
    if (p.line->State() == LineState::kOpen && p.seen == LineState::kOpen && Receiving(p))
      events |= POLLIN;
    const int fd = p.line->Descriptor();
    if (fd < 0 || events == 0) continue;
    watched_[count] = i;
    fds[count++] = {fd, events, 0};
  }
  if (edges) {
    watched_[count] = -1;
    fds[count++] = {edgeSet_, POLLIN, 0};
  }
  return count;
}

uint64_t UartEmulation::DeadlineNs() {
  uint64_t due = kNoDeadlineNs;
  for (const Port& p : ports_) {
    if (!p.line || inHandler_) continue;
    due = std::min(due, p.line->DeadlineNs());
    if (Receiving(p) && (p.readable || p.line->HoldsData())) due = 0;
    if (const auto echo = Receiving(p) ? p.adapter.DeadlineNs() : std::nullopt)
      due = std::min(due, *echo);
  }
  return due;
}

bool UartEmulation::Serve(const pollfd* fds, int count) {
  if (inHandler_ || (!ports_[0].line && !ports_[1].line)) return false;
  short asked[2] = {0, 0};
  short revents[2] = {0, 0};
  for (int k = 0; k < count; ++k) {
    if (watched_[k] < 0) {
      if (fds[k].revents != 0) TakeEdges(revents);
      continue;
    }
    asked[watched_[k]] = fds[k].events;
    revents[watched_[k]] = fds[k].revents;
  }
  bool changed = false;
  bool receiving = false;
  const uint64_t now = MonotonicNs();
  for (int i = 0; i < 2; ++i) {
    Port& p = ports_[i];
    if (!p.line) continue;
    if (p.watchedByEdge) asked[i] = POLLIN;
    changed |= ServeLine(p, asked[i], revents[i], now);
    receiving |= p.line && Receiving(p);
  }
  // A poll of the lines was just made: a look for an empty ring needs none for a while.
  if (receiving) nextRingLookNs_ = CoarseMonotonicNs() + kRingLookNs;
  return changed;
}

void UartEmulation::CloseAll() {
  if (inHandler_) return;
  foregroundDisabled_ = false;
  for (Port& p : ports_) CloseLine(p);
}

void UartEmulation::CloseAllFromSignal() {
  for (std::atomic<Line*>& live : live_) {
    if (Line* line = live.exchange(nullptr)) line->CloseFromSignal();
  }
}

bool UartEmulation::DeviceOpen(int com) const { return At(com).line != nullptr; }

bool UartEmulation::Vanished(int com) const { return At(com).seen == LineState::kGone; }

uint64_t UartEmulation::BytesReceived(int com) const { return At(com).received; }

UartEmulation& HostPortIo() {
  static UartEmulation* const instance = [] {
    auto* created = new UartEmulation;
    hostInstance = created;
    return created;
  }();
  return *instance;
}

void CloseHostPortIo() {
  if (UartEmulation* instance = hostInstance.load()) instance->CloseAll();
}

std::string PortFailureLines() {
  UartEmulation* instance = hostInstance.load();
  return instance != nullptr ? instance->FailureLines() : std::string();
}

void CloseHostPortIoFromSignal() {
  if (UartEmulation* instance = hostInstance.load()) instance->CloseAllFromSignal();
}

}  // namespace host
