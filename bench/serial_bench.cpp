// The receive path over a pseudo-terminal: far end -> receive thread -> ring -> WaitByte.
//  - SerialReceiveThroughput: bytes per second, 2048-byte chunks written and taken.
//  - SerialReceiveLatency: a byte written at the far end at a random moment while the console
//    waits in WaitByte, to WaitByte returning it; median and 99th percentile in microseconds.
//  - SerialReceiveCpuAt960: the wire's rate at 9600 baud (960 bytes/s) for two seconds; the CPU
//    time of the receive thread and the waiting foreground, in percent of one core.
//  - WaitByteLength/T: a WaitByte of T ms with nothing arriving; its length in ms and its ratio
//    to T (a wait of T makes T - 1 pauses of 1 ms, so the exact length is T - 1 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/port_io.h"
#include "platform/host/process/host_clock.h"
#include "platform/host/serial/uart_emulation.h"
#include "serial/uart.h"

namespace {

using Clock = std::chrono::steady_clock;

// The process clock adds up all threads and the thread clock covers only the calling thread, so a
// thread's own share has to be read on that thread.
double CpuSeconds(clockid_t which) {
  timespec now{};
  clock_gettime(which, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A pseudo-terminal pair with the near end opened as COM1 through the driver.
class Line {
 public:
  // Each early return leaves ok_ false, which callers must check through Ok() before using the
  // line. The port's name is in the environment and the emulation is bound before the driver is
  // touched, and the vectors are saved before OpenPort so that the destructor can put them back.
  Line() {
    far_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (far_ < 0 || grantpt(far_) != 0 || unlockpt(far_) != 0) return;
    char name[128] = {};
    if (ptsname_r(far_, name, sizeof name) != 0) return;
    setenv("QUILLMAR_COM1", name, 1);
    setenv("QUILLMAR_COM2", "", 1);
    io_ = std::make_unique<host::UartEmulation>();
    platform::BindPortIo(io_.get());
    SaveComVectors();
    ResetRxRing();
    ok_ = OpenPort(1, 9600, 'N', 8, 1);
  }
  ~Line() {
    ClosePort();
    RestoreComVectors();
    io_.reset();
    platform::BindPortIo(nullptr);
    // Closing the far end hangs up the near end, so it waits until the driver has closed the port.
    if (far_ >= 0) close(far_);
  }
  bool Ok() const { return ok_; }
  void Write(const char* bytes, size_t count) {
    while (count > 0) {
      // A write may take only part of the bytes, so the loop goes on with the rest. On an error it
      // gives up silently, and the caller notices only by bytes that do not arrive.
      const ssize_t n = write(far_, bytes, count);
      if (n <= 0) return;
      bytes += n;
      count -= static_cast<size_t>(n);
    }
  }

 private:
  int far_ = -1;
  bool ok_ = false;
  std::unique_ptr<host::UartEmulation> io_;
};

// Returns true if a byte came within the time-out; after false, byte holds nothing to use.
bool Take(int32_t timeoutMs, uint8_t& byte) {
  int16_t timedOut = 0;
  WaitByte(timeoutMs, byte, timedOut);
  return timedOut == 0;
}

void SerialReceiveThroughput(benchmark::State& state) {
  Line line;
  if (!line.Ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::string chunk(2048, '\0');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i);
  uint64_t lost = 0;
  for (auto _ : state) {
    // The whole chunk is written before the first byte is taken, so the receive path has to hold
    // what arrives meanwhile.
    line.Write(chunk.data(), chunk.size());
    for (size_t i = 0; i < chunk.size(); ++i) {
      uint8_t byte = 0;
      // This counts mismatches as well as time-outs. If the byte at index 10 went missing, the
      // later ones would each arrive one place early: 2037 mismatches and a final time-out, 2038
      // in all.
      if (!Take(1000, byte) || byte != static_cast<uint8_t>(chunk[i])) ++lost;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size()));
  state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(SerialReceiveThroughput)->UseRealTime()->Unit(benchmark::kMicrosecond);

void SerialReceiveLatency(benchmark::State& state) {
  Line line;
  if (!line.Ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const int samples = static_cast<int>(state.range(0));
  std::vector<double> latencyUs;
  for (auto _ : state) {
    std::vector<Clock::time_point> written(static_cast<size_t>(samples));
    // Lets the writer send byte i only after i bytes are dealt with, so one byte is under way at a
    // time and no latency includes queueing behind another.
    std::atomic<int> taken{0};
    std::thread writer([&] {
      // The fixed seed repeats the same series of gaps in each run.
      std::mt19937 random(7);
      std::uniform_int_distribution<int> gapUs(300, 1500);
      for (int i = 0; i < samples; ++i) {
        while (taken.load() < i) std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(random)));
        // Stamped before the write, so the cost of the write counts as latency.
        written[static_cast<size_t>(i)] = Clock::now();
        const char byte = static_cast<char>(i);
        line.Write(&byte, 1);
      }
    });
    for (int i = 0; i < samples; ++i) {
      uint8_t byte = 0;
      const bool got = Take(5000, byte);
      const Clock::time_point now = Clock::now();
      // Advanced after a time-out too; otherwise the writer would wait forever and the join below
      // would hang.
      taken.store(i + 1);
      if (got) {
        latencyUs.push_back(
            std::chrono::duration<double, std::micro>(now - written[static_cast<size_t>(i)])
                .count());
      }
    }
    writer.join();
  }
  std::sort(latencyUs.begin(), latencyUs.end());
  if (!latencyUs.empty()) {
    state.counters["median_us"] = latencyUs[latencyUs.size() / 2];
    // With all 2000 samples in, the sorted indexes are 1000 for the median and 1980 here.
    // Time-outs add no sample, so they show only as a lower samples count.
    state.counters["p99_us"] = latencyUs[latencyUs.size() * 99 / 100];
    state.counters["max_us"] = latencyUs.back();
  }
  state.counters["samples"] = static_cast<double>(latencyUs.size());
}
BENCHMARK(SerialReceiveLatency)
    ->Arg(2000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void SerialReceiveCpuAt960(benchmark::State& state) {
  Line line;
  if (!line.Ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  constexpr int kBytes = 1920;  // two seconds of the wire at 9600 baud
  const auto gap = std::chrono::nanoseconds(1'000'000'000 / 960);
  for (auto _ : state) {
    double writerCpu = 0;
    const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double foregroundStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const Clock::time_point wallStart = Clock::now();
    std::thread writer([&] {
      const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      for (int i = 0; i < kBytes; ++i) {
        // Each deadline is counted from wallStart, so a late wake-up does not delay the bytes
        // after it.
        std::this_thread::sleep_until(wallStart + gap * (i + 1));
        const char byte = static_cast<char>(i);
        line.Write(&byte, 1);
      }
      writerCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    });
    int received = 0;
    while (received < kBytes) {
      uint8_t byte = 0;
      if (Take(100, byte)) {
        ++received;
      } else if (Clock::now() - wallStart > std::chrono::seconds(10)) {
        break;
      }
    }
    const double foregroundCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - foregroundStart;
    writer.join();
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    // What is left after the writer is the receive thread plus the foreground. With 60 ms for the
    // process, 20 for the writer and 10 for the foreground over 2 s, that is 40 ms or 2%, of which
    // 1.5% is the receive thread. The writer is joined first, so writerCpu is final.
    const double receiveCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - writerCpu;
    state.counters["received"] = received;
    state.counters["cpu_percent_of_core"] = 100.0 * receiveCpu / wall;
    state.counters["receive_thread_cpu_percent"] = 100.0 * (receiveCpu - foregroundCpu) / wall;
    state.counters["waitbyte_cpu_percent"] = 100.0 * foregroundCpu / wall;
    state.counters["writer_cpu_percent"] = 100.0 * writerCpu / wall;
  }
}
BENCHMARK(SerialReceiveCpuAt960)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void WaitByteLength(benchmark::State& state) {
  host::UseExactTimers();  // as the console does at start-up
  Line line;
  if (!line.Ok()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const auto timeout = static_cast<int32_t>(state.range(0));
  double totalMs = 0;
  double longestMs = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    uint8_t byte = 0;
    const bool got = Take(timeout, byte);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The benchmark takes manual time in seconds.
    state.SetIterationTime(ms / 1000);
    if (got) state.SkipWithError("a byte arrived");
    totalMs += ms;
    if (ms > longestMs) longestMs = ms;
  }
  const double meanMs = totalMs / static_cast<double>(state.iterations());
  state.counters["mean_ms"] = meanMs;
  state.counters["longest_ms"] = longestMs;
  state.counters["ratio_to_asked"] = meanMs / timeout;
  // A wait of 100 that lasts exactly 99 ms gives 0.99 of what was asked and 1.0 here. The time-out
  // must be above 1, or this divides by zero.
  state.counters["ratio_to_pauses"] = meanMs / (timeout - 1);
}
BENCHMARK(WaitByteLength)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
