#include "modes/poll_modes.h"

#include <cstdio>

#include "modes/mode_names.h"
#include "modes/mode_port.h"
#include "modes/mode_refusal.h"
#include "modes/scaled_pause.h"
#include "modes/work_area.h"
#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/line_events.h"
#include "platform/core/text_screen.h"
#include "serial/command_frame.h"
#include "serial/uart.h"
#include "toolkit/keys.h"
#include "toolkit/screen_primitives.h"

const TPollRangeBounds PollRangeBounds[kPollRangeCount + 1] = {
    {0, 0},   {0, 127},  {0, 31},  {0, 63},   {0, 95},   {32, 63},
    {32, 95}, {32, 127}, {64, 95}, {64, 127}, {96, 127},
};

TPollCounters PollCounters = {};
ShortString replyBuffer;
uint8_t outputRow = 8;

namespace {
// The addresses of the range being polled, set as Poll Mode - All Addresses starts.
uint8_t pollRangeLow = 0;
uint8_t pollRangeHigh = 127;
// The bytes CollectReply took from the ring for the reply being counted, ETX included.
size_t replyBytesTaken = 0;
}  // namespace

void ResetPollModeState() {
  PollCounters = {};
  replyBuffer.Clear();
  outputRow = 8;
  pollRangeLow = 0;
  pollRangeHigh = 127;
  replyBytesTaken = 0;
}

namespace {

constexpr const char* kHelpLine = "<F1>  Hold Screen   <ESCAPE> Exit Polling Mode";
constexpr int kOutputLeft = 2;
constexpr int kOutputRight = 79;
constexpr int kOutputTop = 9;
constexpr int kOutputBottom = 23;
constexpr uint8_t kPollCommand = '?';
// Base value of the pause between a reply's ETX and the ACK, current address mode only.
constexpr int32_t kAckPauseMs = 10;

void ShowHelpLine() {
  ClearRow(25);
  platform::WriteAt(20, 25, kHelpLine);
  UseNormalColours();
}

void DrawPollScreen(PollMode mode) {
  DrawWorkArea();
  UseHeadingColours();
  if (mode == PollMode::kCurrentAddress) {
    platform::WriteAt(21, 5, "QUILLMARCH POLLING ROUTINE - ADDRESS: ");
    platform::WriteText(unitAddressText.View());
  } else {
    platform::WriteAt(19, 5, "QUILLMARCH POLLING ROUTINE - ADDRESSES ");
    platform::WriteText(PollRangeNames[InterfaceSettings.pollRange]);
  }
  UseHighlightColours();
  ShowHelpLine();
}

void StepAddress() {
  currentAddress = static_cast<uint8_t>(currentAddress + 1);
  if (currentAddress == pollRangeHigh + 1) currentAddress = pollRangeLow;
}

// The poll frame is always in the addressed form, whatever the protocol text says.
void SendPollFrame() {
  CommandFrame.Clear();
  CommandFrame.Append(static_cast<uint8_t>(0x80 + currentAddress));
  CommandFrame.Append(kStx);
  CommandFrame.Append(kPollCommand);
  CommandFrame.Append(kEtx);
  SendText(CommandFrame.View());
}

// Takes the reply byte by byte, each byte with the whole reply time-out, up to its ETX. A line
// that keeps sending without an ETX ends the reply when it fills the buffer: that reply is no
// packet and counts as a time-out, so that the mode goes on to its pause and its key look.
void CollectReply() {
  replyBuffer.Clear();
  lastReceivedByte = ' ';
  replyTimedOut = 0;
  replyBytesTaken = 0;
  replyTimeout = InterfaceSettings.pollTimeout * InterfaceSettings.machineSpeed;
  do {
    WaitByte(replyTimeout, lastReceivedByte, replyTimedOut);
    if (replyTimedOut != 0) continue;
    replyBuffer.Append(lastReceivedByte);
    ++replyBytesTaken;
  } while (replyTimedOut == 0 && lastReceivedByte != kEtx &&
           replyBuffer.Length() < ShortString::kCapacity);
  if (lastReceivedByte != kEtx) replyTimedOut = 1;
}

// A reply of fewer than three bytes carries no data byte: it counts as an empty packet. Each
// count is published with the polled address, so that a record of the line counts the same.
void CountReply(PollMode mode) {
  if (replyTimedOut != 0) {
    ++PollCounters.timeouts;
    platform::ReplyCounted(currentAddress, platform::ReplyOutcome::kTimeout, replyBytesTaken);
  }
  if (lastReceivedByte != kEtx) return;
  if (mode == PollMode::kCurrentAddress) PauseScaled(kAckPauseMs);
  constexpr char kAckText[] = {static_cast<char>(kAck)};
  SendText(std::string_view(kAckText, 1));
  if (replyBuffer.Length() < 3 || replyBuffer.At(3) == 0x00) {
    ++PollCounters.emptyPackets;
    platform::ReplyCounted(currentAddress, platform::ReplyOutcome::kEmpty, replyBytesTaken);
  } else {
    ++PollCounters.dataPackets;
    platform::ReplyCounted(currentAddress, platform::ReplyOutcome::kData, replyBytesTaken);
  }
}

// The reply through MakePrintable, or a timeout line; clipped at the area's right edge so that
// the frame stays whole.
void WriteOutputLine(PollMode mode) {
  if (replyBuffer.Empty() && !InterfaceSettings.displayAllPolls) return;
  ShortString line;
  if (mode == PollMode::kAllAddresses) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%3d-->", currentAddress);
    line.Append(prefix);
  }
  if (replyBuffer.Empty())
    line.Append("timeout");
  else
    line.Append(MakePrintable(replyBuffer.View()).View());
  NextOutputLine();
  constexpr int kWidth = kOutputRight - kOutputLeft + 1;
  platform::WriteAt(kOutputLeft, outputRow, line.View().substr(0, kWidth));
}

