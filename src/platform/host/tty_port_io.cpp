#include "platform/host/tty_port_io.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/core/screen_presenter.h"
#include "platform/core/uart_registers.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_wait.h"

namespace host {

namespace {

constexpr uint8_t kMsrNoModemLines = kMsrCts | kMsrDsr | kMsrDcd;  // a pseudo-terminal
constexpr uint64_t kNsPerMs = 1'000'000;

// The line parameter byte of the serial BIOS.
constexpr speed_t kSpeeds[8] = {B110, B150, B300, B600, B1200, B2400, B4800, B9600};
constexpr tcflag_t kDataBits[4] = {CS5, CS6, CS7, CS8};
constexpr uint8_t kParityOdd = 0x08;   // bits 4-3 = 01
constexpr uint8_t kParityEven = 0x18;  // bits 4-3 = 11
constexpr uint8_t kTwoStopBits = 0x04;

// Set on the receive thread while it runs the handler: the handler's own Enable/Disable are
// those of an interrupt routine, inside the interrupt flag the thread already holds.
thread_local bool inHandler = false;

std::atomic<TtyPortIo*> hostInstance{nullptr};

bool NoModemLinesError(int error) { return error == ENOTTY || error == EINVAL; }

std::optional<dev_t> ParseDeviceNumber(const std::string& text) {
  unsigned major = 0;
  unsigned minor = 0;
  char colon = 0;
  std::istringstream in(text);
  if (!(in >> major >> colon >> minor) || colon != ':') return std::nullopt;
  return makedev(major, minor);
}

std::optional<dev_t> SysfsTtyDevice(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::ifstream in("/sys/class/tty/" + name + "/dev");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  return ParseDeviceNumber(text);
}

std::vector<std::string> Words(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// The multiplexer that makes a new pseudo-terminal on every open (/dev/ptmx, /dev/pts/ptmx).
bool IsPtyMultiplexer(dev_t device) { return device == makedev(5, 2); }

// The controlling terminal's device number from /proc/self/stat (field 7, tty_nr), if any.
std::optional<dev_t> ControllingTerminal() {
  std::ifstream in("/proc/self/stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const size_t end = text.rfind(')');  // the command name may hold blanks and parentheses
  if (end == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(end + 1));
  std::string state;
  long parent = 0;
  long group = 0;
  long session = 0;
  long ttyNumber = 0;
  if (!(fields >> state >> parent >> group >> session >> ttyNumber) || ttyNumber == 0)
    return std::nullopt;
  const auto number = static_cast<unsigned long>(ttyNumber);
  return makedev((number >> 8) & 0xFFF, (number & 0xFF) | ((number >> 12) & 0xFFF00));
}

// Opens a tty for exclusive use, or returns -1. The path is looked at before it is opened, so
// that nothing but a character device that is not the console, not the console's own terminal
// and not the pseudo-terminal multiplexer is ever opened.
int OpenExclusive(const std::string& path) {
  struct stat named {};
  if (path.empty() || stat(path.c_str(), &named) != 0 || !S_ISCHR(named.st_mode)) return -1;
  if (TtyPortIo::IsSystemConsole(named.st_rdev) || TtyPortIo::IsOwnTerminal(named.st_rdev) ||
      IsPtyMultiplexer(named.st_rdev))
    return -1;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || opened.st_rdev != named.st_rdev || !isatty(fd) ||
      tcgetsid(fd) >= 0 ||  // it is the controlling terminal after all
      flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SetLowLatency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;  // ENOTTY, EINVAL: not offered
  serial.flags |= ASYNC_LOW_LATENCY;
  ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace

TtyPortIo::TtyPortIo()
    : picMask_(kInitialPicMask), arrivalFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  ports_[0].base = kCom1Base;
  ports_[0].irq = kCom1Irq;
  ports_[0].com = 1;
  ports_[1].base = kCom2Base;
  ports_[1].irq = kCom2Irq;
  ports_[1].com = 2;
}

TtyPortIo::~TtyPortIo() {
  CloseAll();
  if (arrivalFd_ >= 0) close(arrivalFd_);
}

std::string TtyPortIo::DevicePath(int com) {
  const char* named = std::getenv(com == 2 ? "QUILLMAR_COM2" : "QUILLMAR_COM1");
  if (named) return named;
  return com == 2 ? "/dev/ttyS1" : "/dev/ttyS0";
}

bool TtyPortIo::IsSystemConsole(dev_t device) {
  if (device == makedev(5, 1) || device == makedev(5, 0)) return true;  // /dev/console, /dev/tty
  std::ifstream consoles("/proc/consoles");
  std::string line;
  while (std::getline(consoles, line)) {
    const size_t last = line.find_last_of(' ');
    const auto number = ParseDeviceNumber(line.substr(last == std::string::npos ? 0 : last + 1));
    if (number && *number == device) return true;
  }
  for (const std::string& name : Words("/sys/class/tty/console/active")) {
    const auto number = SysfsTtyDevice(name);
    if (number && *number == device) return true;
    if (name == "tty0") {  // the console follows the foreground virtual terminal
      for (const std::string& vt : Words("/sys/class/tty/tty0/active")) {
        const auto vtNumber = SysfsTtyDevice(vt);
        if (vtNumber && *vtNumber == device) return true;
      }
    }
  }
  return false;
}

bool TtyPortIo::IsOwnTerminal(dev_t device) {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device) return true;
  }
  const auto controlling = ControllingTerminal();
  return controlling && *controlling == device;
}

TtyPortIo::Port* TtyPortIo::Decode(uint16_t port, uint16_t& offset) {
  for (Port& p : ports_) {
    if (port >= p.base && port < p.base + 8) {
      offset = static_cast<uint16_t>(port - p.base);
      return &p;
    }
  }
  return nullptr;
}

uint8_t TtyPortIo::In(uint16_t port) {
  if (port == kPicMaskPort) return picMask_;
  if (port == kPicCommandPort) return 0;
  uint16_t offset = 0;
  Port* p = Decode(port, offset);
  return p ? ReadRegister(*p, offset) : 0xFF;
}

void TtyPortIo::Out(uint16_t port, uint8_t value) {
  if (port == kPicMaskPort) {
    picMask_ = value;
    return;
  }
  if (port == kPicCommandPort) return;
  uint16_t offset = 0;
  if (Port* p = Decode(port, offset)) WriteRegister(*p, offset, value);
}

uint8_t TtyPortIo::ReadRegister(Port& p, uint16_t offset) {
  const bool dlab = p.lcr & kLcrDlab;
  switch (offset) {
    case kUartRbr:
      return dlab ? 0x0C : p.rbr.load();
    case kUartIer:
      return dlab ? 0 : p.ier.load();
    case kUartIir:
      return Present(p) ? kIirPresent : kIirAbsent;
    case kUartLcr:
      return p.lcr;
    case kUartMcr:
      return p.mcr;
    case kUartLsr:
      return LineStatus(p);
    case kUartMsr:
      return ModemStatus(p);
    case kUartScratch:
      return p.scratch;
    default:
      return 0xFF;
  }
}

void TtyPortIo::WriteRegister(Port& p, uint16_t offset, uint8_t value) {
  const bool dlab = p.lcr & kLcrDlab;
  switch (offset) {
    case kUartRbr:
      if (!dlab) Transmit(p, value);
      return;
    case kUartIer:
      if (!dlab) WriteIer(p, static_cast<uint8_t>(value & 0x0F));
      return;
    case kUartLcr:
      p.lcr = value;
      return;
    case kUartMcr:
      p.mcr = static_cast<uint8_t>(value & 0x1F);
      SetModemLines(p, value);
      return;
    case kUartScratch:
      p.scratch = value;
      return;
    default:
      return;
  }
}

bool TtyPortIo::Present(Port& p) {
  if (inHandler) return p.fd >= 0;
  if (p.fd >= 0) {
    if (!p.vanished) return true;
    CloseDevice(p);  // gone since: try afresh
  }
  const int fd = OpenExclusive(DevicePath(p.com));
  if (fd < 0) return false;
  p.received = 0;
  p.vanished = false;
  p.noModemLines = false;
  p.linesOnDevice = kMcrDtr | kMcrRts;  // a tty raises both when it is opened
  p.line.reset();
  p.restoreModes = tcgetattr(fd, &p.modesAtOpen) == 0;
  p.fd = fd;
  return true;
}

uint8_t TtyPortIo::ModemStatus(Port& p) {
  const int fd = p.fd;
  if (fd < 0 || p.vanished) return 0;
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
  const int fd = p.fd;
  if (fd < 0 || p.vanished) return 0;
  pollfd out{fd, POLLOUT, 0};
  if (poll(&out, 1, 0) != 1 || (out.revents & (POLLHUP | POLLERR | POLLNVAL))) return 0;
  return (out.revents & POLLOUT) ? (kLsrThrEmpty | kLsrTxEmpty) : 0;
}

void TtyPortIo::Transmit(Port& p, uint8_t value) {
  const int fd = p.fd;
  if (fd < 0 || p.vanished) return;
  // One byte; if the device cannot take it now (EAGAIN) or has gone (EIO) it is dropped, as
  // a byte whose handshake wait ran out.
  [[maybe_unused]] const ssize_t written = write(fd, &value, 1);
}

void TtyPortIo::SetModemLines(Port& p, uint8_t mcr) {
  const int fd = p.fd;
  if (inHandler || fd < 0 || p.vanished || p.noModemLines) return;
  const uint8_t wanted = mcr & (kMcrDtr | kMcrRts);
  const uint8_t raise = static_cast<uint8_t>(wanted & ~p.linesOnDevice);
  const uint8_t drop = static_cast<uint8_t>(p.linesOnDevice & ~wanted);
  p.linesOnDevice = wanted;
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
    if (p.fd >= 0 && !p.vanished && !p.receiver.joinable()) StartReceiver(p);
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
  p.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (p.wakeFd < 0) return;
  p.stop = false;
  p.running = true;
  const SignalsBlockedForNewThreads blocked;
  p.receiver = std::thread(&TtyPortIo::ReceiveLoop, this, std::ref(p), p.fd.load(), p.wakeFd);
  pthread_setname_np(p.receiver.native_handle(), p.com == 2 ? "com2-receive" : "com1-receive");
}

void TtyPortIo::StopReceiver(Port& p) {
  if (!p.receiver.joinable()) return;
  p.stop = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t woken = write(p.wakeFd, &one, sizeof one);
  p.receiver.join();
  close(p.wakeFd);
  p.wakeFd = -1;
}

void TtyPortIo::CloseDevice(Port& p) {
  StopReceiver(p);
  const int fd = p.fd.exchange(-1);
  if (fd >= 0) {
    if (p.restoreModes.exchange(false)) tcsetattr(fd, TCSANOW, &p.modesAtOpen);
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
    close(fd);
  }
  p.vanished = false;
  p.closePending = false;
}

void TtyPortIo::FinishPendingCloses() {
  for (Port& p : ports_) {
    if (p.closePending && !(p.ier & kIerRxData)) CloseDevice(p);
    p.closePending = false;
  }
}

void TtyPortIo::ReceiveLoop(Port& p, int fd, int wakeFd) {
  uint8_t buffer[512];
  bool gone = false;
  while (!p.stop) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      gone = true;
      break;
    }
    if (waits[1].revents) break;
    const short events = waits[0].revents;
    if (events & POLLIN) {
      const ssize_t count = read(fd, buffer, sizeof buffer);
      if (count > 0) {
        Raise(p, buffer, static_cast<size_t>(count));
        p.received += static_cast<uint64_t>(count);
        arrivals_.fetch_add(1);
        if (foregroundWaiting_.load()) {
          const uint64_t one = 1;
          [[maybe_unused]] const ssize_t noted = write(arrivalFd_, &one, sizeof one);
        }
        continue;
      }
      const bool retry = count < 0 && (errno == EAGAIN || errno == EINTR);
      if (retry && !(events & (POLLHUP | POLLERR))) continue;
      gone = true;  // end of file or an I/O error: the device has gone
      break;
    }
    if (events & (POLLHUP | POLLERR | POLLNVAL)) {
      gone = true;
      break;
    }
  }
  if (gone) p.vanished = true;
  p.running = false;
}

