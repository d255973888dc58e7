// The frame cutter from scripts of line events: where frames end in each direction, what kind
// and address each gets, how a poll mode's counts cut the bytes it holds, and the marks a frame
// carries (cut at its bound, heard with another talker, its reply time).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture/frame_cutter.h"
#include "capture/line_format.h"

namespace {

using namespace std::string_literals;
using capture::FrameCutter;
using capture::Micros;
using capture::PortUse;
using capture::ReplyOutcome;

// One event of a script: which call Run makes on the cutter, with its arguments in a flat record.
// Run reads just the fields an op needs: bytes and time for sent, received and echoed bytes, the
// address for a poll, address, outcome and taken for a count, the time for a tick, and none for a
// flush or a collision. The helpers below build the steps, so that a script reads as a list of
// calls.
struct Step {
  enum Op { kTx, kRx, kEcho, kPoll, kCounted, kTick, kFlush, kCollision } op = kTx;
  Micros time = 0;
  std::string bytes;
  int address = 0;
  ReplyOutcome outcome = ReplyOutcome::kData;
  size_t taken = 0;
};

Step Bytes(Step::Op op, Micros t, std::string b) {
  Step s;
  s.op = op;
  s.time = t;
  s.bytes = std::move(b);
  return s;
}
Step Tx(Micros t, std::string b) { return Bytes(Step::kTx, t, std::move(b)); }
Step Rx(Micros t, std::string b) { return Bytes(Step::kRx, t, std::move(b)); }
Step Echo(Micros t, std::string b) { return Bytes(Step::kEcho, t, std::move(b)); }
Step Tick(Micros t) { return Bytes(Step::kTick, t, {}); }
Step Flush() { return Bytes(Step::kFlush, 0, {}); }
Step Collision() { return Bytes(Step::kCollision, 0, {}); }
// The mode's address is given apart from the bytes on the line, so a script can make the two
// disagree: byte 0x48 goes with address 200.
Step Poll(int a) {
  Step s = Bytes(Step::kPoll, 0, {});
  s.address = a;
  return s;
}
// `taken` is how many held bytes the mode counted as this reply. Bytes beyond it stay held and
// open the next one.
Step Counted(int a, ReplyOutcome o, size_t taken = 0) {
  Step s = Bytes(Step::kCounted, 0, {});
  s.address = a;
  s.outcome = o;
  s.taken = taken;
  return s;
}

// `hex` (" 78") `n` times.
std::string Repeat(const char* hex, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += hex;
  return s;
}

// "RX DATA a=001 81 02 41 03 @1500": kind, address, bytes and the frame's time; before the time
// " cut" (at its bound), " collision" and " reply=N" (its reply time) where the frame has them.
std::string Describe(const capture::Frame& f) {
  std::string s(capture::KindName(f));
  // Room for the longest piece: " @", the 20 characters of the lowest 64-bit number and the
  // terminator make 23.
  char part[24];
  if (f.address != capture::kNoAddress) {
    std::snprintf(part, sizeof part, " a=%03d", f.address);
    s += part;
  }
  for (char c : f.bytes) {
    // Without the cast a signed char such as 0x81 would widen to a negative int and print as
    // FFFFFF81.
    std::snprintf(part, sizeof part, " %02X", static_cast<uint8_t>(c));
    s += part;
  }
  if (f.cutAtLimit) s += " cut";
  if (f.collision) s += " collision";
  // A negative reply time means that the frame has none; 0 would be a real one.
  if (f.replyTime >= 0) s += " reply=" + std::to_string(f.replyTime);
  std::snprintf(part, sizeof part, " @%lld", static_cast<long long>(f.time));
  return s + part;
}

// A named run: `use` is set once, before the first step. `frames` lists the frames in the order
// the cutter hands them over, which need not be the order of their times, since a received frame
// may stay open while a sent one ends.
struct Script {
  const char* name;
  PortUse use;
  std::vector<Step> steps;
  std::vector<std::string> frames;
};

// Plays one script on a cutter of its own, so nothing carries over from the script before. A frame
// still open after the last step is not in the result; that is why many scripts end with a Flush
// or a late Tick.
std::vector<std::string> Run(const Script& script) {
  FrameCutter cutter;
  cutter.SetUse(script.use);
  // The scripts' times are built around this silence of 2000 microseconds.
  cutter.SetSilence(2000);
  std::vector<std::string> out;
  for (const Step& s : script.steps) {
    switch (s.op) {
      case Step::kTx:
        cutter.Transmitted(s.bytes, s.time);
        break;
      case Step::kRx:
        cutter.Received(s.bytes, s.time);
        break;
      case Step::kEcho:
        cutter.EchoRemoved(s.bytes, s.time);
        break;
      case Step::kPoll:
        cutter.PollSent(static_cast<uint8_t>(s.address));
        break;
      case Step::kCounted:
        cutter.ReplyCounted(static_cast<uint8_t>(s.address), s.outcome, s.taken);
        break;
      case Step::kTick:
        cutter.Tick(s.time);
        break;
      case Step::kFlush:
        cutter.Flush();
        break;
      case Step::kCollision:
        cutter.Collision();
        break;
    }
    // Taken after each step, so the list shows the order in which frames were finished.
    for (const capture::Frame& f : cutter.TakeFrames()) out.push_back(Describe(f));
  }
  return out;
}

void Check(const std::vector<Script>& scripts) {
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    // EXPECT, not ASSERT: a script that fails does not keep the later ones from running, and the
    // trace names it.
    EXPECT_EQ(Run(s), s.frames);
  }
}

