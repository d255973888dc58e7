// A COM port named by URL behind the 8250 emulation, against the tests' own device server on
// 127.0.0.1: the driver's opening waits in the loop for the connection and the settings'
// acknowledgements and ends at their bound whatever the server does; the capture's tap learns
// the address and what the server acknowledged; half a reply that came before a loss still
// reaches the ring; a frame written byte by byte leaves in one segment and a long text whole;
// a connection closed at once is reported as kicked; RTS is the server's with
// the 485/422 protocol on; and a key ends the waits for a slow server.
#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/fault_server.h"
#include "net/line_loop.h"
#include "platform/core/port_io.h"
#include "platform/core/uart_registers.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/process/net_ports.h"
#include "platform/host/serial/adapter_events.h"
#include "platform/host/serial/line_tap.h"
#include "platform/host/serial/net_port_line.h"
#include "platform/host/serial/uart_emulation.h"
#include "serial/uart.h"
#include "support/received_bytes.h"

namespace {

using qmtest::FaultMode;
using qmtest::FaultServer;

constexpr uint64_t kNsPerMs = 1'000'000;

class OpeningTap : public host::LineTap {
 public:
  OpeningTap() { host::BindLineTap(this); }
  ~OpeningTap() override { host::BindLineTap(nullptr); }
  void PortOpened(const capture::PortOpening& port) override {
    openings.push_back(std::string(port.device) + " " + std::string(port.note));
  }
  void PortClosed() override {}
  void Transmitted(std::string_view, uint64_t) override {}
  void Received(std::string_view) override {}
  std::vector<std::string> openings;
};

// What the adapter's events say, in order.
class Events : public host::AdapterEvents {
 public:
  Events() { host::ListenToAdapters(this); }
  ~Events() override { host::StopListeningToAdapters(this); }
  void Opened(int, const host::AdapterFacts& facts) override {
    said.push_back("opened " + facts.address + " " + facts.network + " rs485 " + facts.rs485);
    for (const std::string& warning : facts.lineWarnings) said.push_back("warning " + warning);
  }
  void EchoDecided(int, bool) override {}
  void EchoRemoved(int, std::string_view) override {}
  void Collision(int) override {}
  void DeviceGone(int) override { said.push_back("gone"); }
  void LineKicked(int) override { said.push_back("kicked"); }
  void DeviceBack(int, std::string_view, std::string_view device) override {
    said.push_back("back " + std::string(device));
  }
  std::vector<std::string> said;
};

class NetPortLineTest : public ::testing::Test {
 protected:
  void Serve(FaultMode mode) {
    server_ = std::make_unique<FaultServer>(mode);
    ASSERT_TRUE(server_->Listening());
    const host::NetProtocol protocol =
        mode == FaultMode::kRaw ? host::NetProtocol::kRawTcp : host::NetProtocol::kRfc2217;
    host::NameNetPort(1, qmtest::LoopbackEndpoint(server_->Port(), protocol));
    where_ = "127.0.0.1:" + std::to_string(server_->Port());
    io_ = std::make_unique<host::UartEmulation>();
    io_->UseLineMaker(host::NetOrOtherLineMaker(
        [](int, const std::string&) -> std::unique_ptr<host::Line> { return nullptr; }));
    platform::BindPortIo(io_.get());
    UartPort.rxHead = 0;
    UartPort.rxTail = 0;
  }
  void TearDown() override {
    if (io_) {
      ClosePort();
      RestoreComVectors();
      io_->CloseAll();
      platform::BindPortIo(nullptr);
    }
    io_.reset();
    host::ForgetNetPorts();
  }
  bool Open(bool multidrop = false) {
    io_->AnnounceLineUse({0, multidrop, 1000});
    SaveComVectors();
    ResetRxRing();
    return OpenPort(1, 9600, 'E', 7, 1);
  }
  const host::NetLine& Net() const {
    return static_cast<const host::NetPortLine*>(io_->LineOf(1))->Net();
  }

