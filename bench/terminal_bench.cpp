// Cost of terminal mode's loop per received byte, logic alone: the receive interrupt storing
// the byte, WaitByte taking it, its display text shown on the grid, the look for a key and the
// presenting rule. The port, keys and clock are the cheapest stand-ins, so what is measured is
// the console's own work; the figures of the whole console in a terminal come from
// bench/terminal_tmux_bench.py.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "modes/terminal_mode.h"
#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/port_io.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"

namespace {

constexpr uint16_t kIir = kCom1Base + kUartIir;
constexpr uint16_t kMsr = kCom1Base + kUartMsr;
constexpr uint16_t kLsr = kCom1Base + kUartLsr;
constexpr uint16_t kRbr = kCom1Base + kUartRbr;

// A UART that is always present and ready, whose received byte counts through the printable
// characters and a control byte now and then.
class QuietPort : public platform::PortIoDevice {
 public:
  uint8_t In(uint16_t port) override {
    if (port == kIir) return 0x01;
    if (port == kMsr) return kMsrCts;
    if (port == kLsr) return kLsrThrEmpty;
    if (port == kRbr) return static_cast<uint8_t>(next_++ % 100 == 0 ? '\r' : 32 + next_ % 95);
    return 0;
  }
  void Out(uint16_t, uint8_t) override {}
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
  platform::InterruptHandler GetVector(uint8_t number) override { return vectors_[number]; }
  void SetVector(uint8_t number, platform::InterruptHandler handler) override {
    vectors_[number] = handler;
  }
  void SerialLineInit(uint8_t, uint8_t) override {}
  void Pause1ms(uint32_t, uint32_t) override {}
  void AwaitByteOrKey(uint32_t) override {}

 private:
  uint32_t next_ = 0;
  platform::InterruptHandler vectors_[256] = {};
};

class SteadyClock : public platform::ClockDevice {
 public:
  void PauseMs(uint32_t) override {}
  uint64_t NowMs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
};

// The peer and the keyboard in one: while bytes remain to be sent, each look for a key first
// lets the receive interrupt store a burst of them; when all are shown, Esc is waiting.
class FeedingKeys : public platform::KeySourceDevice {
 public:
  void Start(int64_t bytes, int burst) {
    remaining_ = bytes;
    burst_ = burst;
  }
  uint8_t ReadChar() override { return 27; }
  bool KeyWaiting() override {
    if (UartPort.rxHead != UartPort.rxTail) return false;
    if (remaining_ <= 0) return true;
    for (int i = 0; i < burst_ && remaining_ > 0; ++i, --remaining_) ReceiveInterrupt();
    return false;
  }

 private:
  int64_t remaining_ = 0;
  int burst_ = 1;
};

class CountingPresenter : public platform::ScreenPresenter {
 public:
  void Present() override { ++presentations; }
  uint64_t presentations = 0;
};

void BM_TerminalModePerReceivedByte(benchmark::State& state) {
  QuietPort port;
  SteadyClock clock;
  FeedingKeys keys;
  CountingPresenter presenter;
  platform::BindPortIo(&port);
  platform::BindClock(&clock);
  platform::BindKeySource(&keys);
  platform::BindScreenPresenter(&presenter);
  platform::InitTextScreen();
  SetDefaultSettings();
  interfaceSelected = true;
  const int64_t bytesPerRun = 1 << 20;
  for (auto _ : state) {
    keys.Start(bytesPerRun, static_cast<int>(state.range(0)));
    TerminalMode();
  }
  state.SetBytesProcessed(state.iterations() * bytesPerRun);
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(state.iterations() * bytesPerRun),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["presentations_per_run"] =
      static_cast<double>(presenter.presentations) / static_cast<double>(state.iterations());
  platform::BindScreenPresenter(nullptr);
}
// Bursts of 1 byte (a byte a turn, the ring never holds more) and of 4000 (a full ring).
BENCHMARK(BM_TerminalModePerReceivedByte)->Arg(1)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
