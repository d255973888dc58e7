#include "platform/host/tty_port_io.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/core/screen_presenter.h"
#include "platform/core/uart_registers.h"
#include "platform/host/capture_line_settings.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_wait.h"
#include "platform/host/line_tap.h"
#include "platform/host/monotonic_time.h"
#include "platform/host/status_line.h"
#include "platform/host/tty_line_setup.h"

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

constexpr uint8_t kMsrNoModemLines = kMsrCts | kMsrDsr | kMsrDcd;  // a pseudo-terminal
constexpr uint64_t kNsPerMs = 1'000'000;

// Set on the receive thread while it runs the handler: the handler's own Enable/Disable are
// those of an interrupt routine, inside the interrupt flag the thread already holds.
thread_local bool inHandler = false;

std::atomic<TtyPortIo*> hostInstance{nullptr};

bool NoModemLinesError(int error) { return error == ENOTTY || error == EINVAL; }

}  // namespace

TtyPortIo::TtyPortIo() : picMask_(kInitialPicMask) {
  ports_[0].base = kCom1Base;
  ports_[0].irq = kCom1Irq;
  ports_[0].com = 1;
  ports_[1].base = kCom2Base;
  ports_[1].irq = kCom2Irq;
  ports_[1].com = 2;
  for (Port& p : ports_) p.adapter.Attach(p.com, &p.found);
}

TtyPortIo::~TtyPortIo() {
  StopWatchingDevices(this);
  CloseAll();
}