  std::unique_ptr<FaultServer> server_;
  std::unique_ptr<host::UartEmulation> io_;
  std::string where_;
};

// Whatever the server does with the negotiation and the settings, the driver's opening ends at
// the bound of the answers (1 s) and the port is open: the loop sees that bound pass even when
// the server has stopped sending, or sends without end.
TEST_F(NetPortLineTest, TheOpeningEndsAtTheBoundWhateverTheServerAnswers) {
  struct Case {
    FaultMode mode;
    const char* note;
  };
  for (const Case& c :
       {Case{FaultMode::kGood, "(acknowledged 9600 7E1)"},
        Case{FaultMode::kSilent, "(settings not confirmed)"},
        Case{FaultMode::kLongBaudAnswer, "(acknowledged ? 7E1)"},
        Case{FaultMode::kEndlessSubneg, "(settings not confirmed)"},
        Case{FaultMode::kNeverRead, "(settings not confirmed)"}, Case{FaultMode::kRaw, ""}}) {
    SCOPED_TRACE(c.note);
    TearDown();
    Serve(c.mode);
    OpeningTap tap;
    const uint64_t start = host::MonotonicNs();
    ASSERT_TRUE(Open());
    EXPECT_LT(host::MonotonicNs() - start, 1500 * kNsPerMs);
    EXPECT_EQ(tap.openings, std::vector<std::string>{where_ + " " + c.note});
  }
}

// A key that is decided `afterMs` from now, as the key source tells the loop's waits.
class KeyLater : public host::TerminalWatch {
 public:
  explicit KeyLater(int afterMs) : atNs_(host::MonotonicNs() + uint64_t(afterMs) * kNsPerMs) {
    host::WatchTerminalDuringWaits(this);
  }
  ~KeyLater() override { host::WatchTerminalDuringWaits(nullptr); }
  int TerminalFd() const override { return -1; }
  void TerminalReadable() override {}
  void TerminalPolled() override {}
  bool KeyDecided() override { return host::MonotonicNs() >= atNs_; }
  uint64_t KeyDecidedAtNs() override { return atNs_; }