// Address byte 0x80 + 1, STX, '?', ETX. A hex escape runs on over every hex digit that follows;
// '?' is none, so one literal will do.
const std::string kPoll1 = "\x81\x02?\x03";
// Split in two because 'A' is a hex digit: "\x02A" would be the single byte 0x2A.
const std::string kData1 =
    "\x81\x02"
    "A\x03";
// The s suffix keeps the length of the literal. As a plain C string it would end at the 00 and
// lose the ETX.
const std::string kEmpty1 = "\x81\x02\x00\x03"s;

// An addressed frame ends at its ETX, a plain command at its CR, and a lone ACK is whole at once.
// In the last script the stamp @300000 also pins kUnfinishedTx to 100000: "AB" from 200000 is just
// that old when 06 comes, so the 06 is an ACK of its own and not a third byte of the text. A frame
// cut by silence keeps the time of its last byte, not of the cut.
TEST(FrameCutter, SentFramesEndWhereTheProtocolEndsThem) {
  Check({
      {"poll, ACK, addressed command, plain command",
       PortUse::kCommands,
       {Tx(10, kPoll1), Tx(20, "\x06"), Tx(30, "\x85\x02{00\x03"), Tx(40, "{00\r")},
       {"TX POLL a=001 81 02 3F 03 @10", "TX ACK 06 @20", "TX CMD a=005 85 02 7B 30 30 03 @30",
        "TX TEXT 7B 30 30 0D @40"}},
      {"a frame written byte by byte keeps the time of its last byte",
       PortUse::kCommands,
       {Tx(1, "\xFF"), Tx(2, "\x02"), Tx(3, "?"), Tx(4, "\x03")},
       {"TX POLL a=127 FF 02 3F 03 @4"}},
      {"an ACK inside a plain command is part of it",
       PortUse::kCommands,
       {Tx(5,
           "\x00"
           "A\x06\r"s)},
       {"TX TEXT 00 41 06 0D @5"}},
      {"Terminal Mode: each typed byte is a line, the address byte and ACK included",
       PortUse::kTerminal,
       {Tx(1, "a"), Tx(2, "\x81"), Tx(3, "\x06"), Tx(4, "\r")},
       {"TX TEXT 61 @1", "TX TEXT a=001 81 @2", "TX TEXT 06 @3", "TX TEXT 0D @4"}},
      {"an unfinished frame is cut after its silence, or by the next byte after it",
       PortUse::kCommands,
       {Tx(0,
           "\x81\x02"
           "A"),
        Tick(FrameCutter::kUnfinishedTx - 1), Tick(FrameCutter::kUnfinishedTx), Tx(200000, "AB"),
        Tx(200000 + FrameCutter::kUnfinishedTx, "\x06")},
       {"TX CMD a=001 81 02 41 @0", "TX TEXT 41 42 @200000", "TX ACK 06 @300000"}},
  });
}

