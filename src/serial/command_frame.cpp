#include "serial/command_frame.h"

#include "platform/core/clock.h"
#include "platform/core/command_events.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"

ShortString CommandFrame;
int32_t replyTimeout = 0;
uint8_t lastReceivedByte = 0;
int16_t replyTimedOut = 0;

void ResetCommandFrameState() {
  CommandFrame.Clear();
  replyTimeout = 0;
  lastReceivedByte = 0;
  replyTimedOut = 0;
}

namespace {

constexpr uint8_t kAddressBit = 0x80;  // set in the address byte of the addressed form
constexpr uint8_t kFirstPrintable = 32;
constexpr uint8_t kCaretOffset = 64;  // ^@ for 0, ^M for 13, ^_ for 31

// The 32-bit product of a base time and the speed factor, wrapping as 32-bit arithmetic does.
int32_t Product32(int32_t a, int32_t b) {
  // Multiplied unsigned because signed overflow is undefined in C++.
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace

void FrameCommand(std::string_view commandText) {
  CommandFrame.Clear();
  if (ProtocolOn()) {
    // Address 5 goes out as 85h.
    CommandFrame.Append(static_cast<uint8_t>(kAddressBit + currentAddress));
    CommandFrame.Append(kStx);
    CommandFrame.Append(commandText);
    CommandFrame.Append(kEtx);
  } else {
    CommandFrame.Append(commandText);
    CommandFrame.Append(kCr);
  }
}

void SendCommand() {
  SendText(CommandFrame.View());
  replyTimeout = Product32(InterfaceSettings.pollTimeout, InterfaceSettings.machineSpeed);
  platform::CommandOutcome outcome;
  if (ProtocolOn()) {
    // The reply's time only for whoever listens: the clock is read for nothing else here.
    const bool timed = platform::CommandEventsBound() && platform::ClockBound();
    const uint64_t sentAt = timed ? platform::NowMs() : 0;
    WaitByte(replyTimeout, lastReceivedByte, replyTimedOut);
    outcome.addressed = true;
    outcome.address = currentAddress;
    outcome.replied = replyTimedOut == 0;
    outcome.reply = outcome.replied ? lastReceivedByte : 0;
    const uint64_t took = timed ? platform::NowMs() - sentAt : 0;
    outcome.afterMs = took > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(took);
  }
  platform::CommandSent(outcome);
}

ShortString MakePrintable(std::string_view text) {
  ShortString result;
  for (char c : text) {
    const uint8_t code = static_cast<uint8_t>(c);
    if (code < kFirstPrintable) {
      result.Append('^');
      result.Append(static_cast<uint8_t>(code + kCaretOffset));
    } else {
      result.Append(code);
    }
  }
  return result;
}
