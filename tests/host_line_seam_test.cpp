// The line seam under the 8250 emulation carries a line that is no tty: a socket pair whose far
// end is a source of the same loop the console waits in. Its opening completes in the loop (at
// the far end's hello), its settings are acknowledged late by the far end (with what it took),
// its modem lines are unknown, and its failures have a cause. Data bytes 0xFF and the far end's
// messages share the stream: a message is 0xFF and a letter, a data byte 0xFF is sent twice.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/line_format.h"
#include "platform/core/port_io.h"
#include "platform/core/uart_registers.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/serial/line.h"
#include "platform/host/serial/line_tap.h"
#include "platform/host/serial/uart_emulation.h"
#include "serial/uart.h"
#include "support/received_bytes.h"

namespace {

using host::LineState;
using host::PortFailure;

constexpr uint8_t kMessage = 0xFF;
constexpr char kHello = 'H';     // far end: the line is made
constexpr char kSettings = 'S';  // line: baud (4 bytes), data bits, parity, stop bits
constexpr char kTook = 'T';      // far end: the settings it took, as kSettings
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kBoundNs = 1000 * kNsPerMs;  // for the hello and for the acknowledgement

std::string SettingsMessage(char letter, const capture::LineSettings& s) {
  std::string m{static_cast<char>(kMessage), letter};
  for (int shift : {24, 16, 8, 0}) m.push_back(static_cast<char>((s.baud >> shift) & 0xFF));
  m += {static_cast<char>(s.dataBits), s.parity, static_cast<char>(s.stopBits)};
  return m;
}

capture::LineSettings ParseSettings(const std::string& bytes) {
  capture::LineSettings s;
  s.baud = 0;
  for (int i = 0; i < 4; ++i) s.baud = (s.baud << 8) | static_cast<uint8_t>(bytes[i]);
  s.dataBits = static_cast<uint8_t>(bytes[4]);
  s.parity = bytes[5];
  s.stopBits = static_cast<uint8_t>(bytes[6]);
  return s;
}

// The line: one end of the pair. Everything it does happens in Service and Read.
class SocketPairLine : public host::Line {
 public:
  // What the line was told of its modem lines and its closing goes to `log`.
  SocketPairLine(int fd, std::vector<std::string>& log) : fd_(fd), log_(log) {}
  ~SocketPairLine() override { Close(); }

  LineState State() const override { return state_; }
  const PortFailure& Failure() const override { return failure_; }
  std::string Resolved() const override { return "socket pair"; }

  int Descriptor() const override { return fd_; }
  // What comes in is read in Service always: the far end's messages share the data's stream.
  short Events() const override {
    if (fd_ < 0) return 0;
    return static_cast<short>((data_.size() < kHeld ? POLLIN : 0) | (out_.empty() ? 0 : POLLOUT));
  }
  uint64_t DeadlineNs() const override {
    if (state_ == LineState::kOpening || pending_) return boundNs_;
    return host::kNoDeadlineNs;
  }
  void Flush() override {
    if (fd_ < 0 || out_.empty()) return;
    const ssize_t n = write(fd_, out_.data(), out_.size());
    if (n > 0) out_.erase(0, static_cast<size_t>(n));
  }
  void Service(short /*asked*/, short revents, uint64_t nowNs) override {
    if (boundNs_ == 0) boundNs_ = nowNs + kBoundNs;
    if (revents & (POLLIN | POLLHUP)) Take();
    if (state_ == LineState::kOpening && nowNs >= boundNs_) {
      Fail(ETIMEDOUT, "no hello from the far end");
      state_ = LineState::kClosed;
    }
    if (pending_ && nowNs >= boundNs_) pending_ = false;  // settled, not acknowledged
  }
  bool HoldsData() const override { return !data_.empty(); }

  size_t Read(uint8_t* bytes, size_t room) override {
    const size_t n = std::min(room, data_.size());
    data_.copy(reinterpret_cast<char*>(bytes), n);
    data_.erase(0, n);
    return n;
  }
  bool WriteReady() const override { return state_ == LineState::kOpen; }
  bool Drained() const override { return out_.empty(); }
  size_t Write(const uint8_t* bytes, size_t count) override {
    if (state_ != LineState::kOpen) return 0;
    for (size_t i = 0; i < count; ++i) {
      out_.push_back(static_cast<char>(bytes[i]));
      if (bytes[i] == kMessage) out_.push_back(static_cast<char>(kMessage));
    }
    return count;
  }

