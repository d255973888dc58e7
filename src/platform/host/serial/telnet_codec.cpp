/*
 * Turns the byte stream of a Telnet connection into serial data and back. Receive runs a state
 * machine whose position lives in members, so a command may be split across calls at any byte; it
 * appends data, answers negotiations through Received and passes sub-negotiations to the listener.
 * Answers, requests and data share one outgoing buffer and leave in the order they were queued.
 * The caller writes out what Outgoing shows and then reports the count to Sent.
 */
#include "platform/host/serial/telnet_codec.h"

namespace host {

using namespace telnet;

namespace {

// The verbs that ask a side of an option to go on or off, by side.
uint8_t OnVerb(OptionSide side) { return side == OptionSide::kUs ? kWill : kDo; }
uint8_t OffVerb(OptionSide side) { return side == OptionSide::kUs ? kWont : kDont; }

}  // namespace

// Consulted just when the peer asks for an option that is off. It neither turns off an option
// already on nor limits what Ask may request. The table has 256 entries, so a uint8_t option is
// always in range.
void TelnetCodec::Accept(uint8_t option, bool us, bool him) {
  options_[option].acceptUs = us;
  options_[option].acceptHim = him;
}

OptionState TelnetCodec::State(uint8_t option, OptionSide side) const {
  const Option& o = options_[option];
  return side == OptionSide::kUs ? o.us : o.him;
}

// Bytes are queued from kNo alone. While an earlier "off" is unanswered, the wish is only noted in
// the state, and Received sends it once the answer comes.
void TelnetCodec::Ask(uint8_t option, OptionSide side) {
  Option& o = options_[option];
  OptionState& state = side == OptionSide::kUs ? o.us : o.him;
  switch (state) {
    case OptionState::kNo:
      state = OptionState::kWantYes;
      Queue(OnVerb(side), option);
      break;
    case OptionState::kWantNo:
      state = OptionState::kWantNoOpposite;
      break;
    case OptionState::kWantYesOpposite:
      state = OptionState::kWantYes;
      break;
    default:  // on already, or asked already
      break;
  }
}

// Plain data is copied in runs, not byte by byte. For 41 FF FF 42, the first FF appends the run
// 41, the second appends a single FF and moves the run's start to index 3, and the end appends 42.
void TelnetCodec::Receive(std::string_view bytes, std::string& data) {
  size_t run = 0;  // where the current run of plain data began
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    switch (parse_) {
      case Parse::kData:
        if (byte == kIac) {
          data.append(bytes.substr(run, i - run));
          parse_ = Parse::kIac;
        }
        // Skips the update of run below, so the run goes on growing while bytes are plain data.
        continue;
      case Parse::kIac:
        Command(byte);
        if (byte == kIac) data.push_back(static_cast<char>(kIac));
        break;
      case Parse::kNegotiation:
        Negotiation(verb_, byte);
        parse_ = Parse::kData;
        break;
      case Parse::kSbOption:
        sbOption_ = byte;
        sb_.clear();
        sbTooLong_ = false;
        parse_ = Parse::kSbData;
        break;
      case Parse::kSbData:
        if (byte == kIac) {
          parse_ = Parse::kSbIac;
        } else if (sb_.size() < kLongestSubnegotiation) {
          sb_.push_back(static_cast<char>(byte));
        } else {
          sbTooLong_ = true;
        }
        break;
      case Parse::kSbIac:
        if (byte == kIac) {  // a doubled 0xFF inside the sub-negotiation
          if (sb_.size() < kLongestSubnegotiation) {
            sb_.push_back(static_cast<char>(kIac));
          } else {
            sbTooLong_ = true;
          }
          parse_ = Parse::kSbData;
        } else if (byte == kSe) {
          EndSubnegotiation();
          parse_ = Parse::kData;
        } else {
          // A command inside a sub-negotiation: the sub-negotiation is broken off and dropped,
          // and the command is taken as any other.
          ++droppedSubnegotiations_;
          parse_ = Parse::kIac;
          Command(byte);
        }
        break;
    }
    run = i + 1;
  }
  // In any other state the bytes are part of a command, and the data before it was appended when
  // its IAC came.
  if (parse_ == Parse::kData) data.append(bytes.substr(run));
}

void TelnetCodec::Command(uint8_t command) {
  switch (command) {
    case kIac:
      parse_ = Parse::kData;
      return;
    case kSb:
      parse_ = Parse::kSbOption;
      ++commands_;
      return;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = command;
      parse_ = Parse::kNegotiation;
      ++commands_;
      return;
    default:  // NOP, GA, DM, BRK, AYT, ... mean nothing to a serial line's data
      parse_ = Parse::kData;
      ++commands_;
      return;
  }
}

void TelnetCodec::Negotiation(uint8_t verb, uint8_t option) {
  Option& o = options_[option];
  switch (verb) {
    case kWill:
      Received(o, option, OptionSide::kHim, true);
      break;
    case kWont:
      Received(o, option, OptionSide::kHim, false);
      break;
    case kDo:
      Received(o, option, OptionSide::kUs, true);
      break;
    case kDont:
      Received(o, option, OptionSide::kUs, false);
      break;
    default:
      break;
  }
}

