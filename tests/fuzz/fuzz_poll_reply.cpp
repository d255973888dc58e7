// The poll modes' reply collection and MakePrintable. One of the two poll modes runs on the test
// platform with the fuzz input as the reader's replies (any bytes, early or late, byte by byte)
// and as the operator's keys at the end of each cycle (none, a stray key, a hold), for a bounded
// number of cycles and then Esc. After every cycle: the counters add up, every frame and ACK on
// the line is accounted for, nothing outside the output area and the counter line has changed,
// the reply's line shows the reply, and MakePrintable is at most 255 bytes with no control byte.
// After Esc the port is closed and the vectors are back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "aborting_terminator.h"
#include "fuzz_check.h"
#include "modes/poll_modes.h"
#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/port_io.h"
#include "platform/core/program_end.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "platform/test/sim_uart.h"
#include "platform/test/virtual_clock.h"
#include "serial/command_frame.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"
#include "support/console_state.h"

namespace {

AbortingTerminator terminator;

constexpr uint8_t kF1Scan = 59;
constexpr uint8_t kEscChar = 27;

// The caret rendering read afresh: each control byte becomes two, the result stops at 255.
std::string ReferencePrintable(std::string_view text) {
  std::string out;
  auto put = [&](char c) {
    if (out.size() < 255) out += c;
  };
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32) {
      put('^');
      put(static_cast<char>(b + 64));
    } else {
      put(c);
    }
  }
  return out;
}

void CheckPrintable(std::string_view text) {
  const ShortString shown = MakePrintable(text);
  FUZZ_CHECK(shown.Length() <= 255, "MakePrintable of %zu bytes gave %d", text.size(),
             shown.Length());
  for (char c : shown.View())
    FUZZ_CHECK(static_cast<uint8_t>(c) >= 32, "MakePrintable left byte %02X",
               static_cast<uint8_t>(c));
  FUZZ_CHECK(shown.View() == ReferencePrintable(text), "MakePrintable of %zu bytes differs",
             text.size());
}

// A key that neither holds nor leaves: its KeyCode is not 128 (F1) or 147 (Esc).
std::vector<uint8_t> StrayKey(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) {
    uint8_t scan = in.ConsumeIntegral<uint8_t>();
    if (scan == kF1Scan || scan == 128 || scan == 147) scan = 60;
    return {0, scan};
  }
  uint8_t ch = in.ConsumeIntegral<uint8_t>();
  if (ch == 0 || ch == kEscChar || ch == 128 || ch == 147) ch = 'x';
  return {ch};
}

// The operator: at the end of each cycle the input decides what is typed; after the last
// cycle, Esc. A read of a key nobody typed is a fault of the mode.
class CycleKeys : public platform::KeySourceDevice {
 public:
  CycleKeys(FuzzedDataProvider& in, platform::VirtualClock& clock, int cycles,
            std::function<void(int)> atCycleEnd)
      : in_(in), clock_(clock), cycles_(cycles), atCycleEnd_(std::move(atCycleEnd)) {}

  bool KeyWaiting() override {
    FUZZ_CHECK(typed_.empty(), "a look for a key with %zu bytes of keys unread", typed_.size());
    atCycleEnd_(++cycle_);
    if (cycle_ >= cycles_) {
      typed_.push_back(kEscChar);
      return true;
    }
    switch (in_.ConsumeIntegralInRange(0, 5)) {
      case 0:
      case 1:  // a stray key, read and ignored
        Type(StrayKey(in_));
        break;
      case 2: {  // a hold: F1, keys that do not release it (Esc among them), F1
        Type({0, kF1Scan});
        for (int n = in_.ConsumeIntegralInRange(0, 3); n > 0; --n)
          Type(in_.ConsumeBool() ? std::vector<uint8_t>{kEscChar} : StrayKey(in_));
        Type({0, kF1Scan});
        break;
      }
      default:
        break;
    }
    return !typed_.empty();
  }

  uint8_t ReadChar() override {
    FUZZ_CHECK(!typed_.empty(), "cycle %d: a key read that nobody typed", cycle_);
    // Typing takes time: the reader's late bytes arrive meanwhile, during a hold too.
    clock_.AdvanceTo(clock_.NowMs() + in_.ConsumeIntegralInRange(0, 40));
    const uint8_t b = typed_.front();
    typed_.pop_front();
    return b;
  }

  int Cycle() const { return cycle_; }

 private:
  void Type(const std::vector<uint8_t>& bytes) {
    typed_.insert(typed_.end(), bytes.begin(), bytes.end());
  }