  void Apply(const capture::LineSettings& asked) override {
    out_ += SettingsMessage(kSettings, asked);
    Flush();
    pending_ = true;
    applied_.reset();
    boundNs_ = host::MonotonicNs() + kBoundNs;
  }
  bool SettingsPending() const override { return pending_; }
  std::optional<capture::LineSettings> Applied() const override { return applied_; }

  void SetModemLines(bool dtr, bool rts) override {
    log_.push_back(std::string(dtr ? "DTR" : "dtr") + (rts ? " RTS" : " rts"));
  }
  std::optional<host::ModemLines> ModemStatus() override { return std::nullopt; }

  void UseDirection(bool) override {}
  host::LineDirection Direction() const override { return {}; }
  int LatencyMs() const override { return -1; }

  void Close() override {
    if (fd_ >= 0) log_.push_back("close");
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (state_ != LineState::kGone) state_ = LineState::kClosed;
  }
  void CloseFromSignal() override { Close(); }

 private:
  static constexpr size_t kHeld = 4096;

  void Fail(int kind, std::string cause) { failure_ = PortFailure{kind, std::move(cause), {}}; }
  // Reads what came and takes the far end's messages out of it.
  void Take() {
    char buffer[512];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) return;
      close(fd_);
      fd_ = -1;
      state_ = LineState::kGone;
      Fail(EPIPE, "the far end closed");
      return;
    }
    in_.append(buffer, static_cast<size_t>(n));
    while (!in_.empty()) {
      if (static_cast<uint8_t>(in_[0]) != kMessage) {
        data_ += in_[0];
        in_.erase(0, 1);
        continue;
      }
      if (in_.size() < 2) return;
      if (static_cast<uint8_t>(in_[1]) == kMessage) {
        data_ += in_[0];
        in_.erase(0, 2);
      } else if (in_[1] == kHello) {
        if (state_ == LineState::kOpening) state_ = LineState::kOpen;
        in_.erase(0, 2);
      } else if (in_[1] == kTook) {
        if (in_.size() < 9) return;
        applied_ = ParseSettings(in_.substr(2, 7));
        pending_ = false;
        in_.erase(0, 9);
      } else {
        in_.erase(0, 2);
      }
    }
  }

  int fd_;
  std::vector<std::string>& log_;
  LineState state_ = LineState::kOpening;
  PortFailure failure_;
  uint64_t boundNs_ = 0;
  bool pending_ = false;
  std::optional<capture::LineSettings> applied_;
  std::string in_;    // read, not yet parsed
  std::string data_;  // data bytes for Read
  std::string out_;   // to send
};

// The far end, served by the loop the console waits in: it says hello after `helloMs`, and
// answers a settings request after `ackMs` with 8 data bits and no parity, as a pseudo-terminal
// would take them (never, for a value < 0).
class FarEnd : public host::LoopSource {
 public:
  FarEnd(int fd, int helloMs, int ackMs) : fd_(fd), ackMs_(ackMs) {
    if (helloMs >= 0) helloNs_ = host::MonotonicNs() + uint64_t(helloMs) * kNsPerMs;
    host::AddLoopSource(this);
  }
  ~FarEnd() override {
    host::RemoveLoopSource(this);
    Close();
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Send(const std::string& bytes) {
    [[maybe_unused]] ssize_t n = write(fd_, bytes.data(), bytes.size());
  }
  const std::string& Data() const { return data_; }
  const std::vector<capture::LineSettings>& Asked() const { return asked_; }

  int Descriptors(pollfd (&fds)[kMaxDescriptors]) override {
    if (fd_ < 0) return 0;
    fds[0] = {fd_, POLLIN, 0};
    return 1;
  }
  uint64_t DeadlineNs() override { return std::min(helloNs_, ackNs_); }
  bool Serve(const pollfd* fds, int count) override {
    if (count > 0 && (fds[0].revents & POLLIN)) Take();
    const uint64_t now = host::MonotonicNs();
    if (now >= helloNs_) {
      Send({static_cast<char>(kMessage), kHello});
      helloNs_ = host::kNoDeadlineNs;
    }
    if (now >= ackNs_) {
      capture::LineSettings took = asked_.back();
      took.dataBits = 8;
      took.parity = 'N';
      Send(SettingsMessage(kTook, took));
      ackNs_ = host::kNoDeadlineNs;
    }
    return false;
  }

 private:
  void Take() {
    char buffer[512];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) in_.append(buffer, static_cast<size_t>(n));
    while (in_.size() >= 2) {
      if (static_cast<uint8_t>(in_[0]) != kMessage) {
        data_ += in_[0];
        in_.erase(0, 1);
      } else if (static_cast<uint8_t>(in_[1]) == kMessage) {
        data_ += in_[0];
        in_.erase(0, 2);
      } else if (in_[1] == kSettings && in_.size() >= 9) {
        asked_.push_back(ParseSettings(in_.substr(2, 7)));
        if (ackMs_ >= 0) ackNs_ = host::MonotonicNs() + uint64_t(ackMs_) * kNsPerMs;
        in_.erase(0, 9);
      } else {
        break;
      }
    }
    if (in_.size() == 1 && static_cast<uint8_t>(in_[0]) != kMessage) {
      data_ += in_;
      in_.clear();
    }
  }

