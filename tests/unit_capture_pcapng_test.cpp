// The pcapng form of the capture, read back block by block: a well-formed section with the
// console and both ports named, and for a run with every frame kind, flag and event, one
// packet per line of the text capture of the same run, in its order, at its instant in UTC,
// with its direction, kind, address, flags, reply time and bytes. Then the header's edge values,
// and a pcapng that stops while the text goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/pcapng_format.h"
#include "support/every_kind_capture.h"

namespace {

using capture::Micros;

uint32_t Le32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}
uint16_t Le16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

struct Block {
  uint32_t type;
  std::string body;  // between the two lengths
};

// The blocks of a file; every block's two lengths agree and are a multiple of 4.
std::vector<Block> Blocks(std::string_view file) {
  std::vector<Block> blocks;
  size_t at = 0;
  while (at < file.size()) {
    EXPECT_GE(file.size() - at, 12u) << "a block cut short at " << at;
    if (file.size() - at < 12) break;
    const uint32_t length = Le32(file, at + 4);
    EXPECT_EQ(length % 4, 0u) << "block at " << at;
    EXPECT_LE(at + length, file.size()) << "block at " << at;
    if (length < 12 || at + length > file.size()) break;
    EXPECT_EQ(Le32(file, at + length - 4), length) << "the trailing length of the block at " << at;
    blocks.push_back({Le32(file, at), std::string(file.substr(at + 8, length - 12))});
    at += length;
  }
  return blocks;
}

// Options from `at` of a block's body to its opt_endofopt, by code.
std::map<uint16_t, std::string> Options(const std::string& body, size_t at) {
  std::map<uint16_t, std::string> options;
  while (at + 4 <= body.size()) {
    const uint16_t code = Le16(body, at), length = Le16(body, at + 2);
    if (code == 0) break;
    options[code] = body.substr(at + 4, length);
    at += 4 + (length + 3) / 4 * 4;
  }
  return options;
}

struct Epb {
  uint32_t interface;
  Micros utc;
  std::string data;  // captured bytes
  std::map<uint16_t, std::string> options;
};

Epb ReadEpb(const std::string& body) {
  Epb p;
  p.interface = Le32(body, 0);
  p.utc = static_cast<Micros>(uint64_t{Le32(body, 4)} << 32 | Le32(body, 8));
  const uint32_t captured = Le32(body, 12);
  EXPECT_EQ(Le32(body, 16), captured) << "original length";
  p.data = body.substr(20, captured);
  p.options = Options(body, 20 + (captured + 3) / 4 * 4);
  return p;
}

// The exported-PDU tags that name the dissector, then the end of the tags.
const std::string kPduTags = std::string("\x00\x0C\x00\x08quillmar\x00\x00\x00\x00", 16);

std::string ExpectedPayload(const every_kind::Packet& p) {
  const bool event = std::string_view(p.kind) == "EVENT";
  static const char* const kKinds[] = {"POLL",  "CMD",   "ACK",  "TEXT", "DATA",
                                       "EMPTY", "REPLY", "ECHO", "EVENT"};
  uint8_t kind = 0;
  while (std::string_view(kKinds[kind]) != p.kind) ++kind;
  const uint32_t reply = p.replyTime < 0 ? 0xFFFFFF : static_cast<uint32_t>(p.replyTime);
  const char header[8] = {
      1,
      static_cast<char>(event                             ? 2
                        : std::string_view(p.dir) == "TX" ? 0
                                                          : 1),
      static_cast<char>(kind),
      static_cast<char>(p.address < 0 ? 0xFF : p.address),
      static_cast<char>(p.flags),
      static_cast<char>(reply >> 16),
      static_cast<char>(reply >> 8),
      static_cast<char>(reply),
  };
  return kPduTags + std::string(header, 8) + p.data;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Pcapng, EveryLineOfTheTextCaptureIsOnePacketOfTheSameRun) {
  capture::Capture c(every_kind::Start());
  every_kind::Play(c);
  const std::vector<Block> blocks = Blocks(c.PcapngOutput());
  const std::vector<every_kind::Packet> want = every_kind::Packets();
  ASSERT_EQ(blocks.size(), 3 + want.size());

  // The section: little-endian, version 1.0, length not given, the console named.
  ASSERT_EQ(blocks[0].type, 0x0A0D0D0Au);
  EXPECT_EQ(Le32(blocks[0].body, 0), 0x1A2B3C4Du);
  EXPECT_EQ(blocks[0].body.substr(4, 12),
            std::string("\x01\x00\x00\x00", 4) + std::string(8, '\xFF'));
  EXPECT_EQ(Options(blocks[0].body, 16)[4], "quillmar 1.0.0");
  // The ports: exported PDUs, no snap length, microseconds, the path as UTF-8.
  const char* const names[] = {"COM1", "COM2"};
  const char* const paths[] = {every_kind::kCom1Path, "/dev/serial/by-id/usb-\\xFF-if00"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    const Block& idb = blocks[1 + i];
    ASSERT_EQ(idb.type, 1u);
    EXPECT_EQ(Le16(idb.body, 0), 252);
    EXPECT_EQ(Le32(idb.body, 4), 0u);
    auto options = Options(idb.body, 8);
    EXPECT_EQ(options[2], names[i]);
    EXPECT_EQ(options[3], paths[i]);
    EXPECT_EQ(options[9], "\x06");
  }

  // The text capture of the same run: after its two header lines, one line per packet.
  const std::vector<std::string> lines = Lines(c.Output());
  ASSERT_EQ(lines.size(), 2 + want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const every_kind::Packet& p = want[i];
    const std::string& line = lines[2 + i];
    SCOPED_TRACE(line);
    ASSERT_EQ(blocks[3 + i].type, 6u);
    const Epb got = ReadEpb(blocks[3 + i].body);
    EXPECT_EQ(got.interface, static_cast<uint32_t>(p.interface));
    EXPECT_EQ(got.utc, p.time - Micros{every_kind::kUtcOffsetSeconds} * 1000000);
    EXPECT_EQ(got.data, ExpectedPayload(p));
    if (std::string_view(p.kind) == "EVENT") {
      EXPECT_EQ(line, "# " + p.data);
      EXPECT_TRUE(got.options.empty());
    } else {
      std::string named = " ";  // appended: gcc's -O3 takes "literal" + string&& for an overlap
      named.append(p.dir).append(" ").append(p.kind).append(" ");
      EXPECT_NE(line.find(named), std::string::npos);
      const bool tx = std::string_view(p.dir) == "TX";
      EXPECT_EQ(got.options.at(2), std::string(tx ? "\x02" : "\x01", 1) + std::string(3, '\0'));
    }
  }
}