TEST(FrameCutter, LongFramesAreCutAtTheirLimits) {
  // 300 bytes: the address byte and 254 x fill the first frame, which leaves 45 x, a text line of
  // 32 and one of 13 that the Flush sends out.
  const std::string addressed = "\x81" + std::string(299, 'x');
  Check({
      {"a received addressed frame at 255 bytes, the text after it at 32",
       PortUse::kCommands,
       {Rx(7, addressed), Flush()},
       {"RX TEXT a=001 81" + Repeat(" 78", 254) + " cut @7", "RX TEXT" + Repeat(" 78", 32) + " @7",
        "RX TEXT" + Repeat(" 78", 13) + " @7"}},
  });
  // A sent frame at 255, plain or addressed; one that ends at its 255th byte is not cut.
  FrameCutter cutter;
  // 265 bytes: the first 255 go out as a cut frame and the other 10 stay open until the CR of the
  // next call ends them.
  cutter.Transmitted(std::string(255 + 10, 'y'), 1);
  cutter.Transmitted("\r", 2);
  // 1 + 253 + 1 = 255 bytes, so the ETX falls on the limit itself and the frame counts as ended,
  // not cut.
  cutter.Transmitted("\x81" + std::string(253, 'z') + "\x03", 3);
  const auto frames = cutter.TakeFrames();
  // ASSERT, because the lines below index the frames.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].bytes.size(), 255u);
  EXPECT_TRUE(frames[0].cutAtLimit);
  EXPECT_EQ(frames[1].bytes, "yyyyyyyyyy\r");
  EXPECT_FALSE(frames[1].cutAtLimit);
  EXPECT_EQ(frames[2].bytes.size(), 255u);
  EXPECT_FALSE(frames[2].cutAtLimit);
}

// A gap equal to the silence already cuts: 1999 after 0 joins, 3999 after 1999 does not, and the
// tick at 5999 ends what came at 3999. A reply time runs from the command to its reply byte, here
// 5000 - 100 = 4900. An addressed command also closes the text open before it, so 7A comes out
// ahead of it; a plain command does not, so the 06 from 10001 comes out after the command sent at
// 20000.
TEST(FrameCutter, ReceivedBytesEndBySilenceThirtyTwoBytesOrAnAddress) {
  Check({
      {"a gap shorter than the silence joins, a longer one cuts",
       PortUse::kCommands,
       {Rx(0, "AB"), Rx(1999, "CD"), Rx(3999, "EF"), Tick(5998), Tick(5999)},
       {"RX TEXT 41 42 43 44 @1999", "RX TEXT 45 46 @3999"}},
      {"32 bytes in one read give a line at once, the rest waits",
       PortUse::kCommands,
       {Rx(0, std::string(33, '0')), Tick(2000)},
       {"RX TEXT" + Repeat(" 30", 32) + " @0", "RX TEXT 30 @0"}},
      {"an address byte starts a frame of its own, ended by its ETX",
       PortUse::kCommands,
       {Rx(0,
           "x\x81\x02"
           "A"),
        Rx(500, "\x03y"), Flush()},
       {"RX TEXT 78 @0", "RX TEXT a=001 81 02 41 03 @500", "RX TEXT 79 @500"}},
      {"the byte after an addressed command is its reply, the rest text",
       PortUse::kCommands,
       {Rx(0, "z"), Tx(100, "\x85\x02}05\x03"),
        Rx(5000,
           "\x06"
           "AB"),
        Flush()},
       {"RX TEXT 7A @0", "TX CMD a=005 85 02 7D 30 35 03 @100",
        "RX REPLY a=005 06 reply=4900 @5000", "RX TEXT 41 42 @5000"}},
      {"no reply byte after a poll, an ACK or a plain command",
       PortUse::kCommands,
       {Tx(0, kPoll1), Rx(1, "\x06"), Tick(3000), Tx(10000, "\x06"), Rx(10001, "\x06"),
        Tx(20000, "A\r"), Rx(20001, "\x06"), Flush()},
       {"TX POLL a=001 81 02 3F 03 @0", "RX TEXT 06 @1", "TX ACK 06 @10000", "TX TEXT 41 0D @20000",
        "RX TEXT 06 @10001", "RX TEXT 06 @20001"}},
  });
}