  int fd_;
  int ackMs_;
  uint64_t helloNs_ = host::kNoDeadlineNs;
  uint64_t ackNs_ = host::kNoDeadlineNs;
  std::string in_;
  std::string data_;
  std::vector<capture::LineSettings> asked_;
};

// A line whose writes take 5 ms, as when the console is kept from running just after the
// device took the byte: when each write began goes to `entered`.
class SlowWritingLine : public SocketPairLine {
 public:
  SlowWritingLine(int fd, std::vector<std::string>& log, std::vector<uint64_t>& entered)
      : SocketPairLine(fd, log), entered_(entered) {}
  size_t Write(const uint8_t* bytes, size_t count) override {
    entered_.push_back(host::MonotonicNs());
    const size_t written = SocketPairLine::Write(bytes, count);
    const timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
    return written;
  }

 private:
  std::vector<uint64_t>& entered_;
};

// What the tap hears of the openings, in the capture's words.
class OpeningTap : public host::LineTap {
 public:
  OpeningTap() { host::BindLineTap(this); }
  ~OpeningTap() override { host::BindLineTap(nullptr); }
  void PortOpened(const capture::PortOpening& port) override {
    std::string text;
    capture::AppendLineSettings(text, port.asked);
    text += " / ";
    capture::AppendLineSettings(text, port.applied);
    openings.push_back(text + " " + std::string(port.device));
  }
  void PortClosed() override {}
  void Transmitted(std::string_view, uint64_t handedOverNs) override {
    handedOver.push_back(handedOverNs);
  }
  void Received(std::string_view bytes) override { received += bytes; }
  std::vector<std::string> openings;
  std::string received;
  std::vector<uint64_t> handedOver;
};

class LineSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    lineFd_ = pair[0];
    farFd_ = pair[1];
    setenv("QUILLMAR_COM1", "socket-pair", 1);
    io_ = std::make_unique<host::UartEmulation>();
    io_->UseLineMaker([this](int com, const std::string& name) -> std::unique_ptr<host::Line> {
      made_.push_back(std::to_string(com) + " " + name);
      const int fd = lineFd_;
      lineFd_ = -1;  // made once
      if (slowWrites_) return std::make_unique<SlowWritingLine>(fd, lineLog_, writesBegun_);
      return std::make_unique<SocketPairLine>(fd, lineLog_);
    });
    platform::BindPortIo(io_.get());
    UartPort.rxHead = 0;
    UartPort.rxTail = 0;
  }
  void TearDown() override {
    ClosePort();
    RestoreComVectors();
    io_->CloseAll();
    platform::BindPortIo(nullptr);
    io_.reset();
    if (lineFd_ >= 0) close(lineFd_);
    unsetenv("QUILLMAR_COM1");
  }
  bool Open() {
    SaveComVectors();
    ResetRxRing();
    return OpenPort(1, 9600, 'E', 7, 2);
  }

  int lineFd_ = -1;
  int farFd_ = -1;
  std::vector<std::string> made_;
  std::vector<std::string> lineLog_;
  bool slowWrites_ = false;
  std::vector<uint64_t> writesBegun_;
  std::unique_ptr<host::UartEmulation> io_;
};