bool TtyPortIo::Gate(const Port& p) const {
  return (p.ier & kIerRxData) && (p.mcr & kMcrOut2) && !((picMask_ >> p.irq) & 1);
}

void TtyPortIo::Raise(Port& p, const uint8_t* bytes, size_t count) {
  // One interrupt per byte, as the UART raises them; the bytes of one read are delivered in
  // runs under one hold of the interrupt flag, so that a flood does not hand the flag back and
  // forth with the foreground once per byte. A run is short enough that the foreground never
  // waits long for the flag.
  constexpr size_t kRun = 64;
  for (size_t start = 0; start < count; start += kRun) {
    std::lock_guard<std::mutex> flag(interruptFlag_);
    for (size_t i = start; i < count && i < start + kRun; ++i) {
      if (p.stop) return;
      p.rbr = bytes[i];
      if (!Gate(p)) continue;  // the UART is not set to interrupt: the byte stays in RBR
      const platform::InterruptHandler handler = vectors_[8 + p.irq].load();
      if (!handler) continue;
      inHandler = true;
      handler();
      inHandler = false;
    }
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
  FinishPendingCloses();
}

platform::InterruptHandler TtyPortIo::GetVector(uint8_t number) { return vectors_[number]; }

void TtyPortIo::SetVector(uint8_t number, platform::InterruptHandler handler) {
  vectors_[number] = handler;
}

void TtyPortIo::SerialLineInit(uint8_t portIndex, uint8_t parameters) {
  Port& p = ports_[portIndex == 1 ? 1 : 0];
  if (!Present(p)) return;
  const int fd = p.fd;
  termios line{};
  if (tcgetattr(fd, &line) != 0) return;
  cfmakeraw(&line);
  line.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CSTOPB);
  line.c_cflag |= CLOCAL | CREAD | kDataBits[parameters & 0x03];
  line.c_iflag &= ~(IXON | IXOFF | IXANY);
  const uint8_t parity = parameters & kParityEven;
  if (parity == kParityOdd) line.c_cflag |= PARENB | PARODD;
  if (parity == kParityEven) line.c_cflag |= PARENB;
  if (parameters & kTwoStopBits) line.c_cflag |= CSTOPB;
  cfsetispeed(&line, kSpeeds[parameters >> 5]);
  cfsetospeed(&line, kSpeeds[parameters >> 5]);
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  // A pseudo-terminal keeps CS8 without parity and may answer EINVAL: what took is read back.
  tcsetattr(fd, TCSANOW, &line);
  termios took{};
  if (tcgetattr(fd, &took) == 0) p.line = took;
  SetLowLatency(fd);
  tcflush(fd, TCIFLUSH);  // what came before the port was set up is not received
}