// In a poll mode received bytes are held until the mode counts them, and a silence does not cut
// them: the first reply has a gap of 4000. In the second script one read brings 6 bytes; the count
// takes 4, and the 81 02 left over join the 00 03 of the next reply. After the time-out that took
// 2 bytes, the frame is stamped @10, the time of its own last byte, though 41 had come at 90. The
// 257-byte reply is cut at 255, which leaves 71 03.
TEST(FrameCutter, PollRepliesAreCutByTheModesCounts) {
  Check({
      {"both directions interleaved, a reply split over several reads",
       PortUse::kPolling,
       {Tx(0, kPoll1), Poll(1), Rx(4000, "\x81"), Rx(5000, "\x02"), Rx(9000, "A"), Rx(9500, "\x03"),
        Tx(9600, "\x06"), Counted(1, ReplyOutcome::kData, 4)},
       {"TX POLL a=001 81 02 3F 03 @0", "TX ACK 06 @9600", "RX DATA a=001 81 02 41 03 @9500"}},
      {"empty packets, and the address is the polled one whatever the reply says",
       PortUse::kPolling,
       {Tx(0, "\x82\x02?\x03"), Poll(2), Rx(10, kEmpty1 + "\x81\x02"),
        Counted(2, ReplyOutcome::kEmpty, 4), Tx(20, "\x83\x02?\x03"), Poll(3), Rx(30, "\x00\x03"s),
        Counted(3, ReplyOutcome::kEmpty, 4)},
       {"TX POLL a=002 82 02 3F 03 @0", "RX EMPTY a=002 81 02 00 03 @10",
        "TX POLL a=003 83 02 3F 03 @20", "RX EMPTY a=003 81 02 00 03 @30"}},
      {"a time-out takes what it took; late bytes open the next reply",
       PortUse::kPolling,
       {Tx(0, kPoll1), Poll(1), Rx(10, "\x81\x02"), Rx(90, "A"),
        Counted(1, ReplyOutcome::kTimeout, 2), Tx(100, "\x82\x02?\x03"), Poll(2), Rx(110, "\x03"),
        Counted(2, ReplyOutcome::kData, 2)},
       {"TX POLL a=001 81 02 3F 03 @0", "RX TEXT a=001 81 02 @10", "TX POLL a=002 82 02 3F 03 @100",
        "RX DATA a=002 41 03 @110"}},
      {"a time-out with nothing taken gives no line; held bytes go out when the port closes",
       PortUse::kPolling,
       {Tx(0, kPoll1), Poll(1), Counted(1, ReplyOutcome::kTimeout, 0), Rx(50, "junk"), Flush()},
       {"TX POLL a=001 81 02 3F 03 @0", "RX TEXT 6A 75 6E 6B @50"}},
      {"a poll whose address byte is below 0x80 (address 200) is named by the mode",
       PortUse::kPolling,
       {Tx(0, "\x48\x02?\x03"), Poll(200),
        Rx(8,
           "\x48\x02"
           "A\x03"),
        Counted(200, ReplyOutcome::kData, 4)},
       {"TX POLL a=200 48 02 3F 03 @0", "RX DATA a=200 48 02 41 03 @8"}},
      {"a reply over 255 bytes: the piece with the ETX has the kind",
       PortUse::kPolling,
       {Poll(1), Rx(1, "\x81" + std::string(255, 'q') + "\x03"), Counted(1, ReplyOutcome::kData)},
       {"RX TEXT a=001 81" + Repeat(" 71", 254) + " cut @1", "RX DATA a=001 71 03 @1"}},
  });
}

