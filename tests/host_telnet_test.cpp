// The Telnet layer of a network port and the COM-PORT-OPTION client over it, as pure code:
// bytes in, bytes and events out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/serial/com_port_client.h"
#include "platform/host/serial/telnet_codec.h"

namespace {

using host::ComPortClient;
using host::OptionSide;
using host::OptionState;
using host::TelnetCodec;
namespace telnet = host::telnet;
namespace comport = host::comport;

// Takes int so that characters and values above 0x7F mix without casts, and builds byte by byte so
// that a zero does not end the string.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Keeps the codec's events as text in the order they came, so a test compares one list, such as
// "option 0 him on" or "sb 44 hi\xFF".
struct Recorder : host::TelnetEvents {
  std::vector<std::string> seen;
  void OptionChanged(uint8_t option, OptionSide side, bool on) override {
    seen.push_back("option " + std::to_string(option) +
                   (side == OptionSide::kUs ? " us " : " him ") + (on ? "on" : "off"));
  }
  void Subnegotiation(uint8_t option, std::string_view payload) override {
    seen.push_back("sb " + std::to_string(option) + " " + std::string(payload));
  }
};

TEST(TelnetCodec, ReceivedDataLosesEveryCommandWhereverTheReadsSplitIt) {
  struct Case {
    std::string stream;
    std::string data;
    std::vector<std::string> events;
  };
  // In the broken-off case 0xFF 251 arrives inside a sub-negotiation: the unfinished payload is
  // dropped without an event, the WILL for option 0 still counts as a command, and z is data
  // again.
  const Case cases[] = {
      {"plain", "plain", {}},
      {Bytes({0x81, 0xFF, 0xFF, 0x02}), Bytes({0x81, 0xFF, 0x02}), {}},  // the poll of 127
      {Bytes({'a', 0xFF, 241, 0xFF, 249, 0xFF, 242, 'b'}), "ab", {}},    // NOP, GA, DM
      {Bytes({'x', 0xFF, 250, 44, 'h', 'i', 0xFF, 0xFF, 0xFF, 240, 'y'}), "xy", {"sb 44 hi\xFF"}},
      {Bytes({0xFF, 250, 44, 1, 2, 0xFF, 251, 0}) + "z", "z", {"option 0 him on"}},  // broken off
      {Bytes({'\r', 0, '\r', '\n'}), Bytes({'\r', 0, '\r', '\n'}), {}},  // binary: no CR NUL rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.stream));
    // Split 0 and the split at the full size make one of the two reads empty. Those between cut
    // inside commands and doubled 0xFF, so the codec must carry its state from one Receive to the
    // next.
    for (size_t split = 0; split <= c.stream.size(); ++split) {
      Recorder recorder;
      TelnetCodec codec(&recorder);
      // Without this the WILL of the broken-off case would be refused and no "option 0 him on"
      // would be recorded.
      codec.Accept(telnet::kBinary, true, true);
      std::string data;
      codec.Receive(std::string_view(c.stream).substr(0, split), data);
      // Both reads add to the same string, so Receive has to append to data and not replace it.
      codec.Receive(std::string_view(c.stream).substr(split), data);
      EXPECT_EQ(data, c.data) << "split at " << split;
      EXPECT_EQ(recorder.seen, c.events) << "split at " << split;
    }
  }
}

TEST(TelnetCodec, SentDataHasEveryFfDoubledAndWhatWaitsIsBounded) {
  TelnetCodec codec;
  ASSERT_TRUE(codec.SendData(Bytes({0xFF, 0x02, 0xFF})));
  EXPECT_EQ(codec.Outgoing(), Bytes({0xFF, 0xFF, 0x02, 0xFF, 0xFF}));
  // The payload's two 0xFF are doubled, but not those of the framing 0xFF 250 and 0xFF 240.
  // substr(5) below skips the data still waiting, three bytes that became five.
  ASSERT_TRUE(codec.SendSubnegotiation(44, Bytes({1, 0, 0, 0xFF, 0xFF})));
  EXPECT_EQ(codec.Outgoing().substr(5),
            Bytes({0xFF, 250, 44, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 240}));
  // Empties the queue, so that the count of blocks below starts from nothing.
  codec.Sent(codec.Outgoing().size());
  const std::string block(1000, '\xFF');
  size_t taken = 0;
  while (codec.SendData(block)) ++taken;
  // A block of 1000 bytes takes 2000 once doubled. The limit counts the doubled size and a block
  // is taken whole or not at all: a limit of 5000 would take two blocks and refuse the third.
  EXPECT_EQ(taken, TelnetCodec::kOutgoingLimit / 2000);
  EXPECT_LE(codec.Outgoing().size(), TelnetCodec::kOutgoingLimit);
}

// RFC 1143: each side asks once and answers once, so two ends never answer each other for ever.
TEST(TelnetCodec, NegotiationEndsWhateverThePeerAnswers) {
  // A peer that turns every request it gets back into the same request of its own.
  auto mirror = [](const std::string& sent) {
    std::string back;
    // Steps through commands of three bytes, 0xFF, verb, option; it holds only while nothing but
    // option requests waits to be sent.
    for (size_t i = 0; i + 2 < sent.size(); i += 3) {
      const auto verb = static_cast<uint8_t>(sent[i + 1]);
      const uint8_t flipped = verb == telnet::kWill   ? telnet::kDo
                              : verb == telnet::kDo   ? telnet::kWill
                              : verb == telnet::kWont ? telnet::kDont
                                                      : telnet::kWont;
      back += Bytes({0xFF, flipped, static_cast<uint8_t>(sent[i + 2])});
    }
    return back;
  };
  TelnetCodec codec;
  codec.Accept(telnet::kBinary, true, true);
  codec.Ask(telnet::kBinary, OptionSide::kUs);
  codec.Ask(telnet::kBinary, OptionSide::kHim);
  codec.Ask(telnet::kBinary, OptionSide::kUs);  // asked once only
  EXPECT_EQ(codec.Outgoing(), Bytes({0xFF, telnet::kWill, 0, 0xFF, telnet::kDo, 0}));
  std::string data;
  int rounds = 0;
  // The bound of ten turns an endless exchange into a failed check instead of a hang.
  while (!codec.Outgoing().empty() && rounds < 10) {
    const std::string back = mirror(codec.Outgoing());
    codec.Sent(codec.Outgoing().size());
    codec.Receive(back, data);
    ++rounds;
  }
  // The mirror returns DO 0 and WILL 0, which the codec takes as the answers to its own WILL and
  // DO. It sends nothing more, so one round is enough.
  EXPECT_EQ(rounds, 1);
  EXPECT_TRUE(codec.On(telnet::kBinary, OptionSide::kUs));
  EXPECT_TRUE(codec.On(telnet::kBinary, OptionSide::kHim));

  // Requests for an option this end does not take are refused, once each, and a flood of them
  // costs no more than the cap of what waits to be sent.
  TelnetCodec flooded;
  std::string requests;
  // 100000 turns of two requests would need 600000 bytes of answers, and nothing is sent in
  // between to make room.
  for (int i = 0; i < 100000; ++i)
    requests += Bytes({0xFF, telnet::kWill, 5, 0xFF, telnet::kDo, 6});
  flooded.Receive(requests, data);
  EXPECT_TRUE(data.empty());
  EXPECT_LE(flooded.Outgoing().size(), TelnetCodec::kOutgoingLimit);
  // The oldest answers are the ones kept: DONT 5 for WILL 5, then WONT 6 for DO 6. What no longer
  // fits is dropped and counted.
  EXPECT_EQ(flooded.Outgoing().substr(0, 6),
            Bytes({0xFF, telnet::kDont, 5, 0xFF, telnet::kWont, 6}));
  EXPECT_GT(flooded.DroppedAnswers(), 0u);
  EXPECT_EQ(flooded.State(5, OptionSide::kHim), OptionState::kNo);
}

TEST(TelnetCodec, ASubnegotiationWithoutEndCostsBoundedMemoryAndNoData) {
  Recorder recorder;
  TelnetCodec codec(&recorder);
  std::string data;
  // Opens a sub-negotiation for option 44 whose end does not come until 8 MiB later.
  codec.Receive(Bytes({0xFF, 250, 44}), data);
  const std::string megabyte(1 << 20, 'S');
  for (int i = 0; i < 8; ++i) codec.Receive(megabyte, data);
  EXPECT_TRUE(data.empty());
  // Even after it stops keeping the payload the codec must look for the closing 0xFF 240;
  // otherwise AB would be swallowed too.
  codec.Receive(Bytes({0xFF, 240}) + "AB", data);
  EXPECT_EQ(data, "AB");
  EXPECT_TRUE(recorder.seen.empty()) << "a sub-negotiation too long is dropped, not cut";
  // Counted once for the sub-negotiation, not once for each read it spanned.
  EXPECT_EQ(codec.DroppedSubnegotiations(), 1u);
}

// The opening's requests of a COM-PORT-OPTION client, as a server answers them.
std::string ServerAgrees() {
  // Answers in order the WILL 0, DO 0, WILL 3, DO 3 and WILL 44 that Start puts out.
  return Bytes({0xFF, telnet::kDo, 0, 0xFF, telnet::kWill, 0, 0xFF, telnet::kDo, 3, 0xFF,
                telnet::kWill, 3, 0xFF, telnet::kDo, 44});
}

// A server answers with the number of the request plus kServerOffset. The value goes in as it is,
// so a caller with an 0xFF in it has to double it.
std::string Answer(uint8_t command, std::string value) {
  return Bytes({0xFF, 250, 44, command + comport::kServerOffset}) + value + Bytes({0xFF, 240});
}

TEST(ComPortClient, TheSettingsGoOutAsSetRequestsAndTheAnswersAreKept) {
  ComPortClient client;
  client.Start();
  EXPECT_EQ(client.Outgoing(),
            Bytes({0xFF, telnet::kWill, 0, 0xFF, telnet::kDo, 0, 0xFF, telnet::kWill, 3, 0xFF,
                   telnet::kDo, 3, 0xFF, telnet::kWill, 44}));
  client.Sent(client.Outgoing().size());
  // Requested before the server has agreed to option 44: the client must hold the settings back
  // and send them once the DO 44 arrives.
  client.RequestLine({19200, 7, 'E', 2}, true, false, false);
  EXPECT_TRUE(client.Outgoing().empty()) << "nothing before the server takes the option";
  EXPECT_FALSE(client.NegotiationAnswered());
  std::string data;
  client.Receive(ServerAgrees(), data);
  EXPECT_TRUE(client.NegotiationAnswered());
  EXPECT_TRUE(client.BinaryOn());
  // Frames a payload without doubling, so the expected mask of 0xFF below is spelled out twice by
  // hand.
  auto sb = [](std::initializer_list<int> payload) {
    return Bytes({0xFF, 250, 44}) + Bytes(payload) + Bytes({0xFF, 240});
  };
  // The baud rate goes as four bytes, highest first: 19200 is 0x4B00, hence 0, 0, 0x4B, 0. Then
  // come 7 data bits, 3 for even parity, 2 stop bits, no flow control (5 1), DTR on (5 8) and the
  // two masks of the reports wanted.
  EXPECT_EQ(client.Outgoing(), sb({1, 0, 0, 0x4B, 0}) + sb({2, 7}) + sb({3, 3}) + sb({4, 2}) +
                                   sb({5, 1}) + sb({5, 8}) + sb({10, 0x1E}) + sb({11, 0xFF, 0xFF}))
      << "RTS is left to the server; a mask of FF is doubled";
  EXPECT_FALSE(client.LineAnswered());
  client.Receive(
      Answer(1, Bytes({0, 0, 0x4B, 0})) + Answer(2, Bytes({7})) + "data" + Answer(3, Bytes({2})),
      data);
  EXPECT_EQ(data, "data");
  // Baud rate, data size and parity are answered but the stop bits are not. Answers to the control
  // and mask requests are not waited for.
  EXPECT_FALSE(client.LineAnswered());
  client.Receive(Answer(4, Bytes({1})), data);
  EXPECT_TRUE(client.LineAnswered());
  // Asked for 7E2, the server answered odd parity and one stop bit: what is shown is its answer,
  // not the request.
  EXPECT_EQ(host::ShowAcknowledged(client.Acknowledged()), "19200 7O1");

  client.Sent(client.Outgoing().size());
  client.SetModemLines(true, true);
  EXPECT_TRUE(client.Outgoing().empty()) << "DTR as it was; RTS is the server's";
  client.SetModemLines(false, true);
  // Only the change of DTR goes out, as 5 9 for off; the RTS argument has no effect here.
  EXPECT_EQ(client.Outgoing(), sb({5, 9}));
}

TEST(ComPortClient, AnswersThatCannotBeReadAreWarnedOfAndNotWaitedFor) {
  ComPortClient client;
  client.Start();
  std::string data;
  client.Receive(ServerAgrees(), data);
  client.RequestLine({9600, 8, 'N', 1}, true, true, true);
  // The first four bytes are 9600 (0x2580), but a value of eight bytes is not read in part: the
  // rate shows as a question mark, while the answer still ends the waiting.
  client.Receive(Answer(1, Bytes({0, 0, 0x25, 0x80, 0, 0, 0, 0})) + Answer(2, Bytes({8})) +
                     Answer(3, Bytes({1})) + Answer(4, Bytes({1})),
                 data);
  EXPECT_TRUE(client.LineAnswered());
  EXPECT_EQ(host::ShowAcknowledged(client.Acknowledged()), "? 8N1");
  EXPECT_EQ(client.TakeWarnings(),
            std::vector<std::string>{"the server's answer to SET-BAUDRATE has 8 bytes, not 4"});
  EXPECT_TRUE(client.TakeWarnings().empty()) << "taken once";
}

TEST(ComPortClient, ARefusedOptionDecidesWhetherTheLineCanBeUsed) {
  ComPortClient refusesBinary;
  refusesBinary.Start();
  std::string data;
  // Refusing one direction is enough: the server declines the client's WILL 0 and says nothing
  // about its DO 0.
  refusesBinary.Receive(Bytes({0xFF, telnet::kDont, 0}), data);
  EXPECT_TRUE(refusesBinary.BinaryRefused());

  ComPortClient refusesComPort;
  refusesComPort.Start();
  // These settings are pending when option 44 is refused, and the refusal has to release them, or
  // a caller waiting for LineAnswered would wait in vain.
  refusesComPort.RequestLine({9600, 8, 'N', 1}, true, true, true);
  refusesComPort.Receive(
      Bytes({0xFF, telnet::kDo, 0, 0xFF, telnet::kWill, 0, 0xFF, telnet::kDont, 44}), data);
  EXPECT_FALSE(refusesComPort.BinaryRefused());
  // Option 3 was asked for and has no answer here, so the negotiation counts as answered without
  // it.
  EXPECT_TRUE(refusesComPort.NegotiationAnswered());
  EXPECT_TRUE(refusesComPort.ComPortRefused());
  EXPECT_TRUE(refusesComPort.LineAnswered()) << "nothing left to wait for";
  EXPECT_FALSE(refusesComPort.Acknowledged().baud);
}

TEST(ComPortClient, ModemAndLineStateReportsBecomeMsrAndLsrBits) {
  ComPortClient client;
  client.Start();
  std::string data;
  client.Receive(ServerAgrees(), data);
  // 0xB0 is DCD 0x80, DSR 0x20 and CTS 0x10.
  EXPECT_EQ(client.ModemStatus(), 0xB0) << "CTS, DSR and DCD high until a report";
  client.Receive(Answer(comport::kNotifyModemState, Bytes({0x00})), data);
  EXPECT_EQ(client.ModemStatus(), 0xB0) << "every line low: no modem lines to report";
  client.Receive(Answer(comport::kNotifyModemState, Bytes({0x11})), data);  // CTS came
  // 0x10 is CTS high and 0x01 that it changed. Reading clears the change bit and keeps the level,
  // so the order of these two checks matters.
  EXPECT_EQ(client.ModemStatus(), 0x11);
  EXPECT_EQ(client.ModemStatus(), 0x10) << "a change is read once";
  client.Receive(Answer(comport::kNotifyModemState, Bytes({0x01})), data);  // and went
  // CTS is low now and its change is marked. Unlike the first report of all lines low, this one is
  // believed, because a line has been reported high before.
  EXPECT_EQ(client.ModemStatus(), 0x01) << "from now on the reports hold";
  // 0x61 holds status bits that are no errors and must not come back; 0x08 is the framing error.
  // The break, 0x10, comes in a second report, and both are kept until TakeLineErrors reads and
  // clears them.
  client.Receive(Answer(comport::kNotifyLineState, Bytes({0x61 | 0x08})), data);
  client.Receive(Answer(comport::kNotifyLineState, Bytes({0x10})), data);
  EXPECT_EQ(client.TakeLineErrors(), comport::kLineFraming | comport::kLineBreak);
  EXPECT_EQ(client.TakeLineErrors(), 0);
  EXPECT_TRUE(data.empty());
}

}  // namespace