void TtyPortIo::Pause1ms(uint32_t pauseOfWait) {
  const uint64_t now = MonotonicNs();
  if (pauseOfWait <= 1 || now < waitStartNs_) waitStartNs_ = now;
  const uint64_t deadline = waitStartNs_ + uint64_t{pauseOfWait > 1 ? pauseOfWait : 1} * kNsPerMs;
  ActOnSignals();
  platform::PresentScreenWhenDue();
  // Either this thread sees the count a receive thread raised, or that thread sees this one
  // waiting and writes the eventfd.
  foregroundWaiting_.store(true);
  if (arrivals_.load() == seenArrivals_ && WaitUntilNs(deadline, arrivalFd_)) {
    uint64_t notes = 0;
    [[maybe_unused]] const ssize_t taken = read(arrivalFd_, &notes, sizeof notes);
  }
  foregroundWaiting_.store(false);
  seenArrivals_ = arrivals_.load();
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
      if (p.restoreModes.exchange(false)) tcsetattr(fd, TCSANOW, &p.modesAtOpen);
      ioctl(fd, TIOCNXCL);
      close(fd);  // the lock goes with it
    }
  }
}

bool TtyPortIo::DeviceOpen(int com) const { return At(com).fd >= 0; }

bool TtyPortIo::ReceiverRunning(int com) const { return At(com).running; }

bool TtyPortIo::Vanished(int com) const { return At(com).vanished; }

uint64_t TtyPortIo::BytesReceived(int com) const { return At(com).received; }

std::optional<termios> TtyPortIo::LineSettings(int com) const { return At(com).line; }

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

void CloseTtyPortIoFromSignal() {
  if (TtyPortIo* instance = hostInstance.load()) instance->CloseAllFromSignal();
}

}  // namespace host