  FuzzedDataProvider& in_;
  platform::VirtualClock& clock_;
  int cycles_;
  std::function<void(int)> atCycleEnd_;
  std::deque<uint8_t> typed_;
  int cycle_ = 0;
};

using Grid = decltype(platform::TextScreen.cells);

// The rows a cycle may change inside the frame: the counter line and the output area, both
// columns 2 to 79 (0-based rows here).
bool InsideChanges(int row) { return row == 6 || (row >= 8 && row <= 22); }

// The first cell outside the output area and the counter line that differs from `drawn`, as
// a 0-based index; -1 when there is none. Rows are compared as memory, for speed.
int FirstChangeOutside(const Grid& drawn) {
  const Grid& now = platform::TextScreen.cells;
  for (int row = 0; row < platform::kScreenRows; ++row) {
    const int first = InsideChanges(row) ? 1 : 0;
    const int last = InsideChanges(row) ? 78 : -1;
    if (first == 0) {
      if (std::memcmp(now[row], drawn[row], sizeof now[row]) == 0) continue;
    } else if (std::memcmp(&now[row][0], &drawn[row][0], sizeof now[row][0]) == 0 &&
               std::memcmp(&now[row][79], &drawn[row][79], sizeof now[row][79]) == 0) {
      continue;
    }
    for (int column = 0; column < platform::kScreenColumns; ++column) {
      if (column >= first && column <= last) continue;
      if (std::memcmp(&now[row][column], &drawn[row][column], sizeof now[row][column]) != 0)
        return row * platform::kScreenColumns + column;
    }
  }
  return -1;
}

struct PollRun {
  bool allAddresses;
  bool sending = false;         // the first poll went out
  std::vector<uint8_t> polled;  // the address byte of every poll frame
  size_t acks = 0;
  Grid drawn = {};      // the screen as the mode drew it, before the first poll
  uint8_t lastRow = 8;  // outputRow after the previous cycle
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  platform::VirtualClock clock;
  platform::SimUart sim(clock);
  platform::InitTextScreen();
  platform::BindClock(&clock);
  platform::BindPortIo(&sim);
  platform::BindProgramTerminator(&terminator);
  platform::BindScreenPresenter(nullptr);
  platform::SetExitProc(nullptr);
  ResetConsoleState();

  PollRun run;
  run.allAddresses = in.ConsumeBool();
  TInterfaceSettings& s = InterfaceSettings;
  interfaceSelected = true;
  s.protocol.Assign("Yes");
  s.pollTimeout = in.ConsumeIntegralInRange(0, 30);
  s.machineSpeed = in.ConsumeIntegralInRange(1, 9);
  s.pollingDelay = in.ConsumeIntegralInRange(0, 300);
  s.displayAllPolls = in.ConsumeBool();
  s.colourScreen = in.ConsumeBool();
  s.pollRange = in.ConsumeIntegralInRange<uint8_t>(1, kPollRangeCount);
  s.unitAddress = in.ConsumeIntegralInRange(0, 999);
  // Unit 134 (and 390, ...) sends the address byte 06h, which the line cannot tell from ACK.
  if (s.unitAddress % 256 == 134) ++s.unitAddress;
  unitAddressText = RebuildNumberText(s.unitAddress, 3);
  const int cycles = in.ConsumeIntegralInRange(1, 24);
  const int32_t replyTimeoutMs = s.pollTimeout * s.machineSpeed;