uint8_t TtyPortIo::In(uint16_t port) {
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

void TtyPortIo::Out(uint16_t port, uint8_t value) {
  const DecodedPort decoded = DecodePort(port);
  if (decoded.target == DecodedPort::Target::PicMask) picMask_ = value;
  if (decoded.target != DecodedPort::Target::Uart) return;
  Port& p = ports_[decoded.uart];
  WriteRegister(p, RegisterAt(decoded.offset, p.lcr), value);
}

uint8_t TtyPortIo::ReadRegister(Port& p, UartRegister reg) {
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

void TtyPortIo::WriteRegister(Port& p, UartRegister reg, uint8_t value) {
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

bool TtyPortIo::Present(Port& p) {
  if (inHandler) return p.fd >= 0;
  if (p.fd >= 0) {
    if (!p.receiver.Vanished()) return true;
    CloseDevice(p);  // gone since: try afresh
  }
  std::string path = ComDevicePath(p.com);
  PortFailure failure;
  const int fd = OpenExclusive(path, p.found, failure);
  if (fd < 0) {
    ReportFailure(p, path, std::move(failure));
    return false;
  }
  p.path = std::move(path);
  p.returnsSeen = p.adapter.Returns();
  p.receiver.ClearCount();
  p.noModemLines = false;
  p.linesOnDevice = kMcrDtr | kMcrRts;  // a tty raises both when it is opened
  p.line.reset();
  p.fd = fd;
  HostStatusLine().SetOpen(p.com, true);
  return true;
}

// The opening failed: its cause goes to the status line and the line's tap, and is kept for
// the end of the program.
void TtyPortIo::ReportFailure(Port& p, const std::string& path, PortFailure failure) {
  HostStatusLine().SetFailure(p.com, failure);
  if (LineTap* tap = BoundLineTap()) tap->PortOpenFailed(p.com, path, failure.Text());
  const std::lock_guard<std::mutex> held(failuresMutex_);
  p.failedPath = path;
  p.failure = std::move(failure);
}

bool TtyPortIo::Usable(Port& p) {
  if (p.fd < 0 || p.receiver.Vanished()) return false;
  const uint32_t returns = p.adapter.Returns();
  if (returns != p.returnsSeen && !inHandler) {
    // A device that came back was opened afresh: its lines are those of a tty just opened.
    p.returnsSeen = returns;
    p.noModemLines = false;
    p.linesOnDevice = kMcrDtr | kMcrRts;
    SetModemLines(p, p.mcr);
  }
  return true;
}

uint8_t TtyPortIo::ModemStatus(Port& p) {
  if (!Usable(p)) return 0;
  const int fd = p.fd;
  if (p.noModemLines) return kMsrNoModemLines;
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) {
    if (!NoModemLinesError(errno)) return 0;
    p.noModemLines = true;
    return kMsrNoModemLines;
  }
  uint8_t status = 0;
  if (lines & TIOCM_CTS) status |= kMsrCts;
  if (lines & TIOCM_DSR) status |= kMsrDsr;
  if (lines & TIOCM_RI) status |= kMsrRi;
  if (lines & TIOCM_CD) status |= kMsrDcd;
  return status;
}

uint8_t TtyPortIo::LineStatus(Port& p) {
  if (!Usable(p)) return 0;
  const int fd = p.fd;
  pollfd out{fd, POLLOUT, 0};
  if (poll(&out, 1, 0) != 1 || (out.revents & (POLLHUP | POLLERR | POLLNVAL))) return 0;
  return (out.revents & POLLOUT) ? (kLsrThrEmpty | kLsrTxEmpty) : 0;
}

void TtyPortIo::Transmit(Port& p, uint8_t value) {
  if (!Usable(p)) return;
  // One byte; if the device cannot take it now (EAGAIN) or has gone (EIO) it is dropped, as
  // a byte whose handshake wait ran out. The adapter line learns it for the echo, and the
  // line's tap with it.
  [[maybe_unused]] const bool written = p.adapter.Send(p.fd, value);
}

void TtyPortIo::SetModemLines(Port& p, uint8_t mcr) {
  if (inHandler || !Usable(p) || p.noModemLines) return;
  const int fd = p.fd;
  // While the kernel's RS485 mode is on, RTS is the kernel's: only DTR follows the MCR.
  const uint8_t driven = p.adapter.KernelDrivesRts() ? kMcrDtr : (kMcrDtr | kMcrRts);
  const uint8_t wanted = mcr & driven;
  const uint8_t raise = static_cast<uint8_t>(wanted & ~p.linesOnDevice);
  const uint8_t drop = static_cast<uint8_t>(p.linesOnDevice & driven & ~wanted);
  p.linesOnDevice = static_cast<uint8_t>((p.linesOnDevice & ~driven) | wanted);
  auto apply = [&](unsigned long request, uint8_t bits) {
    int lines = 0;
    if (bits & kMcrDtr) lines |= TIOCM_DTR;
    if (bits & kMcrRts) lines |= TIOCM_RTS;
    if (lines != 0 && ioctl(fd, request, &lines) != 0 && NoModemLinesError(errno)) {
      p.noModemLines = true;
    }
  };
  apply(TIOCMBIS, raise);
  apply(TIOCMBIC, drop);
}

void TtyPortIo::WriteIer(Port& p, uint8_t value) {
  const uint8_t old = p.ier.exchange(value);
  if (inHandler) return;
  if (!(old & kIerRxData) && (value & kIerRxData)) {
    p.closePending = false;
    if (p.fd >= 0 && !p.receiver.Vanished() && !p.receiver.Started()) StartReceiver(p);
  } else if ((old & kIerRxData) && !(value & kIerRxData)) {
    // The thread may be waiting for the interrupt flag the foreground holds now: it is joined
    // once the flag is given back.
    if (foregroundDisabled_) {
      p.closePending = true;
    } else {
      CloseDevice(p);
    }
  }
}

void TtyPortIo::StartReceiver(Port& p) {
  const char* name = p.com == 2 ? "com2-receive" : "com1-receive";
  p.receiver.Start(
      name, p.fd, interruptFlag_, arrivals_,
      [this, &p](const uint8_t* bytes, size_t count) { Receive(p, bytes, count); }, &p.adapter);
}

void TtyPortIo::CloseDevice(Port& p) {
  p.receiver.Stop();
  if (p.tapped) {
    p.tapped = false;
    if (LineTap* tap = BoundLineTap()) tap->PortClosed();
  }
  const int fd = p.fd.exchange(-1);
  if (fd >= 0) {
    p.adapter.Closing(fd);
    GiveBack(fd, p.found);
    HostStatusLine().SetOpen(p.com, false);
  }
  p.closePending = false;
}

void TtyPortIo::FinishPendingCloses() {
  for (Port& p : ports_) {
    if (p.closePending && !(p.ier & kIerRxData)) CloseDevice(p);
    p.closePending = false;
  }
}

bool TtyPortIo::Gate(const Port& p) const {
  return (p.ier & kIerRxData) && (p.mcr & kMcrOut2) && !((picMask_ >> p.irq) & 1);
}

// A run of received bytes, with the interrupt flag held. Each byte in turn is in RBR, and the
// installed handler runs for it when the UART is set to interrupt, as the UART raises its
// interrupt once per byte; a byte the UART is not set to interrupt for stays in RBR until the
// next one comes.
void TtyPortIo::Receive(Port& p, const uint8_t* bytes, size_t count) {
  LineTap* const tap = BoundLineTap();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    p.rbr.store(byte, std::memory_order_relaxed);  // read back on this thread, by the handler
    if (!Gate(p)) continue;
    const platform::InterruptHandler handler = vectors_[8 + p.irq].load();
    if (!handler) continue;
    // What enters the ring reaches the line's tap first, in the ring's order.
    if (tap) tap->Received({reinterpret_cast<const char*>(&bytes[i]), 1});
    inHandler = true;
    handler();
    inHandler = false;
  }
}

void TtyPortIo::DisableInterrupts() {
  if (inHandler || foregroundDisabled_) return;
  interruptFlag_.lock();
  foregroundDisabled_ = true;
}

void TtyPortIo::EnableInterrupts() {
  if (inHandler) return;
  if (foregroundDisabled_) {
    foregroundDisabled_ = false;
    interruptFlag_.unlock();
  }
  // Looked at here, as the foreground gives the flag back after every byte it takes.
  if (ports_[0].closePending || ports_[1].closePending) FinishPendingCloses();
}

platform::InterruptHandler TtyPortIo::GetVector(uint8_t number) { return vectors_[number]; }

void TtyPortIo::SetVector(uint8_t number, platform::InterruptHandler handler) {
  vectors_[number] = handler;
}

void TtyPortIo::SerialLineInit(uint8_t portIndex, uint8_t parameters) {
  Port& p = ports_[portIndex == 1 ? 1 : 0];
  if (!Present(p)) return;
  if (auto took = SetUpLine(p.fd, parameters)) p.line = took;
  p.adapter.Opened(p.fd, p.path, parameters);
  ReportOpening(p, parameters);
  p.adapter.ReportOpened();
}

void TtyPortIo::AnnounceLineUse(const platform::LineUse& use) {
  ports_[use.portIndex == 1 ? 1 : 0].adapter.Announce(use);
}

void TtyPortIo::UseAdapterSetup(const AdapterSetup& setup) {
  for (Port& p : ports_) p.adapter.Configure(setup);
}

// The port is set up and nothing received yet: the line's tap learns the path as given, the
// device it resolves to, and the settings asked for and taken.
void TtyPortIo::ReportOpening(Port& p, uint8_t parameters) {
  LineTap* tap = BoundLineTap();
  if (tap == nullptr) return;
  char resolved[PATH_MAX];
  const std::string device = realpath(p.path.c_str(), resolved) ? resolved : p.path;
  capture::PortOpening opening;
  opening.com = p.com;
  opening.path = p.path;
  opening.device = device;
  opening.asked = AskedLineSettings(parameters);
  opening.applied = p.line ? AppliedLineSettings(*p.line) : opening.asked;
  const int latencyMs = p.adapter.Facts().latencyMs;
  if (latencyMs > 0) opening.extraSilence = capture::Micros{latencyMs} * 1000;
  tap->PortOpened(opening);
  p.tapped = true;
}

void TtyPortIo::Pause1ms(uint32_t pauseOfWait) {
  const uint64_t now = MonotonicNs();
  if (pauseOfWait <= 1 || now < waitStartNs_) waitStartNs_ = now;
  const uint64_t deadline = waitStartNs_ + uint64_t{pauseOfWait > 1 ? pauseOfWait : 1} * kNsPerMs;
  ActOnSignals();
  platform::PresentScreenWhenDue();
  arrivals_.WaitUntil(deadline);
}

void TtyPortIo::AwaitByteOrKey(uint32_t atMostMs) {
  ActOnSignals();
  if (!inHandler) {
    for (Port& p : ports_) {
      if (p.fd >= 0 && p.receiver.Running() && !p.receiver.Vanished()) p.receiver.Park();
    }
    WatchDevicesDuringWaits(this);
  }
  const uint64_t deadline =
      atMostMs == platform::kAwaitWithoutLimit ? kNoDeadlineNs : MsTicksFromNowNs(atMostMs);
  arrivals_.WaitUntil(deadline, true);
}

int TtyPortIo::WatchedDevices(int (&fds)[kMaxDevices]) {
  // Not while the foreground holds the interrupt flag: the hand-over takes it.
  if (inHandler || foregroundDisabled_) return 0;
  int count = 0;
  for (Port& p : ports_) {
    const int fd = p.fd;
    if (fd < 0 || !p.receiver.Parked() || p.receiver.Vanished()) continue;
    watched_[count] = &p;
    fds[count++] = fd;
  }
  return count;
}

bool TtyPortIo::DeviceReadable(int index, short events) {
  Port& p = *watched_[index];
  return p.receiver.TakeAvailable(p.fd, events);
}

void TtyPortIo::CloseAll() {
  if (inHandler) return;
  if (foregroundDisabled_) {
    foregroundDisabled_ = false;
    interruptFlag_.unlock();
  }
  for (Port& p : ports_) CloseDevice(p);
}

void TtyPortIo::CloseAllFromSignal() {
  for (Port& p : ports_) {
    const int fd = p.fd.exchange(-1);
    if (fd >= 0) {
      p.adapter.ClosingFromSignal(fd);
      GiveBackFromSignal(fd, p.found);
    }
  }
}

bool TtyPortIo::DeviceOpen(int com) const { return At(com).fd >= 0; }

bool TtyPortIo::ReceiverRunning(int com) const { return At(com).receiver.Running(); }

bool TtyPortIo::Vanished(int com) const { return At(com).receiver.Vanished(); }

uint64_t TtyPortIo::BytesReceived(int com) const { return At(com).receiver.Received(); }

std::optional<termios> TtyPortIo::LineSettings(int com) const { return At(com).line; }

PortFailure TtyPortIo::LastFailure(int com) const {
  const std::lock_guard<std::mutex> held(failuresMutex_);
  return At(com).failure;
}

std::string TtyPortIo::FailureLines() const {
  const std::lock_guard<std::mutex> held(failuresMutex_);
  std::string lines;
  for (const Port& p : ports_) {
    if (!p.failure.Failed()) continue;
    lines += PortFailureLine(p.com, p.failedPath, p.failure) + "\n";
  }
  return lines;
}

TtyPortIo& HostTtyPortIo() {
  static TtyPortIo* const instance = [] {
    auto* created = new TtyPortIo;
    hostInstance = created;
    return created;
  }();
  return *instance;
}

void CloseTtyPortIo() {
  if (TtyPortIo* instance = hostInstance.load()) instance->CloseAll();
}

std::string PortFailureLines() {
  TtyPortIo* instance = hostInstance.load();
  return instance != nullptr ? instance->FailureLines() : std::string();
}

void CloseTtyPortIoFromSignal() {
  if (TtyPortIo* instance = hostInstance.load()) instance->CloseAllFromSignal();
}

}  // namespace host