// The opening waits in the loop for the hello, the set-up for the late acknowledgement, and the
// capture's opening line has the settings the far end took. Bytes pass both ways, 0xFF with them.
TEST_F(LineSeamTest, ALineMadeAndSettledInTheLoopCarriesTheBytes) {
  FarEnd far(farFd_, 20, 30);
  OpeningTap tap;
  ASSERT_TRUE(Open());
  EXPECT_EQ(made_, std::vector<std::string>{"1 socket-pair"});
  ASSERT_EQ(far.Asked().size(), 1u);
  EXPECT_EQ(far.Asked()[0], (capture::LineSettings{9600, 7, 'E', 2}));
  EXPECT_EQ(tap.openings, std::vector<std::string>{"9600 7E2 / 9600 8N2 socket pair"});
  EXPECT_EQ(io_->In(kCom1Base + kUartMsr), kMsrCts | kMsrDsr | kMsrDcd)
      << "modem lines not known: CTS reads high";

  SendText("\x81\x02?\x03\xFF");
  const auto end = pty_test::Clock::now() + pty_test::kBound;
  while (far.Data().size() < 5 && pty_test::Clock::now() < end)
    host::WaitUntilNs(host::MonotonicNs() + kNsPerMs);
  EXPECT_EQ(far.Data(), "\x81\x02?\x03\xFF");
  far.Send("ok\xFF\xFF!");
  EXPECT_EQ(pty_test::ReceiveBytes(4), "ok\xFF!");
  EXPECT_EQ(tap.received, "ok\xFF!");

  // The driver's close drops DTR, RTS and OUT2 after IER: the line hears it before it is given
  // back.
  lineLog_.clear();
  ClosePort();
  EXPECT_EQ(lineLog_, (std::vector<std::string>{"dtr rts", "close"}));
}

// The tap hears each byte written with the time from before its write: a write that returns
// late leaves the byte's time where it was handed over.
TEST_F(LineSeamTest, AByteWrittenIsTimedFromBeforeItsWrite) {
  slowWrites_ = true;
  FarEnd far(farFd_, 0, 0);
  OpeningTap tap;
  ASSERT_TRUE(Open());
  SendText("\x81\x02?\x03");
  ASSERT_EQ(writesBegun_.size(), 4u);
  ASSERT_EQ(tap.handedOver.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_LE(tap.handedOver[i], writesBegun_[i]) << "byte " << i;
    if (i > 0) {
      EXPECT_GE(tap.handedOver[i], writesBegun_[i - 1]) << "byte " << i;
    }
  }
}

// A far end that never says hello: the opening ends at the line's own bound, the port reads as
// absent, and the cause is kept.
TEST_F(LineSeamTest, ALineThatIsNeverMadeFailsWithItsCause) {
  FarEnd far(farFd_, -1, 30);
  EXPECT_FALSE(Open());
  EXPECT_FALSE(io_->DeviceOpen(1));
  EXPECT_EQ(io_->LastFailure(1).kind, ETIMEDOUT);
  EXPECT_EQ(io_->LastFailure(1).Text(), "no hello from the far end");
  RestoreComVectors();
}

// A far end that never acknowledges: the set-up ends at the line's bound, and the settings
// taken are those asked for, as nothing else is known.
TEST_F(LineSeamTest, SettingsNeverAcknowledgedAreTakenAsAsked) {
  FarEnd far(farFd_, 0, -1);
  OpeningTap tap;
  const uint64_t start = host::MonotonicNs();
  ASSERT_TRUE(Open());
  EXPECT_GE(host::MonotonicNs() - start, kBoundNs) << "waited for the acknowledgement";
  EXPECT_FALSE(io_->LineOf(1)->Applied().has_value());
  EXPECT_EQ(tap.openings, std::vector<std::string>{"9600 7E2 / 9600 7E2 socket pair"});
}

// The far end leaves: the line is gone, sending is dropped, CTS reads low.
TEST_F(LineSeamTest, AFarEndThatLeavesMakesTheLineGone) {
  FarEnd far(farFd_, 0, 0);
  ASSERT_TRUE(Open());
  far.Close();
  ASSERT_TRUE(pty_test::WaitFor([&] { return io_->Vanished(1); }));
  EXPECT_EQ(io_->In(kCom1Base + kUartMsr) & kMsrCts, 0);
  EXPECT_EQ(io_->In(kCom1Base + kUartLsr) & kLsrThrEmpty, 0);
  EXPECT_EQ(io_->LineOf(1)->Failure().kind, EPIPE);
}

}  // namespace