  // The reader: each poll frame is answered with the next reply of the input, its bytes
  // arriving at once or later, one by one.
  std::string frame;
  sim.SetResponder([&](uint8_t byte, uint64_t atMs) {
    if (!run.sending) std::memcpy(run.drawn, platform::TextScreen.cells, sizeof run.drawn);
    run.sending = true;
    if (frame.empty() && byte == kAck) {
      ++run.acks;
      return;
    }
    frame += static_cast<char>(byte);
    if (frame.size() < 4) return;
    FUZZ_CHECK(frame.substr(1) == "\x02?\x03", "not a poll frame on the line");
    run.polled.push_back(static_cast<uint8_t>(frame[0]));
    frame.clear();
    const uint64_t delay = in.ConsumeIntegralInRange<uint64_t>(0, 2 * replyTimeoutMs + 2);
    const uint64_t gap = in.ConsumeIntegralInRange<uint64_t>(0, replyTimeoutMs + 1);
    const std::string reply = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 300));
    CheckPrintable(reply);
    for (size_t i = 0; i < reply.size(); ++i) {
      const uint64_t at = atMs + delay + i * gap;
      if (at == atMs)
        sim.Arrive(reply.substr(i, 1));
      else
        sim.Arrive(reply.substr(i, 1), at);
    }
  });

  auto atCycleEnd = [&](int cycle) {
    const TPollCounters& c = PollCounters;
    FUZZ_CHECK(c.pollsSent == static_cast<uint32_t>(cycle), "%u polls after %d cycles", c.pollsSent,
               cycle);
    FUZZ_CHECK(c.pollsSent == c.timeouts + c.dataPackets + c.emptyPackets,
               "polls %u, time-outs %u, data %u, empty %u", c.pollsSent, c.timeouts, c.dataPackets,
               c.emptyPackets);
    FUZZ_CHECK(run.acks == c.dataPackets + c.emptyPackets, "%zu ACKs for %u packets", run.acks,
               c.dataPackets + c.emptyPackets);
    FUZZ_CHECK(run.polled.size() == static_cast<size_t>(cycle), "%zu poll frames in %d cycles",
               run.polled.size(), cycle);
    const uint8_t addressByte = run.polled.back();
    const int address = run.allAddresses ? PollRangeBounds[s.pollRange].low +
                                               (cycle - 1) % (PollRangeBounds[s.pollRange].high -
                                                              PollRangeBounds[s.pollRange].low + 1)
                                         : s.unitAddress % 256;
    FUZZ_CHECK(addressByte == static_cast<uint8_t>(0x80 + address),
               "poll %d with address byte %02X, address %d expected", cycle, addressByte, address);

    // Nothing but the output area and the counter line has changed.
    if (const int i = FirstChangeOutside(run.drawn); i >= 0) {
      const int row = i / platform::kScreenColumns, column = i % platform::kScreenColumns;
      const platform::ScreenCell now = platform::TextScreen.cells[row][column];
      const platform::ScreenCell was = run.drawn[row][column];
      FUZZ_CHECK(false, "cycle %d changed column %d, row %d: %02X/%02X, was %02X/%02X", cycle,
                 column + 1, row + 1, now.ch, now.attr, was.ch, was.attr);
    }
    char counters[128];
    std::snprintf(counters, sizeof counters,
                  "Polls:%6u Timeouts:%6u Data Packets Received:%6u Empty Packets:%6u", c.pollsSent,
                  c.timeouts, c.dataPackets, c.emptyPackets);
    FUZZ_CHECK(platform::RowText(7, 2, 78) == counters, "counter line \"%.*s\"", 78,
               platform::RowText(7, 2, 78).data());

    // The reply and its line.
    CheckPrintable(replyBuffer.View());
    FUZZ_CHECK(outputRow >= 8 && outputRow <= 23, "outputRow %d", outputRow);
    if (replyBuffer.Empty() && !s.displayAllPolls) {
      FUZZ_CHECK(outputRow == run.lastRow, "cycle %d wrote a line for nothing", cycle);
    } else {
      std::string line;
      if (run.allAddresses) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%3d-->", address);
        line = prefix;
      }
      line += replyBuffer.Empty() ? std::string("timeout") : ReferencePrintable(replyBuffer.View());
      line = line.substr(0, 78);
      FUZZ_CHECK(outputRow == (run.lastRow == 23 ? 23 : run.lastRow + 1),
                 "cycle %d: row %d after %d", cycle, outputRow, run.lastRow);
      FUZZ_CHECK(platform::RowText(outputRow, 2, static_cast<int>(line.size())) == line,
                 "cycle %d: row %d does not show the reply", cycle, outputRow);
    }
    run.lastRow = outputRow;
  };

  CycleKeys keys(in, clock, cycles, atCycleEnd);
  platform::BindKeySource(&keys);
  if (run.allAddresses)
    PollAllAddresses();
  else
    PollCurrentAddress();

  FUZZ_CHECK(keys.Cycle() == cycles, "left after %d of %d cycles", keys.Cycle(), cycles);
  FUZZ_CHECK(!sim.IsOpen(1) && !sim.IsOpen(2) && sim.Ier(1) == 0 && sim.Ier(2) == 0,
             "the port is still open");
  FUZZ_CHECK(!UartPort.portOpen, "the driver thinks the port is open");
  FUZZ_CHECK(sim.GetVector(0x0B) == platform::SimUart::InitialVector(0x0B) &&
                 sim.GetVector(0x0C) == platform::SimUart::InitialVector(0x0C),
             "the serial vectors were not put back");
  platform::BindKeySource(nullptr);
  platform::BindPortIo(nullptr);
  platform::BindClock(nullptr);
  return 0;
}
