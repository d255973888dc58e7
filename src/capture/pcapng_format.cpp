/*
 * Writes pcapng blocks into a string: a section header, an interface description, and one Enhanced
 * Packet Block per frame or event. The first two build a body and let AppendBlock wrap it, while
 * packets are written directly by AppendPacket, which must know the total length beforehand. Each
 * packet's data is the fixed dissector tags, a small payload header and then the frame's bytes or
 * the event's text. A reader needs the section header first and an interface before the packets
 * that refer to it; the caller keeps that order and supplies the interface number.
 */
#include "capture/pcapng_format.h"

#include <algorithm>

#include "capture/escaped_text.h"
#include "capture/line_format.h"

namespace capture {

namespace {

// This value reads the same in either byte order, so a reader can recognise the block before the
// magic tells it the order.
constexpr uint32_t kSectionHeaderType = 0x0A0D0D0A;
constexpr uint32_t kInterfaceType = 0x00000001;
constexpr uint32_t kEnhancedPacketType = 0x00000006;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;

constexpr uint16_t kOptEnd = 0;
constexpr uint16_t kShbUserAppl = 4;
constexpr uint16_t kIfName = 2;
constexpr uint16_t kIfDescription = 3;
constexpr uint16_t kIfTsResol = 9;
constexpr uint16_t kEpbFlags = 2;
constexpr uint8_t kMicroseconds = 6;  // if_tsresol: 10^-6 s
constexpr uint32_t kEpbInbound = 1;   // epb_flags bits 0-1
constexpr uint32_t kEpbOutbound = 2;

constexpr char kPduTagEnd = 0;
constexpr char kPduTagDissectorName = 12;

void Le16(std::string& out, uint16_t v) {
  // Shifts rather than a memory copy give little-endian output on every host, which is what the
  // byte-order magic written by Le32 announces.
  const char bytes[] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  out.append(bytes, 2);
}

void Le32(std::string& out, uint32_t v) {
  const char bytes[] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                        static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  out.append(bytes, 4);
}

// `from` is where the alignment is counted from, as `out` may already hold data of any length.
void PadTo32Bits(std::string& out, size_t from) {
  while ((out.size() - from) % 4 != 0) out += '\0';
}

void Option(std::string& out, uint16_t code, std::string_view value) {
  Le16(out, code);
  // The length counts the value without its padding: "abc" is stored with length 3 and followed by
  // one zero byte.
  Le16(out, static_cast<uint16_t>(value.size()));
  const size_t start = out.size();
  out += value;
  PadTo32Bits(out, start);
}

// A string option of text from outside: UTF-8 as it is, other bytes as \xHH; the length of an
// option is 16 bits, so a longer text is cut at a character's start.
void TextOption(std::string& out, uint16_t code, std::string_view text) {
  // 65532 is the largest multiple of four that fits the 16-bit length, so a text cut exactly there
  // needs no padding.
  constexpr size_t kLongest = 0xFFFC;
  std::string value;
  AppendHeaderValue(value, text);
  if (value.size() > kLongest) {
    // value[cut] is the first byte to be dropped. While it is a continuation byte the cut moves
    // back, so a character starting at 65531 is dropped whole rather than split.
    size_t cut = kLongest;
    while (cut > 0 && (static_cast<uint8_t>(value[cut]) & 0xC0) == 0x80) --cut;
    value.resize(cut);
  }
  Option(out, code, value);
}

// `body` (what follows the type and length, options included) as one block.
void AppendBlock(std::string& out, uint32_t type, const std::string& body) {
  // The 12 bytes are the type and the two copies of the length. `body` must already be a multiple
  // of four long, as nothing is padded here.
  const uint32_t total = static_cast<uint32_t>(12 + body.size());
  Le32(out, type);
  Le32(out, total);
  out += body;
  Le32(out, total);
}

// The exported-PDU tags before every packet's data: the dissector's name, then the end of the
// tags (big-endian, each value padded to 32 bits; the name needs no padding).
constexpr char kPduTagsBytes[] = {
    0, kPduTagDissectorName, 0, 8, 'q', 'u', 'i', 'l', 'l', 'm', 'a', 'r', 0, kPduTagEnd, 0, 0};
// The size is given explicitly because the tags begin with a zero byte, where a view made from the
// pointer alone would end.
constexpr std::string_view kPduTags(kPduTagsBytes, sizeof kPduTagsBytes);
// Stops the build if the name spelled out in the bytes and kDissectorName drift apart.
static_assert(kDissectorName == kPduTags.substr(4, 8));

// An Enhanced Packet Block, written straight into `out` (the one block of every frame).
void AppendPacket(std::string& out, uint32_t interface, Micros utc, uint32_t epbFlags,
                  const uint8_t (&header)[kPayloadHeaderSize], std::string_view data) {
  const size_t captured = kPduTags.size() + kPayloadHeaderSize + data.size();
  const size_t options = epbFlags != 0 ? 12 : 0;
  // The 32 bytes are seven leading words and the closing length. With 27 captured bytes and flags
  // the total is 32 + 28 + 12 = 72. It is written before the data, so any change to the layout
  // below must be made here too.
  const uint32_t total = static_cast<uint32_t>(32 + (captured + 3) / 4 * 4 + options);
  out.reserve(out.size() + total);
  const size_t start = out.size();
  // A time before 1970 is stored as 0, since the cast would turn it into a huge unsigned stamp.
  const uint64_t stamp = static_cast<uint64_t>(std::max<Micros>(utc, 0));
  Le32(out, kEnhancedPacketType);
  Le32(out, total);
  Le32(out, interface);
  Le32(out, static_cast<uint32_t>(stamp >> 32));
  Le32(out, static_cast<uint32_t>(stamp & 0xFFFFFFFF));
  Le32(out, static_cast<uint32_t>(captured));
  Le32(out, static_cast<uint32_t>(captured));
  out += kPduTags;
  out.append(reinterpret_cast<const char*>(header), kPayloadHeaderSize);
  out += data;
  // Counting from the block's start works because the 28 bytes before the data are themselves a
  // multiple of four.
  PadTo32Bits(out, start);
  // Events pass 0 and get no options at all, not even the end marker, which matches the 0 counted
  // in `options`.
  if (epbFlags != 0) {
    Le16(out, kEpbFlags);
    Le16(out, 4);
    Le32(out, epbFlags);
    Le16(out, kOptEnd);
    Le16(out, 0);
  }
  Le32(out, total);
}

bool Addressed(FrameKind kind) {
  return kind == FrameKind::kPoll || kind == FrameKind::kCmd || kind == FrameKind::kData ||
         kind == FrameKind::kEmpty;
}

}  // namespace

void AppendSectionHeader(std::string& out, std::string_view application) {
  std::string body;
  Le32(body, kByteOrderMagic);
  Le16(body, 1);  // version 1.0
  Le16(body, 0);
  Le32(body, 0xFFFFFFFF);  // section length: not given
  Le32(body, 0xFFFFFFFF);
  TextOption(body, kShbUserAppl, application);
  Option(body, kOptEnd, {});
  AppendBlock(out, kSectionHeaderType, body);
}

void AppendInterface(std::string& out, std::string_view name, std::string_view description) {
  std::string body;
  Le16(body, kLinkTypeExportedPdu);
  Le16(body, 0);  // reserved
  Le32(body, 0);  // snap length: none
  TextOption(body, kIfName, name);
  if (!description.empty()) TextOption(body, kIfDescription, description);
  const char resolution = static_cast<char>(kMicroseconds);
  Option(body, kIfTsResol, std::string_view(&resolution, 1));
  Option(body, kOptEnd, {});
  AppendBlock(out, kInterfaceType, body);
}

uint8_t PayloadFlags(const Frame& frame) {
  uint8_t flags = 0;
  if (frame.cutAtLimit) flags |= kFlagCutAtLimit;
  if (frame.collision) flags |= kFlagCollision;
  // The emptiness test must come first, as back() on an empty string is undefined. Text, ACK,
  // reply and echo frames are not expected to end in ETX and never get this flag.
  if (Addressed(frame.kind) && (frame.bytes.empty() || frame.bytes.back() != kEtx))
    flags |= kFlagNoEtx;
  if (frame.address == 255) flags |= kFlagAddress255;
  return flags;
}

void AppendFramePacket(std::string& out, uint32_t interface, const Frame& frame, Micros utc) {
  // Stays in place for a negative replyTime; a measured 0 is a real time and is written as such.
  uint32_t reply = kNoReplyTime;
  if (frame.replyTime >= 0)
    reply = static_cast<uint32_t>(std::min<Micros>(frame.replyTime, kLongestReplyTime));
  const bool tx = frame.direction == Direction::kTx;
  // The reply time takes the last three bytes, high byte first: 7546 us is 00 1D 7A. The kind is
  // stored as its enumerator's number, so reordering FrameKind would change the meaning of files
  // already written.
  const uint8_t header[kPayloadHeaderSize] = {
      kPayloadVersion,
      static_cast<uint8_t>(tx ? 0 : 1),
      static_cast<uint8_t>(frame.kind),
      frame.address < 0 || frame.address > 255 ? kNoAddressByte
                                               : static_cast<uint8_t>(frame.address),
      PayloadFlags(frame),
      static_cast<uint8_t>(reply >> 16),
      static_cast<uint8_t>(reply >> 8),
      static_cast<uint8_t>(reply),
  };
  AppendPacket(out, interface, utc, tx ? kEpbOutbound : kEpbInbound, header, frame.bytes);
}

void AppendEventPacket(std::string& out, uint32_t interface, std::string_view text, Micros utc,
                       bool collision) {
  // An event has no direction, address or reply time, so those places hold their "none" values,
  // and the event's text follows as the packet's data.
  const uint8_t header[kPayloadHeaderSize] = {
      kPayloadVersion,
      kDirectionNone,
      kKindEvent,
      kNoAddressByte,
      static_cast<uint8_t>(collision ? kFlagCollision : 0),
      0xFF,
      0xFF,
      0xFF,
  };
  AppendPacket(out, interface, utc, 0, header, text);
}

}  // namespace capture
