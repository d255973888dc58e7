// The capture on any sequence of line events and logic events, with times that only go
// forward: it never fails, its output is whole UTF-8 lines without a control byte, every line
// is a "# " line or a frame line of the right shape (time, delta, kind, address, 1 to 255 hex
// bytes, the text field), the frame lines are in time order with no negative delta, Tick at
// NextDeadline never leaves a deadline in the past, and after Finish nothing is left open. Its
// pcapng beside the text is whole blocks, one packet for every line after the first two.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "capture/capture.h"
#include "fuzz_check.h"

namespace {

using capture::Micros;

// CheckFrameLine accepts a kind only when a space follows it, so the order of this table does not
// matter.
const std::string_view kKinds[] = {"TX POLL",  "TX CMD",   "TX ACK",  "TX TEXT", "RX DATA",
                                   "RX EMPTY", "RX REPLY", "RX TEXT", "RX ECHO"};

// Empty text fails, so a delta such as "+.001234" with no whole seconds is rejected.
bool Digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// The length test comes first because it guards both index reads. strchr also matches the
// terminating NUL, so this relies on CheckText having rejected NUL bytes beforehand.
bool Hex(std::string_view s) {
  return s.size() == 2 && std::strchr("0123456789ABCDEF", s[0]) &&
         std::strchr("0123456789ABCDEF", s[1]);
}

// Well-formed UTF-8 with no control byte but LF.
void CheckText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // Unsigned, because a plain char may be negative and would then compare wrongly with 0x80 and
    // above.
    const uint8_t b = static_cast<uint8_t>(text[i]);
    FUZZ_CHECK((b >= 0x20 && b != 0x7F) || b == '\n' || b >= 0x80, "control byte %02X", b);
    // The lead byte gives the sequence length: 0xE2 gives 3, so two continuation bytes must
    // follow. Stray continuation bytes and the overlong leads 0xC0 and 0xC1 get 2 here, but the
    // next check stops them.
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    FUZZ_CHECK(b < 0x80 || b >= 0xC2, "bad UTF-8 lead %02X", b);
    FUZZ_CHECK(i + n <= text.size(), "UTF-8 cut at the end");
    for (size_t k = 1; k < n; ++k)
      FUZZ_CHECK((static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80, "bad UTF-8 continuation");
    i += n;
  }
}

// One frame line; returns its time text.
std::string_view CheckFrameLine(std::string_view line) {
  FUZZ_CHECK(line.size() > 40, "short line: %.*s", static_cast<int>(line.size()), line.data());
  const std::string_view time = line.substr(0, 26);
  FUZZ_CHECK(time[4] == '-' && time[7] == '-' && time[10] == 'T' && time[13] == ':' &&
                 time[16] == ':' && time[19] == '.',
             "time %.*s", 26, time.data());
  line.remove_prefix(27);
  FUZZ_CHECK(line[0] == '+', "delta not forward: %.*s", static_cast<int>(line.size()), line.data());
  // In "+0.001234 TX POLL" the dot is at 2, the six decimals fill 3 to 8 and the space is at 9, so
  // dot + 8 = 10 characters are removed and the kind comes first.
  const size_t dot = line.find('.');
  FUZZ_CHECK(dot != std::string_view::npos && Digits(line.substr(1, dot - 1)) &&
                 Digits(line.substr(dot + 1, 6)) && line[dot + 7] == ' ',
             "delta shape");
  line.remove_prefix(dot + 8);
  bool known = false;
  for (std::string_view kind : kKinds) {
    if (line.starts_with(kind) && line[kind.size()] == ' ') {
      known = true;
      line.remove_prefix(kind.size() + 1);
      break;
    }
  }
  FUZZ_CHECK(known, "kind");
  // The address is optional; "a=005 " takes exactly six characters.
  if (line.starts_with("a=")) {
    FUZZ_CHECK(Digits(line.substr(2, 3)) && line[5] == ' ', "address");
    line.remove_prefix(6);
  }
  // Hex bytes contain no bar, so the first " |" starts the text field even if the text has bars of
  // its own.
  const size_t field = line.find(" |");
  FUZZ_CHECK(field != std::string_view::npos && line.back() == '|', "text field");
  std::string_view hex = line.substr(0, field);
  size_t bytes = 0;
  while (!hex.empty()) {
    FUZZ_CHECK(Hex(hex.substr(0, 2)) && (hex.size() == 2 || hex[2] == ' '), "hex byte");
    // "41 42" loses three characters, then two, which counts 2 bytes.
    hex.remove_prefix(hex.size() == 2 ? 2 : 3);
    ++bytes;
  }
  FUZZ_CHECK(bytes >= 1 && bytes <= 255, "%zu bytes", bytes);
  return time;
}

