// The simulated reader's frame parser on any bytes. Every event is well formed (addresses 0 to
// 127 where an event has one, texts of at most 255 bytes that a frame of its kind can carry),
// cutting the bytes into pieces changes nothing, and a valid addressed frame after any garbage
// is always recognised, as is a plain command once an ETX and a CR have ended whatever was open.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_parser.h"
#include "fuzz_check.h"

namespace {

using qmsim::FrameEvent;
using qmsim::FrameEventKind;

void CheckEvent(const FrameEvent& e) {
  const char* kind = qmsim::FrameEventKindName(e.kind);
  FUZZ_CHECK(e.text.size() <= qmsim::kMaxText, "%s event with %zu bytes", kind, e.text.size());
  switch (e.kind) {
    case FrameEventKind::kAddressed:
      for (char c : e.text) {
        const auto b = static_cast<uint8_t>(c);
        FUZZ_CHECK(b < qmsim::kAddressBase && b != qmsim::kETX, "addressed text holds %02X", b);
      }
      [[fallthrough]];
    case FrameEventKind::kBroken:
      FUZZ_CHECK(e.address >= 0 && e.address <= 127, "%s event at address %d", kind, e.address);
      FUZZ_CHECK(e.kind == FrameEventKind::kAddressed || !e.reason.empty(), "broken, no reason");
      break;
    case FrameEventKind::kPlain:
      for (char c : e.text) {
        const auto b = static_cast<uint8_t>(c);
        FUZZ_CHECK(b < qmsim::kAddressBase && b != qmsim::kCR && b != qmsim::kACK,
                   "plain text holds %02X", b);
      }
      [[fallthrough]];
    case FrameEventKind::kAck:
      FUZZ_CHECK(e.address == -1, "%s event at address %d", kind, e.address);
      break;
    case FrameEventKind::kDiscarded:
      FUZZ_CHECK(e.address == -1 && !e.reason.empty(), "discarded at %d", e.address);
      break;
    default:
      FUZZ_CHECK(false, "event of kind %d", static_cast<int>(e.kind));
  }
  if (e.kind == FrameEventKind::kAck) FUZZ_CHECK(e.text.empty(), "ACK with a text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int address = input.ConsumeIntegralInRange(0, 127);
  std::string text = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 255));
  for (char& c : text) {  // what an addressed command text can hold
    c = static_cast<char>(static_cast<uint8_t>(c) & 0x7F);
    if (c == static_cast<char>(qmsim::kETX)) c = '3';
  }
  std::string plain = text;
  for (char& c : plain)
    if (c == static_cast<char>(qmsim::kCR) || c == static_cast<char>(qmsim::kACK)) c = 'M';
  const std::vector<size_t> cuts = [&] {
    std::vector<size_t> v;
    for (int i = 0; i < 8; ++i) v.push_back(input.ConsumeIntegralInRange<size_t>(1, 64));
    return v;
  }();
  const std::string garbage = input.ConsumeRemainingBytesAsString();

  // Whole, and in pieces.
  qmsim::FrameParser whole;
  const std::vector<FrameEvent> events = whole.Feed(garbage);
  for (const FrameEvent& e : events) CheckEvent(e);
  qmsim::FrameParser cut;
  std::vector<FrameEvent> pieces;
  size_t at = 0;
  for (size_t i = 0; at < garbage.size(); ++i) {
    const size_t n = cuts[i % cuts.size()];
    for (const FrameEvent& e : cut.Feed(std::string_view(garbage).substr(at, n)))
      pieces.push_back(e);
    at += n;
  }
  FUZZ_CHECK(pieces == events, "%zu events in pieces, %zu whole", pieces.size(), events.size());

  // A valid addressed frame after the garbage.
  std::string frame(1, static_cast<char>(qmsim::kAddressBase + address));
  frame += static_cast<char>(qmsim::kSTX);
  frame += text;
  frame += static_cast<char>(qmsim::kETX);
  const std::vector<FrameEvent> after = whole.Feed(frame);
  for (const FrameEvent& e : after) CheckEvent(e);
  FUZZ_CHECK(!after.empty(), "no event for the frame");
  const FrameEvent& last = after.back();
  FUZZ_CHECK(
      last.kind == FrameEventKind::kAddressed && last.address == address && last.text == text,
      "the frame after the garbage read as %s at %d with %zu bytes",
      qmsim::FrameEventKindName(last.kind), last.address, last.text.size());
  for (size_t i = 0; i + 1 < after.size(); ++i)
    FUZZ_CHECK(
        after[i].kind == FrameEventKind::kBroken || after[i].kind == FrameEventKind::kDiscarded,
        "the frame gave a %s event first", qmsim::FrameEventKindName(after[i].kind));

  // A plain command once ETX and CR have closed what the garbage left open.
  for (const FrameEvent& e : cut.Feed("\x03\r")) CheckEvent(e);
  const std::vector<FrameEvent> command = cut.Feed(plain + "\r");
  for (const FrameEvent& e : command) CheckEvent(e);
  FUZZ_CHECK(command.size() == (plain.empty() ? 0u : 1u), "%zu events for a plain command",
             command.size());
  if (!plain.empty())
    FUZZ_CHECK(command[0].kind == FrameEventKind::kPlain && command[0].text == plain,
               "the plain command read as %s", qmsim::FrameEventKindName(command[0].kind));
  return 0;
}
