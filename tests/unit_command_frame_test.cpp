// Command frames in the plain and the addressed form, the reply wait of SendCommand on the
// virtual clock, and MakePrintable's caret notation.
#include <cstdint>
#include <string>

#include "serial/command_frame.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"
#include "support/console_fixture.h"

namespace {

using namespace std::string_literals;

// Each test starts with COM1 open at 9600 8N1 and an empty receive ring. FrameCommand builds the
// global CommandFrame from currentAddress and the protocol setting, and SendCommand then transmits
// it, so settings must be in place before framing and framing must come before sending.
class CommandFrameTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    SaveComVectors();
    ResetRxRing();
    // A fatal failure here keeps the test body from running without an open port.
    ASSERT_TRUE(OpenPort(1, 9600, 'N', 8, 1));
  }
  void UseProtocol(const char* text) { InterfaceSettings.protocol.Assign(text); }
  std::string Frame() const { return std::string(CommandFrame.View()); }
};

// The plain form is the text plus 0Dh and ignores the address. The addressed form is address + 128
// in 8 bits, 02h, the text, 03h: address 5 gives 133, which is 85h.
TEST_F(CommandFrameTest, WorkedFrames) {
  struct Case {
    std::string text;
    uint8_t address;
    std::string plain;
    std::string addressed;
  };
  // Texts holding a zero byte need the s suffix, as a plain literal would end at that byte.
  const Case cases[] = {
      {"{00", 5, "\x7B\x30\x30\x0D", "\x85\x02\x7B\x30\x30\x03"},
      {"&50", 1, "\x26\x35\x30\x0D", "\x81\x02\x26\x35\x30\x03"},
      {"\0ASE"s, 1, "\x00\x41\x53\x45\x0D"s, "\x81\x02\x00\x41\x53\x45\x03"s},
      {"}05", 127, "}05\r", "\xFF\x02}05\x03"},
      {"?", 0, "?\r", "\x80\x02?\x03"},
      {"]02", 128, "]02\r", "\x00\x02]02\x03"s},                       // unit address 128 wraps
      {"!01", static_cast<uint8_t>(200), "!01\r", "\x48\x02!01\x03"},  // 200 gives 48h
      {"", 3, "\r", "\x83\x02\x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "address " << int{c.address} << " text " << c.text);
    currentAddress = c.address;
    UseProtocol("No ");
    FrameCommand(c.text);
    EXPECT_EQ(Frame(), c.plain);
    UseProtocol("Yes");
    FrameCommand(c.text);
    EXPECT_EQ(Frame(), c.addressed);
  }
}

TEST_F(CommandFrameTest, OnlyExactlyYesGivesTheAddressedForm) {
  currentAddress = 1;
  for (const char* protocol : {"No ", "yes", "YES", "Yes ", "Ye", "", " Yes", "No"}) {
    SCOPED_TRACE(protocol);
    UseProtocol(protocol);
    FrameCommand("{00");
    EXPECT_EQ(Frame(), "{00\r");
    // Sent bytes pile up across the passes, so each pass starts from an empty record.
    sim.ClearSent();
    const uint64_t start = clock.NowMs();
    SendCommand();
    EXPECT_EQ(sim.SentText(), "{00\r");
    EXPECT_EQ(clock.NowMs(), start) << "no reply awaited";
  }
}

TEST_F(CommandFrameTest, PlainFormSendsAndSetsTheTimeoutWithoutWaiting) {
  UseProtocol("No ");
  sim.Arrive("R");
  FrameCommand("&25");
  SendCommand();
  EXPECT_EQ(sim.SentText(), "&25\r");
  // Poll time-out 100 times machine speed 1; it is set although this form never waits.
  EXPECT_EQ(replyTimeout, 100);
  EXPECT_EQ(UartPort.rxCount, 1) << "the byte waiting stays in the ring";
  EXPECT_EQ(clock.NowMs(), 0u);
}

TEST_F(CommandFrameTest, AddressedFormWaitsForOneReplyByte) {
  UseProtocol("Yes");
  currentAddress = 5;
  // The responder sees every byte sent. Answering only to 03h, the frame's last byte, gives one
  // reply, 30 ms after the frame.
  sim.SetResponder([this](uint8_t byte, uint64_t timeMs) {
    if (byte == 0x03) sim.Arrive("\x06", timeMs + 30);
  });
  FrameCommand("{00");
  SendCommand();
  EXPECT_EQ(sim.SentText(), "\x85\x02{00\x03");
  EXPECT_EQ(replyTimeout, 100);
  EXPECT_EQ(replyTimedOut, 0);
  EXPECT_EQ(lastReceivedByte, 0x06);
  EXPECT_EQ(clock.NowMs(), 30u);
}

TEST_F(CommandFrameTest, NoReplyTimesOutAndKeepsTheLastByte) {
  UseProtocol("Yes");
  // A recognisable value, so that a time-out overwriting the last byte would show.
  lastReceivedByte = 0x42;
  FrameCommand("[00");
  SendCommand();
  EXPECT_EQ(replyTimedOut, 1);
  EXPECT_EQ(lastReceivedByte, 0x42);
  EXPECT_EQ(clock.NowMs(), 99u) << "100 looks, 99 pauses of 1 ms";
}

TEST_F(CommandFrameTest, ReplyTimeoutIsThe32BitProduct) {
  UseProtocol("Yes");
  struct Case {
    int32_t pollTimeout;
    int32_t machineSpeed;
    int32_t product;
    uint64_t waited;
  };
  // The wait is one pause fewer than the product, and zero or negative products pause not at all:
  // 300 x 9 = 2700 looks take 2699 ms.
  const Case cases[] = {
      {100, 1, 100, 99},
      {300, 9, 2700, 2699},
      {0, 5, 0, 0},
      {1, 1, 1, 0},
      {1073741824, 2, -2147483647 - 1, 0},  // wraps: a single look
      {-4, 3, -12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pollTimeout << " x " << c.machineSpeed);
    InterfaceSettings.pollTimeout = c.pollTimeout;
    InterfaceSettings.machineSpeed = c.machineSpeed;
    FrameCommand("?");
    const uint64_t start = clock.NowMs();
    SendCommand();
    EXPECT_EQ(replyTimeout, c.product);
    EXPECT_EQ(replyTimedOut, 1);
    EXPECT_EQ(clock.NowMs() - start, c.waited);
  }
}

// SendCommand does not empty the ring first. The wait ends at 99 ms, the reply lands at 150 ms,
// and the second command takes it at 200 ms as its own.
TEST_F(CommandFrameTest, LateReplyEndsTheNextWaitAtOnce) {
  UseProtocol("Yes");
  sim.Arrive("\x06", 150);  // answers the first command 150 ms after it left
  FrameCommand("}00");
  SendCommand();
  EXPECT_EQ(replyTimedOut, 1);
  EXPECT_EQ(clock.NowMs(), 99u);
  clock.AdvanceTo(200);
  FrameCommand("{00");
  SendCommand();
  EXPECT_EQ(replyTimedOut, 0);
  EXPECT_EQ(lastReceivedByte, 0x06);
  EXPECT_EQ(clock.NowMs(), 200u);
  EXPECT_EQ(sim.SentText(), "\x81\x02}00\x03\x81\x02{00\x03");
}

TEST_F(CommandFrameTest, ExtraReplyBytesWaitForTheNextCommand) {
  UseProtocol("Yes");
  sim.SetResponder([this](uint8_t byte, uint64_t) {
    if (byte == 0x03) sim.Arrive("AB");
  });
  FrameCommand("&10");
  SendCommand();
  EXPECT_EQ(lastReceivedByte, 'A');
  EXPECT_EQ(UartPort.rxCount, 1);
  // With no responder left, the second reply can only be the B still in the ring.
  sim.SetResponder(nullptr);
  FrameCommand("&10");
  SendCommand();
  EXPECT_EQ(lastReceivedByte, 'B');
  EXPECT_EQ(replyTimedOut, 0);
  EXPECT_EQ(clock.NowMs(), 0u);
}

// A byte below 32 becomes ^ and the character 64 higher: 0Dh is 13, and 13 + 64 = 77 is M.
TEST(MakePrintableTest, CaretNotation) {
  struct Case {
    std::string text;
    std::string printable;
  };
  // The last text is split in two literals because 12 are hex digits and would otherwise join the
  // \x02 escape.
  const Case cases[] = {
      {"", ""},
      {"AB\r", "AB^M"},
      {"\0"s, "^@"},
      {"\x1F", "^_"},
      {"\x1B[1m", "^[[1m"},
      {" ~\x7F\x80\xFF", " ~\x7F\x80\xFF"},  // 32 up to 255 pass unchanged
      {"\x02"
       "12\x03",
       "^B12^C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(MakePrintable(c.text).View()), c.printable);
  }
}

// The cut falls on characters of the result, even inside a pair: 127 pairs fill 254 places and the
// 128th leaves only its ^.
TEST(MakePrintableTest, ResultNeverExceeds255Characters) {
  std::string caretPairs;
  for (int i = 0; i < 127; ++i) caretPairs += "^A";
  EXPECT_EQ(std::string(MakePrintable(std::string(255, '\x01')).View()), caretPairs + "^");

  EXPECT_EQ(std::string(MakePrintable(std::string(254, 'x') + "\r").View()),
            std::string(254, 'x') + "^");
  // Here the first pair ends exactly at 255, so the second \r leaves no trace.
  EXPECT_EQ(std::string(MakePrintable(std::string(253, 'x') + "\r\r").View()),
            std::string(253, 'x') + "^M");
  EXPECT_EQ(MakePrintable(std::string(300, 'y')).Length(), 255);
}

}  // namespace
