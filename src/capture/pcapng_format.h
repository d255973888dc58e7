// The capture as a pcapng file, for packet analysers: a Section Header Block naming the console
// and its version, one Interface Description Block per COM port (link type 252, the analyser's
// exported PDUs, with if_name "COM1" or "COM2", the device path as its description and
// microsecond time stamps), then one Enhanced Packet Block per frame or event, with its time in
// UTC and its direction in epb_flags. Blocks are little-endian; every string is UTF-8.
//
// A packet's data: the exported-PDU tag naming the dissector "quillmar", then the header of
// kPayloadHeaderSize bytes (big-endian), then the frame's bytes as they went over the line, or
// an event's text.
//
//   0  version         kPayloadVersion
//   1  direction       0 TX, 1 RX, 2 none (an event)
//   2  kind            0 POLL, 1 CMD, 2 ACK, 3 TEXT, 4 DATA, 5 EMPTY, 6 REPLY, 7 ECHO, 8 EVENT
//   3  address         0-254, or 0xFF: none (address 255 with kFlagAddress255)
//   4  flags           kFlag... below
//   5  reply time      24 bits, microseconds; 0xFFFFFF none; longer replies show 0xFFFFFE
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "capture/frame.h"

namespace capture {

constexpr uint16_t kLinkTypeExportedPdu = 252;
constexpr std::string_view kDissectorName = "quillmar";

constexpr size_t kPayloadHeaderSize = 8;
constexpr uint8_t kPayloadVersion = 1;
constexpr uint8_t kDirectionNone = 2;  // besides Direction's 0 (TX) and 1 (RX)
constexpr uint8_t kKindEvent = 8;      // besides FrameKind's 0-7
constexpr uint8_t kNoAddressByte = 0xFF;
constexpr uint8_t kFlagCutAtLimit = 0x01;  // ended by the 255-byte bound
constexpr uint8_t kFlagCollision = 0x02;   // another talker was heard
constexpr uint8_t kFlagNoEtx = 0x04;       // a POLL, CMD, DATA or EMPTY frame not ended by ETX
constexpr uint8_t kFlagAddress255 = 0x08;  // the address byte 0xFF is address 255, not none
constexpr uint32_t kNoReplyTime = 0xFFFFFF;
constexpr uint32_t kLongestReplyTime = 0xFFFFFE;

// The Section Header Block; `application` (shb_userappl) is "quillmar VERSION".
void AppendSectionHeader(std::string& out, std::string_view application);
// An Interface Description Block; the interfaces are numbered from 0 in the order they come.
void AppendInterface(std::string& out, std::string_view name, std::string_view description);
// A frame's Enhanced Packet Block; `utc` is its time in microseconds since 1970 (UTC).
void AppendFramePacket(std::string& out, uint32_t interface, const Frame& frame, Micros utc);
// An event's Enhanced Packet Block; `text` is already UTF-8 (a "# " line's text).
void AppendEventPacket(std::string& out, uint32_t interface, std::string_view text, Micros utc,
                       bool collision = false);

// The flags byte of a frame's payload header.
uint8_t PayloadFlags(const Frame& frame);

}  // namespace capture
