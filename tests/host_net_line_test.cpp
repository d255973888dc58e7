// The line of a network port against servers on 127.0.0.1 (and ::1): the tests' own good
// server and its faults. Every test bounds its waits; none connects anywhere else.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "net/fault_server.h"
#include "net/line_loop.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/process/name_lookup.h"
#include "platform/host/serial/net_line.h"

namespace {

using host::NetLine;
using qmtest::FaultMode;
using qmtest::FaultServer;
using Phase = NetLine::Phase;

// Runs a NetLine, turned by a LineLoop, against a FaultServer on the loopback, and checks what
// each side ends up with. The usual path is Open, then ApplyLine, then Settle until the settings
// are answered or their bound passes, and only then data through Write and Take. MonotonicNs
// measures the real time a step took, while adding to loop.skewNs moves the loop's clock ahead, so
// that long waits cost the test nothing. What the server saw is read back from Received and
// Settings.
constexpr uint64_t kNsPerMs = 1'000'000;

host::NetEndpoint Endpoint(uint16_t port, host::NetProtocol protocol,
                           const char* address = "127.0.0.1") {
  return qmtest::LoopbackEndpoint(port, protocol, address);
}

using Loop = qmtest::LineLoop;

// Takes ints because a braced 0xFF does not fit a signed char without a narrowing error. Built
// byte by byte, the string keeps a 0x00 that would end a C literal: {0x02, 0x00, 0x03} gives three
// bytes.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

TEST(NetLine, ARefusedConnectionFailsTheOpeningWithItsCause) {
  const uint16_t port = qmtest::FreeLoopbackPort();  // nothing listens there
  NetLine line(Endpoint(port, host::NetProtocol::kRfc2217));
  Loop loop{line};
  const uint64_t start = host::MonotonicNs();
  EXPECT_FALSE(loop.Open());
  // The refusal itself has to end the opening; running into a time limit would take longer than
  // this.
  EXPECT_LT(host::MonotonicNs() - start, 1000 * kNsPerMs);
  EXPECT_EQ(line.CurrentPhase(), Phase::kFailed);
  EXPECT_EQ(line.Cause().kind, ECONNREFUSED);
  EXPECT_EQ(line.Cause().Text(), "127.0.0.1:" + std::to_string(port) + ": Connection refused");
  // A failed line holds no descriptor to poll, shows no modem signal and refuses bytes.
  EXPECT_EQ(line.Fd(), -1);
  EXPECT_EQ(line.ModemStatus(), 0);
  EXPECT_FALSE(line.Write(0x41));
}

TEST(NetLine, RawTcpCarriesTheBytesAsTheyAreOnBothLoopbacks) {
  for (const bool ipv6 : {false, true}) {
    FaultServer server(FaultMode::kRaw, ipv6);
    if (!server.Listening()) {
      // Records the failure and goes on, where an ASSERT would leave the test without trying the
      // other address family.
      ADD_FAILURE_AT(__FILE__, __LINE__) << "no listener on " << (ipv6 ? "::1" : "127.0.0.1");
      continue;
    }
    NetLine line(Endpoint(server.Port(), host::NetProtocol::kRawTcp, ipv6 ? "::1" : "127.0.0.1"));
    Loop loop{line};
    ASSERT_TRUE(loop.Open()) << line.Cause().Text();
    EXPECT_EQ(line.ConnectedTo(), (ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(server.Port()));
    // Raw TCP has no commands for line settings, so nothing is sent, the line is settled at once
    // and the note stays empty.
    line.ApplyLine({19200, 7, 'E', 1}, true, true, true);
    EXPECT_TRUE(line.Settled(loop.Now())) << "nothing to wait for";
    EXPECT_EQ(line.SettingsNote(), "");
    // 0xB0 is CTS (0x10), DSR (0x20) and DCD (0x80) of the 8250's modem status register.
    EXPECT_EQ(line.ModemStatus(), 0xB0) << "no modem lines: CTS high";
    for (int b : {0x81, 0xFF, 0x02}) ASSERT_TRUE(line.Write(static_cast<uint8_t>(b)));
    ASSERT_TRUE(loop.RunUntil([&] { return server.Received().size() >= 3; }, 2000));
    EXPECT_EQ(server.Received(), Bytes({0x81, 0xFF, 0x02}));
    // Telnet would fold the doubled 0xFF into one byte; here all three bytes must come out.
    server.Send(Bytes({0xFF, 0xFF, 0x06}));
    ASSERT_TRUE(loop.RunUntil([&] { return line.HasReceived(); }, 2000));
    std::string got;
    // The comma runs Take on each turn before the size is tested, as the bytes may come in more
    // than one read. A wait that runs out shows in the comparison below.
    loop.RunUntil([&] { return line.Take(got), got.size() >= 3; }, 2000);
    EXPECT_EQ(got, Bytes({0xFF, 0xFF, 0x06}));
    EXPECT_TRUE(line.RoundTripUs().has_value());
  }
}

TEST(NetLine, Rfc2217OpensWithTheSettingsAcknowledgedAndFfEscapedBothWays) {
  FaultServer server(FaultMode::kGood);
  ASSERT_TRUE(server.Listening());
  NetLine line(Endpoint(server.Port(), host::NetProtocol::kRfc2217));
  Loop loop{line};
  ASSERT_TRUE(loop.Open()) << line.Cause().Text();
  line.ApplyLine({19200, 7, 'E', 2}, true, false, false);
  const uint64_t applied = host::MonotonicNs();
  ASSERT_TRUE(loop.Settle());
  EXPECT_LT(host::MonotonicNs() - applied, 500 * kNsPerMs) << "not the bound: the answers";
  EXPECT_EQ(line.SettingsNote(), "(acknowledged 19200 7E2)");
  EXPECT_FALSE(line.SettingsWarning());
  // The commands in the order they were sent, the values in hex: 19200 is 0x4B00, then 7 data
  // bits, even parity (3), 2 stop bits, no flow control (5:01) and DTR on (5:08), then the line
  // state and modem state masks. No 5:0B or 5:0C appears, which would set RTS.
  EXPECT_EQ(server.Settings(), "1:00004B00 2:07 3:03 4:02 5:01 5:08 10:1E 11:FF ")
      << "RTS left to the server";
  for (int b : {0xFF, 0x02, 0x3F, 0x03}) ASSERT_TRUE(line.Write(static_cast<uint8_t>(b)));
  ASSERT_TRUE(loop.RunUntil([&] { return server.Received().size() >= 4; }, 2000));
  EXPECT_EQ(server.Received(), Bytes({0xFF, 0x02, 0x3F, 0x03}));
  // Raw telnet bytes: FF FF is one 0xFF of data and FF 241 is a NOP that vanishes, so these seven
  // bytes carry four of data, the 0x00 among them.
  server.Send(Bytes({0xFF, 0xFF, 0x02, 0xFF, 241, 0x00, 0x03}));
  std::string got;
  ASSERT_TRUE(loop.RunUntil([&] { return line.Take(got), got.size() >= 4; }, 2000));
  EXPECT_EQ(got, Bytes({0xFF, 0x02, 0x00, 0x03}));

  // A server that applies another parity says so.
  FaultServer other(FaultMode::kGood);
  // In RFC 2217 parity 2 is odd and 3 is even, so the request for E is answered with O. The note
  // shows the server's value, and the warning sets it against the one asked for.
  other.AnswerParityWith(2);
  NetLine odd(Endpoint(other.Port(), host::NetProtocol::kRfc2217));
  Loop oddLoop{odd};
  ASSERT_TRUE(oddLoop.Open());
  odd.ApplyLine({9600, 8, 'E', 1}, true, true, true);
  ASSERT_TRUE(oddLoop.Settle());
  EXPECT_EQ(odd.SettingsNote(), "(acknowledged 9600 8O1)");
  EXPECT_EQ(odd.SettingsWarning().value_or(""), "the server acknowledged 9600 8O1, not 9600 8E1");
}

// Each fault ends within its bound with the line in a known state, and costs bounded memory.
TEST(NetLine, EveryFaultOfTheServerEndsWithinItsBound) {
  struct Case {
    FaultMode mode;
    bool usable;
    const char* note;  // or the end of a failed opening's cause with its hint
    bool boundPasses;  // the settings are settled by the 1 s bound, not by answers
  };
  const Case cases[] = {
      {FaultMode::kSilent, true, "(settings not confirmed)", true},
      {FaultMode::kLongBaudAnswer, true, "(acknowledged ? 8N1)", false},
      {FaultMode::kRequestLoop, true, "(acknowledged 9600 8N1)", false},
      {FaultMode::kEndlessSubneg, true, "(settings not confirmed)", true},
      {FaultMode::kNeverRead, true, "(settings not confirmed)", true},
      {FaultMode::kRefuseBinary, false,
       ": the server refused binary mode (a port that carries the bytes as they are is named "
       "tcp://)",
       false},
      {FaultMode::kKick, false, " during the negotiation (it may be serving another client)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    FaultServer server(c.mode);
    ASSERT_TRUE(server.Listening());
    NetLine line(Endpoint(server.Port(), host::NetProtocol::kRfc2217));
    Loop loop{line};
    // Taken before Open, so that the time covers the negotiation and the settings together.
    const uint64_t start = host::MonotonicNs();
    EXPECT_EQ(loop.Open(), c.usable) << line.Cause().Text();
    if (!c.usable) {
      EXPECT_TRUE(line.Cause().Text().ends_with(c.note)) << line.Cause().Text();
      EXPECT_LT(host::MonotonicNs() - start, 2000 * kNsPerMs);
      // A failed opening has no settings to settle and no data to carry.
      continue;
    }
    line.ApplyLine({9600, 8, 'N', 1}, true, true, true);
    ASSERT_TRUE(loop.Settle(3000));
    const uint64_t took = host::MonotonicNs() - start;
    EXPECT_LT(took, 2000 * kNsPerMs);
    // Where only the bound can end the wait, an earlier end would mean that something was taken
    // for an answer. The 50 ms below the second are slack.
    if (c.boundPasses) {
      EXPECT_GE(took, 950 * kNsPerMs);
    }
    EXPECT_EQ(line.SettingsNote(), c.note);
    // Half a second more of whatever the server does: no byte of it is data, what waits to be
    // sent stays under its cap, and bytes written are either sent or refused, never held up.
    size_t written = 0;
    // The predicate is never true, so the loop runs for the full 500 ms, and each turn writes
    // until the line refuses a byte.
    loop.RunUntil(
        [&] {
          while (line.TakesByte() && line.Write(0x55)) ++written;
          return false;
        },
        500);
    std::string got;
    line.Take(got);
    EXPECT_EQ(got.size(), 0u) << "bytes of the server's commands reached the data";
    ASSERT_NE(line.Client(), nullptr);
    EXPECT_LE(line.Client()->Outgoing().size(), host::TelnetCodec::kOutgoingLimit);
    EXPECT_GT(written, 0u);
    if (c.mode == FaultMode::kNeverRead) {
      EXPECT_FALSE(line.TakesByte()) << "the server's buffers filled; the line refuses bytes";
    }
    // An answer of the wrong length still ends the wait, but gives no rate: hence the "?" in the
    // note and this warning.
    if (c.mode == FaultMode::kLongBaudAnswer) {
      EXPECT_EQ(line.TakeWarnings(),
                std::vector<std::string>{"the server's answer to SET-BAUDRATE has 8 bytes, not 4"});
    }
    EXPECT_TRUE(line.Usable());
  }
}

TEST(NetLine, ALostConnectionIsTriedAgainWithTheSameSettings) {
  FaultServer server(FaultMode::kGood);
  NetLine line(Endpoint(server.Port(), host::NetProtocol::kRfc2217));
  Loop loop{line};
  ASSERT_TRUE(loop.Open());
  line.ApplyLine({2400, 7, 'O', 1}, true, true, true);
  ASSERT_TRUE(loop.Settle());
  // Kept before the loss, because the server's record runs on over its connections and is compared
  // as first + first below.
  const std::string first = server.Settings();
  // Without this the loss would fall within a second of the opening and count as a kick.
  loop.skewNs += 2000 * kNsPerMs;  // the connection has lasted more than a second
  server.Drop();
  ASSERT_TRUE(loop.RunUntil([&] { return line.CurrentPhase() == Phase::kGone; }, 2000));
  // The state while gone is checked before the loop runs again, as its next turns may already
  // bring the connection back.
  EXPECT_EQ(line.Losses(), 1u);
  EXPECT_FALSE(line.Kicked());
  EXPECT_EQ(line.RetryDelayMs(), 250) << "looked for again in 250 ms";
  EXPECT_EQ(line.ModemStatus(), 0) << "no CTS while gone: bytes are dropped";
  EXPECT_FALSE(line.Write(0x41));
  ASSERT_TRUE(loop.RunUntil([&] { return line.Returns() == 1; }, 2000));
  EXPECT_TRUE(line.Usable());
  EXPECT_EQ(server.Connections(), 2);
  // The line is usable again before its settings are known to be acknowledged, so they are waited
  // for a second time.
  ASSERT_TRUE(loop.Settle());
  EXPECT_EQ(server.Settings(), first + first) << "the same settings, sent again";
  EXPECT_EQ(line.SettingsNote(), "(acknowledged 2400 7O1)");
}

TEST(NetLine, ACloseInTheMiddleOfAReplyHandsOverWhatCameAndIsAReplug) {
  FaultServer server(FaultMode::kCloseMidReply);
  NetLine line(Endpoint(server.Port(), host::NetProtocol::kRfc2217));
  Loop loop{line};
  ASSERT_TRUE(loop.Open());
  line.ApplyLine({9600, 8, 'N', 1}, true, true, true);
  ASSERT_TRUE(loop.Settle());
  loop.skewNs += 2000 * kNsPerMs;
  for (int b : {0x81, 0x02, 0x3F, 0x03}) line.Write(static_cast<uint8_t>(b));
  ASSERT_TRUE(loop.RunUntil([&] { return line.Losses() == 1; }, 2000));
  std::string got;
  // Taken only after the loss was counted: the bytes received before the close must outlive the
  // connection.
  line.Take(got);
  EXPECT_EQ(got, Bytes({0x81, 0x02})) << "the half of the reply that came";
  EXPECT_TRUE(line.Cause().cause.starts_with("127.0.0.1:")) << line.Cause().Text();
  ASSERT_TRUE(loop.RunUntil([&] { return line.Returns() == 1; }, 2000));
  EXPECT_TRUE(line.Usable());
}

TEST(NetLine, AServerThatKeepsClosingItAtOnceIsTriedWithABackOffUpTo5s) {
  // The first opening needs a server that behaves, since a close during the first negotiation
  // fails the line for good instead of starting retries.
  FaultServer good(FaultMode::kGood);
  NetLine line(Endpoint(good.Port(), host::NetProtocol::kRfc2217));
  Loop loop{line};
  ASSERT_TRUE(loop.Open());
  // The same port now closes every connection at once, as a device server whose other client
  // takes the line back each time.
  const uint16_t port = good.Port();
  good.Drop();
  // Frees the port, so that the kicking server below can listen on the same one.
  good.StopListening();
  ASSERT_TRUE(loop.RunUntil([&] { return line.CurrentPhase() == Phase::kGone; }, 2000));
  EXPECT_TRUE(line.Kicked()) << "closed within a second of its opening";
  FaultServer kicking(FaultMode::kKick, false, port);
  ASSERT_TRUE(kicking.Listening());
  std::vector<int> waitsMs;
  // Seven rounds show the whole doubling and the limit twice.
  while (waitsMs.size() < 7) {
    ASSERT_EQ(line.CurrentPhase(), Phase::kGone);
    waitsMs.push_back(line.RetryDelayMs());
    // The loop has run a little since the deadline was set, so 100 ms are allowed for: with a
    // delay of 250 ms the deadline must be more than 150 ms away.
    EXPECT_GT(line.DeadlineNs(), loop.Now() + uint64_t(line.RetryDelayMs() - 100) * kNsPerMs);
    loop.skewNs += line.DeadlineNs() - loop.Now();  // the back-off passes at once
    // The line must first be seen to leave kGone; otherwise the next wait would end at once on the
    // old phase and the same delay would be recorded twice.
    ASSERT_TRUE(loop.RunUntil([&] { return line.CurrentPhase() != Phase::kGone; }, 1000));
    ASSERT_TRUE(loop.RunUntil([&] { return line.CurrentPhase() == Phase::kGone; }, 2000));
  }
  // Each delay doubles the one before; 4000 would give 8000 and is held at 5000.
  EXPECT_EQ(waitsMs, (std::vector<int>{250, 500, 1000, 2000, 4000, 5000, 5000}));
  EXPECT_TRUE(line.Kicked());
  // A connection closed during its negotiation does not count as a return.
  EXPECT_EQ(line.Returns(), 0u);
}

}  // namespace
