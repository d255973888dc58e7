#include "platform/host/serial/tty_line.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/host/process/host_wait.h"
#include "platform/host/serial/tty_line_setup.h"
#include "platform/host/serial/usb_latency.h"

namespace host {

namespace {

bool NoModemLinesError(int error) { return error == ENOTTY || error == EINVAL; }

}  // namespace

TtyLine::TtyLine(std::string path, const TtyLineSetup& setup)
    : path_(std::move(path)), setup_(setup), reopenable_(!NamesPtySlaveDirectly(path_)) {
  if (Take()) state_ = LineState::kOpen;
}

TtyLine::~TtyLine() { Close(); }

bool TtyLine::Take() {
  PortFailure failure;
  // Once gone, the holder of a busy device is not looked for at each look.
  const int fd = OpenExclusive(path_, found_, failure, state_ != LineState::kGone);
  if (fd < 0) {
    if (state_ != LineState::kGone) failure_ = std::move(failure);
    return false;
  }
  fd_ = fd;
  failure_ = {};
  writable_ = true;  // a tty just opened takes bytes
  writeBlocked_ = false;
  hungUp_ = false;
  noModemLines_ = false;
  dtrOn_ = rtsOn_ = true;  // a tty raises both when it is opened
  latencyMs_ = ReadLatencyTimer(setup_.sysfsRoot, path_).value_or(-1);
  return true;
}

std::string TtyLine::Resolved() const {
  char resolved[PATH_MAX];
  return realpath(path_.c_str(), resolved) ? std::string(resolved) : path_;
}

uint64_t TtyLine::DeadlineNs() const {
  return state_ == LineState::kGone && reopenable_ ? nextLookNs_ : kNoDeadlineNs;
}

void TtyLine::Service(short asked, short revents, uint64_t nowNs) {
  nowNs_ = nowNs;
  if (state_ == LineState::kGone && reopenable_ && nowNs >= nextLookNs_) LookAgain();
  if (state_ != LineState::kOpen) return;
  if (asked & POLLOUT) writable_ = revents & POLLOUT;
  // A hang-up with bytes still to read is the end once they are read: the loop hears of it
  // only once.
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
    if (!(revents & POLLIN)) Gone(EIO);
    hungUp_ = true;
  }
}

short TtyLine::Look(short asked) {
  if (state_ != LineState::kOpen) return 0;
  short found = 0;
  if (asked & POLLIN) {
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0) return POLLHUP;  // hung up
    if (waiting > 0) found |= POLLIN;
  }
  if ((asked & POLLOUT) && !writeBlocked_) found |= POLLOUT;
  if ((asked & POLLOUT) && writeBlocked_) {
    pollfd out{fd_, POLLOUT, 0};
    if (poll(&out, 1, 0) > 0) found |= out.revents;
    if (found & POLLOUT) writeBlocked_ = false;
  }
  return found;
}

size_t TtyLine::Read(uint8_t* bytes, size_t room) {
  if (state_ != LineState::kOpen) return 0;
  for (;;) {
    const ssize_t count = read(fd_, bytes, room);
    if (count > 0 && hungUp_ && static_cast<size_t>(count) < room) Gone(EIO);
    if (count > 0) return static_cast<size_t>(count);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) {
      if (hungUp_) Gone(EIO);
      return 0;
    }
    Gone(count == 0 ? EIO : errno);  // end of file or an I/O error: the device has gone
    return 0;
  }
}

size_t TtyLine::Write(const uint8_t* bytes, size_t count) {
  if (state_ != LineState::kOpen) return 0;
  // What the device cannot take now (EAGAIN) or after it has gone (EIO) is dropped; the read
  // side sees a device that went.
  const ssize_t written = write(fd_, bytes, count);
  if (written < 0 && errno == EAGAIN) writeBlocked_ = true;
  return written > 0 ? static_cast<size_t>(written) : 0;
}

void TtyLine::Apply(const capture::LineSettings& asked) {
  asked_ = asked;
  SetUp();
}