// A collision is told before the bytes it kept: the frame the next received byte joins is
// marked, whether the mode holds it or not, and no other.
TEST(FrameCutter, TheFrameACollisionFallsInIsMarked) {
  // The mark goes to the whole frame, also to bytes that were in it before the collision: "c" came
  // first and shares the marked line with "def". It is used up by that frame, so the next poll's
  // reply is clear, and a Flush drops a mark that no byte has claimed yet.
  Check({
      {"outside the poll modes: the text frame, not the one before it",
       PortUse::kCommands,
       {Rx(0, "ab"), Tick(2000), Rx(3000, "c"), Collision(), Rx(3001, "de"), Rx(3002, "f"),
        Tick(9000), Rx(9001, "g"), Flush()},
       {"RX TEXT 61 62 @0", "RX TEXT 63 64 65 66 collision @3002", "RX TEXT 67 @9001"}},
      {"a command's reply byte",
       PortUse::kCommands,
       {Tx(0, "\x85\x02]07\x03"), Collision(), Rx(700, "\x15")},
       {"TX CMD a=005 85 02 5D 30 37 03 @0", "RX REPLY a=005 15 collision reply=700 @700"}},
      {"a poll reply: the packet it is in, whatever the count cuts",
       PortUse::kPolling,
       {Tx(0, kPoll1), Poll(1), Collision(), Rx(10, "\x81\x02"), Rx(20, "A\x03"),
        Counted(1, ReplyOutcome::kData, 4), Tx(100, kPoll1), Poll(1), Rx(110, kEmpty1),
        Counted(1, ReplyOutcome::kEmpty, 4)},
       {"TX POLL a=001 81 02 3F 03 @0", "RX DATA a=001 81 02 41 03 collision @20",
        "TX POLL a=001 81 02 3F 03 @100", "RX EMPTY a=001 81 02 00 03 @110"}},
      {"one told as the port closes marks nothing after it",
       PortUse::kCommands,
       {Collision(), Flush(), Rx(10, "x"), Flush()},
       {"RX TEXT 78 @10"}},
  });
}

// An echo ends at its ETX or as a lone ACK, as the sent frame did; other bytes wait for the
// silence, 500 + 2000 = 2500. In Terminal Mode the echoed key is a line at once, so that script
// needs no tick.
TEST(FrameCutter, EchoIsCutLikeWhatWasSent) {
  Check({
      {"an echoed poll and ACK, then an echoed key in Terminal Mode",
       PortUse::kCommands,
       {Tx(0, kPoll1), Echo(300, kPoll1), Echo(400, "\x06"), Echo(500, "ab"), Tick(2499),
        Tick(2500)},
       {"TX POLL a=001 81 02 3F 03 @0", "RX ECHO a=001 81 02 3F 03 @300", "RX ECHO 06 @400",
        "RX ECHO 61 62 @500"}},
      {"Terminal Mode echo",
       PortUse::kTerminal,
       {Tx(0, "k"), Echo(10, "k")},
       {"TX TEXT 6B @0", "RX ECHO 6B @10"}},
  });
}

TEST(FrameCutter, DeadlinesAndTheBoundOfOpenFrames) {
  FrameCutter cutter;
  cutter.SetSilence(2000);
  // With nothing open there is neither a deadline nor an earliest time.
  EXPECT_EQ(cutter.NextCut(), std::nullopt);
  EXPECT_EQ(cutter.EarliestOpen(), std::nullopt);
  cutter.Received("a", 100);
  cutter.Received("b", 700);
  cutter.Transmitted("\x81\x02", 300);
  // The received text ends at 700 + 2000 and the sent frame at 300 + kUnfinishedTx; the nearer one
  // is the next cut.
  EXPECT_EQ(cutter.NextCut(), 2700);
  // 300 and not 100: an open frame counts with the time of its last byte, and "ab" has 700.
  EXPECT_EQ(cutter.EarliestOpen(), 300);
  cutter.Tick(2700);
  // The tick ended the received text, so the deadline of the sent frame is the one left.
  EXPECT_EQ(cutter.NextCut(), 300 + FrameCutter::kUnfinishedTx);
  // Held bytes of a poll mode wait for the mode's count, not for a deadline.
  cutter.SetUse(PortUse::kPolling);
  cutter.Received("\x81", 5000);
  // The sent bytes left open from 300 no longer count either, now that the use has changed.
  EXPECT_EQ(cutter.NextCut(), std::nullopt);
  EXPECT_EQ(cutter.EarliestOpen(), 5000);
  // A held backlog past its limit goes out as received text.
  cutter.TakeFrames();
  // With the 81 already held this is one byte over the limit.
  cutter.Received(std::string(FrameCutter::kHeldLimit, 'h'), 6000);
  const auto frames = cutter.TakeFrames();
  ASSERT_FALSE(frames.empty());
  // The byte held longest leads the text, so the backlog goes out in the order it came. The ASSERT
  // above guards front(), which must not be called on an empty list.
  EXPECT_EQ(frames.front().bytes.substr(0, 2), "\x81h");
}

}  // namespace