// One poll cycle, then a look at the keyboard. False when the operator pressed Esc.
bool PollOnce(PollMode mode) {
  PollCycle(mode);
  if (!platform::KeySourceKeyWaiting()) return true;
  ReadKeyCode();
  if (KeyCode == keycode::kEsc) return false;
  if (KeyCode == keycode::kF1) HoldDisplay();
  return true;
}

void RunPollMode(PollMode mode) {
  UseNormalColours();
  if (RefuseToStart(ReaderMode::kPollModes)) return;
  DrawPollScreen(mode);
  platform::ModeOpensPort(
      mode == PollMode::kCurrentAddress ? kPollCurrentAddressName : kPollAllAddressesName,
      platform::PortUse::kPolling);
  if (OpenSettingsPort()) {
    if (mode == PollMode::kCurrentAddress) {
      BeginPollingAddress(static_cast<uint8_t>(InterfaceSettings.unitAddress % 256));
    } else {
      const TPollRangeBounds& range = PollRangeBounds[InterfaceSettings.pollRange];
      BeginPollingRange(range.low, range.high);
    }
    while (PollOnce(mode)) {
    }
    platform::PollModeEnded();
  } else {
    ReportPortFailure(10, 10);
  }
  CloseSettingsPort();
}

}  // namespace

void BeginPollingAddress(uint8_t address) {
  PollCounters = {};
  outputRow = kOutputTop - 1;
  currentAddress = address;
  ShowPollCounters();
}

void BeginPollingRange(uint8_t low, uint8_t high) {
  pollRangeLow = low;
  pollRangeHigh = high;
  BeginPollingAddress(static_cast<uint8_t>(low - 1));
}

void PollCycle(PollMode mode) {
  if (mode == PollMode::kAllAddresses) StepAddress();
  SendPollFrame();
  ++PollCounters.pollsSent;
  platform::PollSent(currentAddress);
  ShowPollCounters();
  CollectReply();
  CountReply(mode);
  ShowPollCounters();
  WriteOutputLine(mode);
  PauseScaled(InterfaceSettings.pollingDelay);
}

void ShowPollCounters() {
  char line[128];
  std::snprintf(line, sizeof line,
                "Polls:%6u Timeouts:%6u Data Packets Received:%6u Empty Packets:%6u",
                PollCounters.pollsSent, PollCounters.timeouts, PollCounters.dataPackets,
                PollCounters.emptyPackets);
  platform::WriteAt(2, 7, line);
}

void NextOutputLine() {
  ++outputRow;
  if (outputRow != kOutputBottom + 1) return;
  const uint8_t blank = InterfaceSettings.colourScreen ? 0x1F : 0x07;
  platform::ScrollUpRect(kOutputLeft, kOutputTop, kOutputRight, kOutputBottom, 1, blank);
  outputRow = kOutputBottom;
}

void HoldDisplay() {
  UseHighlightColours();
  ClearRow(25);
  platform::WriteAt(20, 25, "Display on Hold - hit F1 to Release");
  do {
    ReadKeyCode();
  } while (KeyCode != keycode::kF1);
  ShowHelpLine();
}

void PollCurrentAddress() { RunPollMode(PollMode::kCurrentAddress); }

void PollAllAddresses() { RunPollMode(PollMode::kAllAddresses); }