// The header's values at their edges: the longest reply time, a frame without an address, and
// which kinds want their ETX.
TEST(Pcapng, TheHeaderAtItsEdges) {
  struct Case {
    const char* name;
    capture::Frame frame;
    std::string header;  // its 8 bytes
  };
  auto frame = [](capture::Direction d, capture::FrameKind k, int16_t address, std::string bytes,
                  Micros reply) {
    capture::Frame f{d, k, address, 0, std::move(bytes)};
    f.replyTime = reply;
    return f;
  };
  using capture::Direction;
  using capture::FrameKind;
  const Case cases[] = {
      {"a reply of 20 s shows the longest time there is",
       frame(Direction::kRx, FrameKind::kData, 1,
             "\x81\x02"
             "A\x03",
             20000000),
       std::string("\x01\x01\x04\x01\x00\xFF\xFF\xFE", 8)},
      {"a reply of 0 us is a time",
       frame(Direction::kRx, FrameKind::kEmpty, 0, std::string("\x80\x02\x00\x03", 4), 0),
       std::string("\x01\x01\x05\x00\x00\x00\x00\x00", 8)},
      {"a DATA packet cut short of its ETX",
       frame(Direction::kRx, FrameKind::kData, 1,
             "\x81\x02"
             "A",
             -1),
       std::string("\x01\x01\x04\x01\x04\xFF\xFF\xFF", 8)},
      {"plain text and an echo need no ETX; no address",
       frame(Direction::kTx, FrameKind::kText, capture::kNoAddress, "{00\r", -1),
       std::string("\x01\x00\x03\xFF\x00\xFF\xFF\xFF", 8)},
      {"an echo of an unfinished command",
       frame(Direction::kRx, FrameKind::kEcho, 5, "\x85\x02", -1),
       std::string("\x01\x01\x07\x05\x00\xFF\xFF\xFF", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    capture::AppendFramePacket(out, 0, c.frame, 0);
    const Epb got = ReadEpb(Blocks(out).at(0).body);
    EXPECT_EQ(got.data.substr(0, kPduTags.size()), kPduTags);
    EXPECT_EQ(got.data.substr(kPduTags.size(), 8), c.header);
  }
}

// A pcapng whose file is given up: no packet after it, a line in the text, which goes on. And a
// pcapng without the text: its packets are due as the lines would be.
TEST(Pcapng, StopsAloneAndRunsAlone) {
  capture::RunStart start = every_kind::Start();
  capture::Capture both(start);
  both.StopPcapng("Broken pipe", every_kind::kStart + 5);
  both.PortOpened(capture::PortOpening{}, every_kind::kStart + 10);
  EXPECT_TRUE(both.PcapngOutput().empty());
  const std::vector<std::string> lines = Lines(both.Output());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "# pcapng stopped: Broken pipe");

  start.text = false;
  capture::Capture alone(start);
  EXPECT_FALSE(alone.PcapngOutput().empty()) << "the section and its interfaces at once";
  EXPECT_EQ(alone.NextDeadline(), every_kind::kStart + capture::Capture::kOutputDelay);
  alone.PcapngWritten(alone.PcapngOutput().size());
  alone.ModeOpensPort("Terminal Mode", capture::PortUse::kTerminal, every_kind::kStart + 20);
  alone.PortOpened(capture::PortOpening{}, every_kind::kStart + 20);
  alone.Transmitted("k", every_kind::kStart + 30);
  EXPECT_TRUE(alone.Output().empty());
  EXPECT_EQ(Blocks(alone.PcapngOutput()).size(), 2u);
  EXPECT_FALSE(alone.OutputDue(every_kind::kStart + 20 + capture::Capture::kOutputDelay - 1));
  EXPECT_TRUE(alone.OutputDue(every_kind::kStart + 20 + capture::Capture::kOutputDelay));
}

}  // namespace
