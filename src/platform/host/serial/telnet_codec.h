// The Telnet layer of a network port, pure (bytes in, bytes and events out, no socket):
//  - option negotiation by the "Q method" of RFC 1143, so that no server can make the two ends
//    answer each other for ever: a request is answered once, an option asked for is asked once,
//    and an option this end does not take is refused;
//  - the data path in binary mode: every 0xFF doubled on the way out, IAC IAC undoubled on the
//    way in, no CR NUL handling; every other command and every sub-negotiation removed from the
//    received bytes before they are data;
//  - bounded memory whatever the server sends: a sub-negotiation longer than
//    kLongestSubnegotiation is dropped as it goes (up to its end, however far that is), and what
//    waits to be sent is capped (kOutgoingLimit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

namespace telnet {
constexpr uint8_t kIac = 255;            // interpret as command
constexpr uint8_t kDont = 254;           // ask the peer to stop using an option
constexpr uint8_t kDo = 253;             // ask the peer to use an option
constexpr uint8_t kWont = 252;           // refuse or stop using an option
constexpr uint8_t kWill = 251;           // offer or agree to use an option
constexpr uint8_t kSb = 250;             // sub-negotiation begins
constexpr uint8_t kSe = 240;             // sub-negotiation ends
constexpr uint8_t kBinary = 0;           // option: 8-bit data both ways
constexpr uint8_t kSuppressGoAhead = 3;  // option: no GA after each transmission
constexpr uint8_t kComPort = 44;         // option: COM-PORT-OPTION (RFC 2217)
}  // namespace telnet

// One side of one option, as RFC 1143 keeps it.
enum class OptionState : uint8_t {
  kNo,               // off
  kYes,              // on
  kWantNo,           // asked to go off, waiting for the answer
  kWantNoOpposite,   // ... and then to go on again
  kWantYes,          // asked to go on, waiting for the answer
  kWantYesOpposite,  // ... and then to go off again
};

// Which end uses an option: this end ("us": WILL / WONT sent, DO / DONT received) or the
// server ("him": DO / DONT sent, WILL / WONT received).
enum class OptionSide : uint8_t { kUs, kHim };

class TelnetEvents {
 public:
  virtual ~TelnetEvents() = default;
  // A side of an option went on or off.
  virtual void OptionChanged(uint8_t option, OptionSide side, bool on) = 0;
  // A complete sub-negotiation of at most kLongestSubnegotiation bytes (IAC IAC undoubled).
  virtual void Subnegotiation(uint8_t option, std::string_view payload) = 0;
};

class TelnetCodec {
 public:
  // Longer than any COM-PORT-OPTION message (a SET-BAUDRATE answer is 5 bytes; a signature is
  // text, and this end never asks for one).
  static constexpr size_t kLongestSubnegotiation = 64;
  // What may wait to be sent. Beyond it, data is refused (as a device that cannot take a byte)
  // and answers to a server that sends requests without reading are dropped.
  static constexpr size_t kOutgoingLimit = 16 * 1024;

  explicit TelnetCodec(TelnetEvents* events = nullptr) : events_(events) {}

  // The sides of an option this end agrees to when the server asks (all others are refused).
  void Accept(uint8_t option, bool us, bool him);
  // Asks for a side of an option to go on (WILL or DO), once, as RFC 1143 says.
  void Ask(uint8_t option, OptionSide side);
  OptionState State(uint8_t option, OptionSide side) const;
  bool On(uint8_t option, OptionSide side) const {
    return State(option, side) == OptionState::kYes;
  }

  // Received bytes: their data is appended to `data`; negotiations are answered (into the
  // outgoing bytes) and sub-negotiations reported.
  void Receive(std::string_view bytes, std::string& data);

  // Data to send, each 0xFF doubled; false, with nothing queued, when it does not fit.
  bool SendData(std::string_view bytes);
  // A sub-negotiation to send (its payload's 0xFF doubled); false when it does not fit.
  bool SendSubnegotiation(uint8_t option, std::string_view payload);

  // The bytes waiting to be sent, and how many of them went.
  const std::string& Outgoing() const { return outgoing_; }
  void Sent(size_t count);

  // What the codec threw away, for diagnostics and tests.
  uint64_t DroppedSubnegotiations() const { return droppedSubnegotiations_; }
  uint64_t DroppedAnswers() const { return droppedAnswers_; }
  uint64_t Commands() const { return commands_; }

 private:
  enum class Parse : uint8_t { kData, kIac, kNegotiation, kSbOption, kSbData, kSbIac };
  struct Option {
    OptionState us = OptionState::kNo;
    OptionState him = OptionState::kNo;
    bool acceptUs = false;
    bool acceptHim = false;
  };

  void Command(uint8_t command);
  void Negotiation(uint8_t verb, uint8_t option);
  // RFC 1143's answer to WILL / DO (`on`) or WONT / DONT for one side.
  void Received(Option& o, uint8_t option, OptionSide side, bool on);
  void EndSubnegotiation();
  void Queue(uint8_t verb, uint8_t option);
  void Changed(uint8_t option, OptionSide side, bool on);

  TelnetEvents* events_;
  Option options_[256];
  Parse parse_ = Parse::kData;
  uint8_t verb_ = 0;
  uint8_t sbOption_ = 0;
  bool sbTooLong_ = false;
  std::string sb_;
  std::string outgoing_;
  uint64_t droppedSubnegotiations_ = 0;
  uint64_t droppedAnswers_ = 0;
  uint64_t commands_ = 0;
};

}  // namespace host