// Whole pcapng blocks, each length as at its end; returns how many are packets.
size_t CheckBlocks(std::string_view out) {
  const auto le32 = [&out](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(out[at + i]);
    return v;
  };
  size_t packets = 0;
  while (!out.empty()) {
    FUZZ_CHECK(out.size() >= 12, "a block cut short");
    const uint32_t length = le32(4);
    FUZZ_CHECK(length >= 12 && length % 4 == 0 && length <= out.size(), "block length %u", length);
    FUZZ_CHECK(le32(length - 4) == length, "the two lengths of a block differ");
    if (le32(0) == 6) ++packets;
    out.remove_prefix(length);
  }
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  Micros now = 1798107302LL * 1000000;
  capture::RunStart start{"fuzz", now, 0};
  start.pcapng = true;
  capture::Capture c(start);
  size_t lines = 0, packets = 0;
  std::string previousTime;
  std::string pending;  // output not yet checked up to a whole line
  auto drain = [&] {
    std::string_view out = c.Output();
    FUZZ_CHECK(out.empty() || out.back() == '\n', "output ends inside a line");
    CheckText(out);
    while (!out.empty()) {
      const size_t end = out.find('\n');
      const std::string_view line = out.substr(0, end);
      out.remove_prefix(end + 1);
      ++lines;
      if (line.starts_with("# ")) continue;
      const std::string_view time = CheckFrameLine(line);
      FUZZ_CHECK(std::string(time) >= previousTime, "time order");
      previousTime = time;
    }
    c.OutputWritten(c.Output().size());
    packets += CheckBlocks(c.PcapngOutput());
    c.PcapngWritten(c.PcapngOutput().size());
    FUZZ_CHECK(packets + 2 == lines, "%zu packets for %zu lines", packets, lines);
  };
  const char* const kModes[] = {"Poll Mode - All Addresses", "Terminal Mode", "Hardware Test"};
  while (input.remaining_bytes() > 0) {
    now += input.ConsumeIntegralInRange<Micros>(0, 30000);
    const int op = input.ConsumeIntegralInRange(0, 15);
    const uint8_t address = input.ConsumeIntegral<uint8_t>();
    switch (op) {
      case 0:
      case 1:
      case 2:
        c.Transmitted(input.ConsumeBytesAsString(input.ConsumeIntegralInRange(1, 300)), now);
        break;
      case 3:
      case 4:
      case 5:
        c.Received(input.ConsumeBytesAsString(input.ConsumeIntegralInRange(1, 300)), now);
        break;
      case 6:
        c.EchoRemoved(input.ConsumeBytesAsString(input.ConsumeIntegralInRange(1, 8)), now);
        break;
      case 7:
        c.PollSent(address, now);
        break;
      case 8:
        c.ReplyCounted(address,
                       static_cast<capture::ReplyOutcome>(input.ConsumeIntegralInRange(0, 2)),
                       input.ConsumeIntegralInRange<size_t>(0, 300), now);
        break;
      case 9: {
        const int mode = input.ConsumeIntegralInRange(0, 2);
        c.ModeOpensPort(kModes[mode], static_cast<capture::PortUse>((mode + 1) % 3), now);
        capture::PortOpening port;
        port.path = "/dev/x";
        port.device = "/dev/pts/1";
        port.applied.baud = input.ConsumeIntegralInRange<uint32_t>(0, 115200);
        port.extraSilence = input.ConsumeIntegralInRange<Micros>(-10, 20000);
        c.PortOpened(port, now);
        break;
      }
      case 10:
        c.PortClosed(now);
        break;
      case 11:
        c.PollModeEnded(now);
        c.TakeCsv();
        break;
      case 12:
        c.Collision(now);
        c.EchoDecided(address % 2 == 0, now);
        c.DeviceGone(now);
        c.DeviceBack("reader", "/dev/pts/1", now);
        c.PortOpenFailed(1, "reader", "not a tty", now);
        break;
      default:
        // The host's timer: at the deadline, never before.
        if (const auto deadline = c.NextDeadline()) {
          now = std::max(now, *deadline);
          c.Tick(now);
          const auto next = c.NextDeadline();
          FUZZ_CHECK(!next || *next > now || c.OutputDue(now), "Tick left a deadline due");
        }
        break;
    }
    if (c.OutputDue(now)) drain();
  }
  c.Finish(now);
  drain();
  FUZZ_CHECK(c.NextDeadline() == std::nullopt, "something open after Finish");
  return 0;
}
