/*
 * Splits the incoming byte stream into frame events with a state machine. Feed handles bytes
 * inside an addressed frame or an overlong text itself and passes the others to FeedBetweenFrames.
 * The state, address and partial text persist between calls, so a frame may arrive in several
 * pieces.
 */
#include "frame_parser.h"

namespace qmsim {

namespace {

FrameEvent Broken(int address, const char* reason) {
  return {FrameEventKind::kBroken, address, {}, reason};
}

}  // namespace

const char* FrameEventKindName(FrameEventKind kind) {
  switch (kind) {
    case FrameEventKind::kPlain:
      return "plain";
    case FrameEventKind::kAddressed:
      return "addressed";
    case FrameEventKind::kAck:
      return "ack";
    case FrameEventKind::kBroken:
      return "broken";
    case FrameEventKind::kDiscarded:
      return "discarded";
  }
  return "?";
}

void FrameParser::StartFrame(std::uint8_t addressByte) {
  state_ = State::kAfterAddress;
  address_ = addressByte - kAddressBase;
  text_.clear();
}

std::vector<FrameEvent> FrameParser::Feed(std::string_view bytes) {
  std::vector<FrameEvent> out;
  for (char c : bytes) Feed(static_cast<std::uint8_t>(c), out);
  return out;
}

void FrameParser::Feed(std::uint8_t byte, std::vector<FrameEvent>& out) {
  switch (state_) {
    case State::kAfterAddress:
      if (byte == kSTX) {
        state_ = State::kText;
        return;
      }
      // The frame is dropped; the byte itself may begin what comes next.
      out.push_back(Broken(address_, "no STX after the address byte"));
      // Going idle and leaving the switch lets FeedBetweenFrames judge this same byte, so a second
      // address byte in a row starts a new frame.
      state_ = State::kIdle;
      break;
    case State::kText:
      if (byte == kETX) {
        out.push_back({FrameEventKind::kAddressed, address_, text_, {}});
        state_ = State::kIdle;
        text_.clear();
      } else if (byte >= kAddressBase) {
        // The unfinished text is lost, but the byte opens the next frame at once, so a missing ETX
        // costs one frame only.
        out.push_back(Broken(address_, "address byte inside the text"));
        StartFrame(byte);
      } else if (text_.size() == kMaxText) {
        out.push_back(Broken(address_, "text longer than 255 bytes"));
        state_ = State::kSkipping;
        text_.clear();
      } else {
        text_ += static_cast<char>(byte);
      }
      return;
    case State::kSkipping:
      // Both plain and addressed texts can overrun into this state, so either terminator ends it.
      if (byte == kETX || byte == kCR) {
        state_ = State::kIdle;
      } else if (byte >= kAddressBase) {
        StartFrame(byte);
      }
      return;
    case State::kIdle:
    case State::kPlain:
      break;
  }
  FeedBetweenFrames(byte, out);
}

void FrameParser::FeedBetweenFrames(std::uint8_t byte, std::vector<FrameEvent>& out) {
  if (byte >= kAddressBase) {
    if (state_ == State::kPlain) {
      // Reported before StartFrame, which clears the text.
      out.push_back({FrameEventKind::kDiscarded, -1, text_, "unterminated plain text"});
    }
    StartFrame(byte);
    return;
  }
  // The state and text stay as they are, so an ACK in the middle of plain text is reported at once
  // and the text goes on after it.
  if (byte == kACK) {
    out.push_back({FrameEventKind::kAck, -1, {}, {}});
    return;
  }
  if (byte == kCR) {
    // A CR while idle yields no event, so empty lines vanish.
    if (state_ == State::kPlain) out.push_back({FrameEventKind::kPlain, -1, text_, {}});
    state_ = State::kIdle;
    text_.clear();
    return;
  }
  if (state_ == State::kIdle) {
    state_ = State::kPlain;
    text_.clear();
  }
  // Tested before appending, so a text of exactly kMaxText bytes still passes if CR follows; one
  // more byte discards it, and that byte is not in the reported text.
  if (text_.size() == kMaxText) {
    out.push_back({FrameEventKind::kDiscarded, -1, text_, "plain text longer than 255 bytes"});
    state_ = State::kSkipping;
    text_.clear();
    return;
  }
  text_ += static_cast<char>(byte);
}

}  // namespace qmsim
