// The reader's view of the line: bytes from the console in, command events out. Both forms are
// taken at any time. Plain: every byte up to CR is one command text. Addressed: a byte from 0x80
// up is the address byte (address = byte - 0x80), then STX, the text, ETX. A lone ACK outside an
// addressed text is the console acknowledging a data packet. No I/O, no time: fed one byte at a
// time, so it can be driven from strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qmsim {

inline constexpr std::uint8_t kSTX = 0x02;          // start of an addressed text
inline constexpr std::uint8_t kETX = 0x03;          // end of an addressed text
inline constexpr std::uint8_t kACK = 0x06;          // the console's acknowledgement
inline constexpr std::uint8_t kCR = 0x0D;           // end of a plain command
inline constexpr std::uint8_t kAddressBase = 0x80;  // address byte = 0x80 + address
inline constexpr std::size_t kMaxText = 255;        // longest command text of either form

enum class FrameEventKind {
  kPlain,      // text: a plain command (without its CR)
  kAddressed,  // address, text: an addressed command (without STX and ETX)
  kAck,        // a lone ACK byte
  kBroken,     // address, reason: an addressed frame that was dropped
  kDiscarded,  // text, reason: plain bytes that were dropped
};

struct FrameEvent {
  FrameEventKind kind;
  int address = -1;
  std::string text;
  std::string reason;
  bool operator==(const FrameEvent&) const = default;
};

class FrameParser {
 public:
  void Feed(std::uint8_t byte, std::vector<FrameEvent>& out);
  std::vector<FrameEvent> Feed(std::string_view bytes);

 private:
  enum class State {
    kIdle,          // between commands
    kPlain,         // inside a plain command text
    kAfterAddress,  // address byte seen, STX expected
    kText,          // inside an addressed text
    kSkipping,      // after an overlong text: waiting for ETX, CR or an address byte
  };
  void StartFrame(std::uint8_t addressByte);
  void FeedBetweenFrames(std::uint8_t byte, std::vector<FrameEvent>& out);

  State state_ = State::kIdle;
  int address_ = -1;
  std::string text_;
};

const char* FrameEventKindName(FrameEventKind kind);

}  // namespace qmsim