// The state is the side's position before this message, and it decides whether the message is a
// request to answer or the answer to our own. An answer to our own request queues nothing, unless
// an opposite wish was waiting.
void TelnetCodec::Received(Option& o, uint8_t option, OptionSide side, bool on) {
  OptionState& state = side == OptionSide::kUs ? o.us : o.him;
  const bool accepted = side == OptionSide::kUs ? o.acceptUs : o.acceptHim;
  if (on) {
    switch (state) {
      case OptionState::kNo:
        if (accepted) {
          state = OptionState::kYes;
          Queue(OnVerb(side), option);
          Changed(option, side, true);
        } else {
          // The state stays kNo, so the listener hears nothing of a refused request.
          Queue(OffVerb(side), option);
        }
        return;
      case OptionState::kYes:
        // Already on: a reply here could set the two ends answering each other without end.
        return;
      case OptionState::kWantNo:  // our "off" answered by "on": a fault of the peer's; off
        state = OptionState::kNo;
        return;
      case OptionState::kWantNoOpposite:
      case OptionState::kWantYes:
        state = OptionState::kYes;
        Changed(option, side, true);
        return;
      case OptionState::kWantYesOpposite:
        state = OptionState::kWantNo;
        Queue(OffVerb(side), option);
        Changed(option, side, true);
        return;
    }
    return;
  }
  switch (state) {
    case OptionState::kNo:
      return;
    case OptionState::kYes:
      state = OptionState::kNo;
      Queue(OffVerb(side), option);
      Changed(option, side, false);
      return;
    case OptionState::kWantNo:
      state = OptionState::kNo;
      Changed(option, side, false);
      return;
    case OptionState::kWantNoOpposite:
      // The "off" is now confirmed, so the "on" that Ask noted meanwhile is sent, and its answer
      // is awaited in turn.
      state = OptionState::kWantYes;
      Queue(OnVerb(side), option);
      return;
    case OptionState::kWantYes:
    case OptionState::kWantYesOpposite:
      // The peer refused our request. The listener is told "off" although the option was never on,
      // which is how it learns of the refusal.
      state = OptionState::kNo;
      Changed(option, side, false);
      return;
  }
}

void TelnetCodec::EndSubnegotiation() {
  if (sbTooLong_) {
    ++droppedSubnegotiations_;
    return;
  }
  // The payload is a view of sb_, which the next sub-negotiation clears, so a listener that needs
  // it longer must copy it.
  if (events_) events_->Subnegotiation(sbOption_, sb_);
}

void TelnetCodec::Queue(uint8_t verb, uint8_t option) {
  // An answer goes in whole or not at all: with 16381 bytes waiting its 3 still fit, with 16382 it
  // is dropped and counted.
  if (outgoing_.size() + 3 > kOutgoingLimit) {
    ++droppedAnswers_;
    return;
  }
  outgoing_.push_back(static_cast<char>(kIac));
  outgoing_.push_back(static_cast<char>(verb));
  outgoing_.push_back(static_cast<char>(option));
}

// Received calls this after setting the state and queueing its answer, so a listener sees the new
// state through State, and what it queues follows that answer.
void TelnetCodec::Changed(uint8_t option, OptionSide side, bool on) {
  if (events_) events_->OptionChanged(option, side, on);
}

bool TelnetCodec::SendData(std::string_view bytes) {
  size_t doubled = bytes.size();
  // The comparison adds 1 for each 0xFF: 3 bytes with one 0xFF among them need 4. Measuring first
  // keeps a refused call from leaving part of its data queued.
  for (char c : bytes) doubled += static_cast<uint8_t>(c) == kIac;
  if (outgoing_.size() + doubled > kOutgoingLimit) return false;
  for (char c : bytes) {
    outgoing_.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) outgoing_.push_back(c);
  }
  return true;
}

bool TelnetCodec::SendSubnegotiation(uint8_t option, std::string_view payload) {
  // The 5 are IAC, SB and the option in front and IAC, SE behind. A payload of 4 bytes with one
  // 0xFF takes 5 + 4 + 1 = 10.
  size_t size = 5 + payload.size();
  for (char c : payload) size += static_cast<uint8_t>(c) == kIac;
  if (outgoing_.size() + size > kOutgoingLimit) return false;
  outgoing_.push_back(static_cast<char>(kIac));
  outgoing_.push_back(static_cast<char>(kSb));
  outgoing_.push_back(static_cast<char>(option));
  for (char c : payload) {
    outgoing_.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) outgoing_.push_back(c);
  }
  outgoing_.push_back(static_cast<char>(kIac));
  outgoing_.push_back(static_cast<char>(kSe));
  return true;
}

// Removes bytes from the front, so after a partial write the rest stays queued in order. Views
// into Outgoing are no longer valid afterwards.
void TelnetCodec::Sent(size_t count) { outgoing_.erase(0, count); }

}  // namespace host
