// What the capture costs the console: one poll cycle (the poll frame, a reply in two reads, the
// ACK, the count) through the capture with its lines written out, and received text at a
// byte a read, as Terminal Mode sees a reader's bar codes. Memory stays bounded however many
// cycles run.
#include <benchmark/benchmark.h>

#include <string>

#include "capture/capture.h"

namespace {

using capture::Micros;

capture::PortOpening Port() {
  capture::PortOpening port;
  port.path = "/dev/ttyUSB0";
  port.device = "/dev/ttyUSB0";
  return port;
}

void BM_CapturePollCycle(benchmark::State& state) {
  Micros now = 1798107302LL * 1000000;
  capture::Capture c({"bench", now, 0});
  c.ModeOpensPort("Poll Mode - All Addresses", capture::PortUse::kPolling, now);
  c.PortOpened(Port(), now);
  uint8_t address = 0;
  size_t written = 0;
  for (auto _ : state) {
    address = static_cast<uint8_t>((address + 1) % 32);
    const char a = static_cast<char>(0x80 + address);
    c.Transmitted(std::string{a, 2, '?', 3}, now += 10);
    c.PollSent(address, now);
    c.Received(std::string{a, 2}, now += 3000);
    c.Received(std::string{'1', '2', '3', 3}, now += 500);
    c.Transmitted("\x06", now += 100);
    c.ReplyCounted(address, capture::ReplyOutcome::kData, 6, now);
    if (c.OutputDue(now)) {
      written += c.Output().size();
      c.OutputWritten(c.Output().size());
    }
  }
  benchmark::DoNotOptimize(written);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CapturePollCycle);

void BM_CaptureReceivedText(benchmark::State& state) {
  Micros now = 1798107302LL * 1000000;
  capture::Capture c({"bench", now, 0});
  c.ModeOpensPort("Terminal Mode", capture::PortUse::kTerminal, now);
  c.PortOpened(Port(), now);
  const std::string text = "*CODE39-0123456789*\r";
  size_t i = 0;
  for (auto _ : state) {
    c.Received(std::string_view(&text[i], 1), now += 1042);
    if (++i == text.size()) i = 0;
    if (c.OutputDue(now)) c.OutputWritten(c.Output().size());
  }
  state.SetBytesProcessed(state.iterations());
}
BENCHMARK(BM_CaptureReceivedText);

}  // namespace
