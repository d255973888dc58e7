// A run of the capture that gives every frame kind, every flag and every event at least once,
// and the packets its pcapng must hold, in order: for the tests that read the pcapng back
// (our own reading of the blocks, and tshark's with the dissector).
#pragma once

#include <string>
#include <vector>

#include "capture/capture.h"

namespace every_kind {

using capture::Micros;

// 2026-12-24T10:15:02 local, one hour east of UTC.
constexpr Micros kStart = 1798107302LL * 1000000;
constexpr int32_t kUtcOffsetSeconds = 3600;
// COM1 is behind a device server, named by URL; COM2's path holds a byte that is not UTF-8:
// the pcapng names it \xFF.
constexpr const char* kCom1Path = "rfc2217://hall-3:2217";
constexpr const char* kCom2Path = "/dev/serial/by-id/usb-\xFF-if00";

inline capture::RunStart Start() {
  capture::RunStart start{"1.0.0", kStart, kUtcOffsetSeconds};
  start.pcapng = true;
  start.comPaths[0] = kCom1Path;
  start.comPaths[1] = kCom2Path;
  return start;
}

// The run, from kStart; Finish included.
inline void Play(capture::Capture& c) {
  using capture::PortUse;
  using capture::ReplyOutcome;
  const Micros t = kStart;
  capture::PortOpening com2;
  com2.com = 2;
  com2.path = kCom2Path;
  com2.device = "/dev/ttyUSB0";
  c.ModeOpensPort("Command Test Mode", PortUse::kCommands, t);
  c.PortOpened(com2, t + 100);
  c.Rs485("adapter", t + 101);
  c.Latency(16, t + 102);
  c.Warning("replies will time out", t + 103);
  c.Transmitted("\x85\x02]07\x03", t + 1000);  // a command and its echo
  c.EchoRemoved("\x85\x02]07\x03", t + 1500);
  c.EchoDecided(true, t + 1600);
  c.Received("\x06", t + 21000);           // its reply byte, 20 ms after it
  c.Transmitted("\x85\x02}0", t + 30000);  // a command whose end was never sent
  c.Tick(t + 140000);
  c.Collision(t + 150000);  // another talker: the reply byte that follows collided (counted in
                            // no poll summary: the poll mode's figures start at its opening)
  c.Received("\x15", t + 150100);
  c.PortClosed(t + 200000);

  capture::PortOpening com1;
  com1.path = kCom1Path;
  com1.device = "10.0.0.7:2217";
  com1.note = "(acknowledged 9600 8N1)";
  c.ModeOpensPort("Poll Mode - Current Address", PortUse::kPolling, t + 300000);
  c.PortOpened(com1, t + 300100);
  c.Network(412, t + 300101);
  auto poll = [&](uint8_t address, uint8_t addressByte, Micros at) {
    c.Transmitted(std::string{static_cast<char>(addressByte), 2, '?', 3}, at);
    c.PollSent(address, at + 1);
  };
  poll(1, 0x81, t + 301000);  // a data packet after 20.5 ms
  c.Received(
      "\x81\x02"
      "BC1\x03",
      t + 321500);
  c.Transmitted("\x06", t + 331500);
  c.ReplyCounted(1, ReplyOutcome::kData, 6, t + 331501);
  poll(1, 0x81, t + 400000);  // an empty packet after 12 ms
  c.Received(std::string("\x81\x02\x00\x03", 4), t + 412000);
  c.Transmitted("\x06", t + 422000);
  c.ReplyCounted(1, ReplyOutcome::kEmpty, 4, t + 422001);
  poll(1, 0x81, t + 500000);  // a reply that stops half-way: a time-out
  c.Received("\x81\x02", t + 510000);
  c.ReplyCounted(1, ReplyOutcome::kTimeout, 2, t + 570000);
  poll(1, 0x81, t + 600000);  // a reply that goes on without ETX: cut at 255 bytes
  c.Received("\x81\x02" + std::string(298, 'x'), t + 640000);
  c.ReplyCounted(1, ReplyOutcome::kTimeout, 255, t + 640001);
  c.DeviceGone(t + 700000);
  c.DeviceBack(kCom1Path, "10.0.0.8:2217", t + 800000);
  poll(255, 0x7F, t + 900000);  // address 255, whose address byte has no address bit
  c.PollModeEnded(t + 950000);
  c.PortClosed(t + 950001);

  c.ModeOpensPort("Terminal Mode", PortUse::kTerminal, t + 1000000);
  c.PortOpenFailed(2, kCom2Path, "Permission denied", t + 1000010);  // COM2 first: refused
  c.ModeOpensPort("Terminal Mode", PortUse::kTerminal, t + 1000050);
  c.PortOpened(com1, t + 1000100);
  c.Transmitted("A", t + 1001000);
  c.Received("ok\r", t + 1002000);
  c.Finish(t + 1100000);
}

// One packet of the pcapng, as the dissector names its fields.
struct Packet {
  Micros time;       // local, as the text capture has it
  const char* dir;   // "TX", "RX", or "" for an event
  const char* kind;  // POLL ... ECHO, or EVENT
  int address;       // -1: none
  int flags;         // the header's flags byte
  Micros replyTime;  // -1: none
  std::string data;  // the frame's bytes, or the event's text
  int interface;     // 0 COM1, 1 COM2
};

inline std::vector<Packet> Packets() {
  const Micros t = kStart;
  const std::string cut = "\x81\x02" + std::string(253, 'x');
  return {
      {t + 100, "", "EVENT", -1, 0, -1,
       "open: COM2 /dev/serial/by-id/usb-\\xFF-if00 -> /dev/ttyUSB0 9600 8N1 Command Test Mode", 1},
      {t + 101, "", "EVENT", -1, 0, -1, "rs485: adapter", 1},
      {t + 102, "", "EVENT", -1, 0, -1, "latency: 16 ms", 1},
      {t + 103, "", "EVENT", -1, 0, -1, "warning: replies will time out", 1},
      {t + 1000, "TX", "CMD", 5, 0, -1, "\x85\x02]07\x03", 1},
      {t + 1500, "RX", "ECHO", 5, 0, -1, "\x85\x02]07\x03", 1},
      {t + 1600, "", "EVENT", -1, 0, -1, "echo: on", 1},
      {t + 21000, "RX", "REPLY", 5, 0, 20000, "\x06", 1},
      {t + 30000, "TX", "CMD", 5, 0x04, -1, "\x85\x02}0", 1},
      {t + 150000, "", "EVENT", -1, 0x02, -1, "collision", 1},
      {t + 150100, "RX", "REPLY", 5, 0x02, 120100, "\x15", 1},
      // A port behind a device server: its URL and address, what the server acknowledged, and
      // the network's round trip.
      {t + 300100, "", "EVENT", -1, 0, -1,
       "open: COM1 rfc2217://hall-3:2217 -> 10.0.0.7:2217 9600 8N1 Poll Mode - Current Address "
       "(acknowledged 9600 8N1)",
       0},
      {t + 300101, "", "EVENT", -1, 0, -1, "network: round trip 0.4 ms", 0},
      {t + 301000, "TX", "POLL", 1, 0, -1, "\x81\x02?\x03", 0},
      {t + 321500, "RX", "DATA", 1, 0, 20500,
       "\x81\x02"
       "BC1\x03",
       0},
      {t + 331500, "TX", "ACK", -1, 0, -1, "\x06", 0},
      {t + 400000, "TX", "POLL", 1, 0, -1, "\x81\x02?\x03", 0},
      {t + 412000, "RX", "EMPTY", 1, 0, 12000, std::string("\x81\x02\x00\x03", 4), 0},
      {t + 422000, "TX", "ACK", -1, 0, -1, "\x06", 0},
      {t + 500000, "TX", "POLL", 1, 0, -1, "\x81\x02?\x03", 0},
      {t + 510000, "RX", "TEXT", 1, 0, -1, "\x81\x02", 0},
      {t + 600000, "TX", "POLL", 1, 0, -1, "\x81\x02?\x03", 0},
      {t + 640000, "RX", "TEXT", 1, 0x01, -1, cut, 0},
      // What the mode never took, let go when the port closed, cut as unclaimed bytes are.
      {t + 640000, "RX", "TEXT", -1, 0, -1, std::string(32, 'x'), 0},
      {t + 640000, "RX", "TEXT", -1, 0, -1, std::string(13, 'x'), 0},
      {t + 700000, "", "EVENT", -1, 0, -1, "device gone", 0},
      {t + 800000, "", "EVENT", -1, 0, -1, "device back: rfc2217://hall-3:2217 -> 10.0.0.8:2217",
       0},
      {t + 900000, "TX", "POLL", 255, 0x08, -1, "\x7F\x02?\x03", 0},
      {t + 950000, "", "EVENT", -1, 0, -1, "poll summary: Poll Mode - Current Address", 0},
      {t + 950000, "", "EVENT", -1, 0, -1,
       "a=001 polls=4 data=1 empty=1 timeouts=2 reply_ms=12.00/16.25/20.50", 0},
      {t + 950000, "", "EVENT", -1, 0, -1, "a=255 polls=1 data=0 empty=0 timeouts=0 reply_ms=-", 0},
      {t + 950000, "", "EVENT", -1, 0, -1, "collisions: 0", 0},
      // A failed opening is an event of its port's interface.
      {t + 1000010, "", "EVENT", -1, 0, -1,
       "open failed: COM2 /dev/serial/by-id/usb-\\xFF-if00 Terminal Mode: Permission denied", 1},
      {t + 1000100, "", "EVENT", -1, 0, -1,
       "open: COM1 rfc2217://hall-3:2217 -> 10.0.0.7:2217 9600 8N1 Terminal Mode "
       "(acknowledged 9600 8N1)",
       0},
      {t + 1001000, "TX", "TEXT", -1, 0, -1, "A", 0},
      {t + 1002000, "RX", "TEXT", -1, 0, -1, "ok\r", 0},
  };
}

}  // namespace every_kind