void TtyLine::SetUp() {
  if (state_ != LineState::kOpen || !asked_) return;
  termios_ = SetUpLine(fd_, *asked_);
  applied_ = termios_ ? std::optional(SettingsOfTermios(*termios_)) : std::nullopt;
}

void TtyLine::SetModemLines(bool dtr, bool rts) {
  if (state_ != LineState::kOpen || noModemLines_) return;
  // While the kernel's RS485 mode is on, RTS is the kernel's: only DTR follows.
  if (rs485_.KernelDrivesRts()) rts = rtsOn_;
  int raise = 0;
  int drop = 0;
  if (dtr != dtrOn_) (dtr ? raise : drop) |= TIOCM_DTR;
  if (rts != rtsOn_) (rts ? raise : drop) |= TIOCM_RTS;
  dtrOn_ = dtr;
  rtsOn_ = rts;
  for (auto [request, lines] : {std::pair{TIOCMBIS, raise}, std::pair{TIOCMBIC, drop}}) {
    if (lines != 0 && ioctl(fd_, request, &lines) != 0 && NoModemLinesError(errno))
      noModemLines_ = true;
  }
}

std::optional<ModemLines> TtyLine::ModemStatus() {
  if (state_ != LineState::kOpen) return ModemLines{};
  if (noModemLines_) return std::nullopt;
  int lines = 0;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) {
    if (!NoModemLinesError(errno)) return ModemLines{};
    noModemLines_ = true;
    return std::nullopt;
  }
  return ModemLines{(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0, (lines & TIOCM_RI) != 0,
                    (lines & TIOCM_CD) != 0};
}

Rs485Calls& TtyLine::Calls() const {
  return setup_.rs485 != nullptr ? *setup_.rs485 : KernelRs485Calls();
}

void TtyLine::UseDirection(bool multidrop) {
  multidrop_ = multidrop;
  if (state_ != LineState::kOpen) return;
  if (multidrop) {
    SwitchRs485On(fd_, Calls(), rs485_);
  } else {
    rs485_.kind = Rs485Direction::Kind::kOff;  // never touched
    rs485_.restore = false;
  }
}

LineDirection TtyLine::Direction() const {
  LineDirection direction;
  direction.kind = std::string(rs485_.KindName());
  if (multidrop_) direction.detail = rs485_.Describe();
  direction.drivesRts = rs485_.KernelDrivesRts();
  return direction;
}

void TtyLine::Gone(int error) {
  // The device is gone with its modes and its RS485 mode: there is nothing to put back. It is
  // closed at once, so that the kernel may give the returning adapter the same name.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) close(fd);
  found_.saved = false;
  rs485_.restore = false;
  state_ = LineState::kGone;
  failure_ = SystemFailure(error);
  nextLookNs_ = nowNs_ + uint64_t{kReplugLookMs} * 1'000'000;
}

void TtyLine::LookAgain() {
  nextLookNs_ = nowNs_ + uint64_t{kReplugLookMs} * 1'000'000;
  if (!Take()) return;  // still gone, with the cause it went with
  state_ = LineState::kOpen;
  SetUp();
  if (multidrop_) UseDirection(true);
}

void TtyLine::Close() {
  const int fd = fd_.exchange(-1);
  if (fd >= 0) {
    PutRs485Back(fd, Calls(), rs485_);
    GiveBack(fd, found_);
  }
  rs485_.kind = Rs485Direction::Kind::kOff;
  state_ = LineState::kClosed;
}

void TtyLine::CloseFromSignal() {
  const int fd = fd_.exchange(-1);
  if (fd < 0) return;
  PutRs485Back(fd, Calls(), rs485_);
  GiveBackFromSignal(fd, found_);
}

LineMaker TtyLineMaker(const TtyLineSetup& setup) {
  return [setup](int /*com*/, const std::string& path) -> std::unique_ptr<Line> {
    return std::make_unique<TtyLine>(path, setup);
  };
}

}  // namespace host
