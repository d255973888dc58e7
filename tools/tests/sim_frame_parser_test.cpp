// The simulated reader's frame parser: byte strings in, command events out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_parser.h"

namespace qmsim {
namespace {

using K = FrameEventKind;
using namespace std::string_literals;

// These helpers fill in the fields an event does not use: address -1 where there is none, and an
// empty text or reason.
FrameEvent Plain(std::string text) { return {K::kPlain, -1, std::move(text), {}}; }
FrameEvent Addressed(int a, std::string text) { return {K::kAddressed, a, std::move(text), {}}; }
FrameEvent Ack() { return {K::kAck, -1, {}, {}}; }
FrameEvent Broken(int a, std::string reason) { return {K::kBroken, a, {}, std::move(reason)}; }
FrameEvent Discarded(std::string text, std::string reason) {
  return {K::kDiscarded, -1, std::move(text), std::move(reason)};
}

// One input and the complete list of events it must give; an empty list means the bytes so far
// complete nothing.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<FrameEvent> events;
};

const std::string kNoStx = "no STX after the address byte";
const std::string kLong = "text longer than 255 bytes";

// Inputs with a NUL need the s suffix, or the string would end there. The split literal in the ACK
// case keeps the digit 2 out of the hex escape before it. The length cases sit on both sides of
// the limit: 255 bytes pass whole, and the 256th makes the text overlong. An overlong addressed
// text is reported by address and reason alone, while an overlong plain one also keeps its first
// 255 bytes.
std::vector<Case> Cases() {
  const std::string text255(255, 'x');
  const std::string plain255(255, 'y');
  return {
      {"plain command", "}02\r", {Plain("}02")}},
      {"plain programming command keeps its NUL", "\0ASE\r"s, {Plain("\0ASE"s)}},
      {"lone CR is no command", "\r\r", {}},
      {"plain command without CR is still open", "{00", {}},
      {"addressed poll at 1", "\x81\x02?\x03", {Addressed(1, "?")}},
      {"address 0 and 127",
       "\x80\x02{00\x03\xFF\x02[00\x03",
       {Addressed(0, "{00"), Addressed(127, "[00")}},
      {"addressed programming command", "\x85\x02\0RTE09\x03"s, {Addressed(5, "\0RTE09"s)}},
      {"addressed text carries no CR rule", "\x81\x02\x41\r\x42\x03", {Addressed(1, "A\rB")}},
      {"empty addressed text", "\x81\x02\x03", {Addressed(1, "")}},
      {"ACK between frames", "\x06", {Ack()}},
      {"ACK inside plain text is still an ACK",
       "}0\x06"
       "2\r",
       {Ack(), Plain("}02")}},
      {"ACK inside an addressed text is text", "\x81\x02\x06\x03", {Addressed(1, "\x06")}},
      {"both forms in turn",
       "}02\r\x81\x02?\x03\x06{00\r",
       {Plain("}02"), Addressed(1, "?"), Ack(), Plain("{00")}},
      {"no STX: the next byte starts afresh", "\x81}02\r", {Broken(1, kNoStx), Plain("}02")}},
      {"no STX: a second address byte starts a frame",
       "\x81\x82\x02?\x03",
       {Broken(1, kNoStx), Addressed(2, "?")}},
      {"no STX: ACK after the address byte", "\x81\x06", {Broken(1, kNoStx), Ack()}},
      {"address byte inside a text",
       "\x81\x02}0\x82\x02?\x03",
       {Broken(1, "address byte inside the text"), Addressed(2, "?")}},
      {"text of 255 bytes is whole", "\x81\x02" + text255 + "\x03", {Addressed(1, text255)}},
      {"overlong text dropped up to its ETX",
       "\x81\x02" + text255 + "zz\x03\x81\x02?\x03",
       {Broken(1, kLong), Addressed(1, "?")}},
      {"overlong text dropped up to a CR",
       "\x81\x02" + text255 + "z\r}02\r",
       {Broken(1, kLong), Plain("}02")}},
      {"overlong text ended by an address byte",
       "\x81\x02" + text255 + "z\x83\x02?\x03",
       {Broken(1, kLong), Addressed(3, "?")}},
      {"address byte ends an unterminated plain text",
       "}0\x81\x02?\x03",
       {Discarded("}0", "unterminated plain text"), Addressed(1, "?")}},
      {"plain text of 255 bytes is whole", plain255 + "\r", {Plain(plain255)}},
      {"overlong plain text dropped up to its CR",
       plain255 + "yy\r}02\r",
       {Discarded(plain255, "plain text longer than 255 bytes"), Plain("}02")}},
  };
}

TEST(FrameParser, TurnsBytesIntoEvents) {
  // A new parser for each case, because some inputs end with a command still open that would run
  // into the next one.
  for (const Case& c : Cases()) {
    FrameParser parser;
    EXPECT_EQ(parser.Feed(c.bytes), c.events) << c.name;
  }
}

// Feeds the same inputs one byte per call, as Simulator::Receive does. The events pile up in one
// vector, so the total must equal what a single call returns.
TEST(FrameParser, SameEventsWhateverTheByteBoundaries) {
  for (const Case& c : Cases()) {
    FrameParser parser;
    std::vector<FrameEvent> events;
    for (char b : c.bytes) parser.Feed(static_cast<std::uint8_t>(b), events);
    EXPECT_EQ(events, c.events) << c.name;
  }
}

// Covers bytes the table leaves out. For 0x81 the CR arrives where an STX is due; for a printable
// character it ends a one-letter command.
TEST(FrameParser, EveryByteValueKeepsTheParserUsable) {
  // After any single byte and a CR, a clean poll gets through.
  for (int b = 0; b < 256; ++b) {
    FrameParser parser;
    // Whatever this byte produces is ignored; only the state it leaves behind matters.
    parser.Feed(std::string(1, static_cast<char>(b)) + "\r");
    // Exactly one event is expected, so a leftover reported along with the poll would fail too.
    EXPECT_EQ(parser.Feed("\x81\x02?\x03"), std::vector<FrameEvent>{Addressed(1, "?")}) << b;
  }
}

}  // namespace
}  // namespace qmsim