 private:
  uint64_t atNs_;
};

// The operator does not wait for a slow server: a key gives up an opening whose negotiation is
// not answered (the port reads absent, with the cause), and ends the wait for acknowledgements
// that do not come (the port opens, its settings not confirmed).
TEST_F(NetPortLineTest, AKeyEndsTheWaitsForASlowServer) {
  Serve(FaultMode::kSilent);
  {
    KeyLater key(100);
    const uint64_t start = host::MonotonicNs();
    EXPECT_FALSE(Open());
    EXPECT_LT(host::MonotonicNs() - start, 900 * kNsPerMs);
    EXPECT_EQ(io_->LastFailure(1).Text(), "the opening was given up at a key");
    RestoreComVectors();
  }
  TearDown();
  Serve(FaultMode::kEndlessSubneg);
  OpeningTap tap;
  KeyLater key(300);  // after the negotiation's answers, before the bound of the settings'
  ASSERT_TRUE(Open());
  EXPECT_FALSE(Net().Settled()) << "the wait ended at the key, not at the bound";
  EXPECT_EQ(tap.openings, std::vector<std::string>{where_ + " (settings not confirmed)"});
}

// A reply the server cuts off by closing: what came reaches the ring, then the line is gone.
TEST_F(NetPortLineTest, HalfAReplyBeforeALossReachesTheRing) {
  Serve(FaultMode::kCloseMidReply);
  Events events;
  ASSERT_TRUE(Open());
  SendText("\x85\x02?\x03");
  EXPECT_EQ(pty_test::ReceiveBytes(2), "\x81\x02");
  ASSERT_TRUE(pty_test::WaitFor([&] { return io_->Vanished(1); }));
  EXPECT_EQ(io_->In(kCom1Base + kUartMsr) & kMsrCts, 0);
  // Closed within a second of its opening: a kick, after the loss.
  ASSERT_GE(events.said.size(), 2u);
  EXPECT_EQ(events.said[events.said.size() - 2], "gone");
  EXPECT_EQ(events.said.back(), "kicked");
}

// A connection the server closes within a second of its opening is a kick, said after the
// loss; the line is back at the same address later, its settings acknowledged again.
TEST_F(NetPortLineTest, AConnectionClosedAtOnceIsKickedAndComesBack) {
  Serve(FaultMode::kGood);
  Events events;
  ASSERT_TRUE(Open());
  server_->Drop();
  ASSERT_TRUE(pty_test::WaitFor([&] { return io_->Vanished(1); }));
  ASSERT_GE(events.said.size(), 3u);
  EXPECT_EQ(events.said[events.said.size() - 2], "gone");
  EXPECT_EQ(events.said.back(), "kicked");
  ASSERT_TRUE(pty_test::WaitFor([&] { return !io_->Vanished(1); }));
  EXPECT_EQ(events.said[events.said.size() - 2], "back " + where_);
  EXPECT_EQ(events.said.back(), "opened " + where_ + " acknowledged 9600 7E1 rs485 off");
}

// With the 485/422 protocol on the direction is the server's: no RTS request ever leaves, and
// the events say "server". Without it RTS follows the MCR.
TEST_F(NetPortLineTest, RtsIsTheServersWithTheProtocolOn) {
  // SET-CONTROL (5) with RTS on (11, 0B) or off (12, 0C).
  const auto rtsSent = [&] {
    const std::string settings = server_->Settings();
    return settings.find("5:0B") != std::string::npos || settings.find("5:0C") != std::string::npos;
  };
  Serve(FaultMode::kGood);
  Events events;
  ASSERT_TRUE(Open(true));
  EXPECT_EQ(events.said.at(0), "opened " + where_ + " acknowledged 9600 7E1 rs485 server");
  io_->Out(kCom1Base + kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
  host::WaitUntilNs(host::MonotonicNs() + 50 * kNsPerMs);
  EXPECT_FALSE(rtsSent()) << server_->Settings();
  ClosePort();
  RestoreComVectors();

  ASSERT_TRUE(Open(false));
  ASSERT_TRUE(pty_test::WaitFor(rtsSent)) << server_->Settings();
}

// Raw TCP: the server's settings and modem lines, said once per opening.
TEST_F(NetPortLineTest, RawTcpSaysOnceThatTheSettingsAreTheServers) {
  Serve(FaultMode::kRaw);
  Events events;
  ASSERT_TRUE(Open());
  EXPECT_EQ(events.said, (std::vector<std::string>{
                             "opened " + where_ + " raw TCP rs485 off",
                             "warning raw TCP: line settings and modem lines are the server's"}));
  EXPECT_EQ(io_->In(kCom1Base + kUartMsr), kMsrCts | kMsrDsr | kMsrDcd);
}

// The bytes the driver writes between two waits leave together at the loop's flush before the
// next wait, one segment for a frame; a text longer than the transmitter's room, written without
// a wait, still leaves whole: what is queued goes out before the driver finds THR full.
TEST_F(NetPortLineTest, AFrameLeavesInOneSegmentAndALongTextWhole) {
  Serve(FaultMode::kRaw);
  ASSERT_TRUE(Open());
  const auto segmentsOut = [&] {
    tcp_info info{};
    socklen_t length = sizeof info;
    EXPECT_EQ(getsockopt(Net().Fd(), IPPROTO_TCP, TCP_INFO, &info, &length), 0);
    return info.tcpi_data_segs_out;
  };
  const uint32_t before = segmentsOut();
  const std::string frame = "\x85\x02?\x03";
  SendText(frame);
  EXPECT_EQ(segmentsOut(), before) << "nothing leaves before the wait";
  ASSERT_TRUE(pty_test::WaitFor([&] { return server_->Received().size() >= frame.size(); }));
  EXPECT_EQ(segmentsOut(), before + 1);

  const std::string text(3 * host::NetLine::kTakesBytesBelow, 'x');
  SendText(text);
  ASSERT_TRUE(pty_test::WaitFor([&] { return server_->Received().size() >= 4 + text.size(); }));
  EXPECT_EQ(server_->Received(), frame + text);
}

}  // namespace
