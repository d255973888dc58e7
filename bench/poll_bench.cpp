// The poll modes against quillmar-sim over a pseudo-terminal, with the console's real logic and
// the host's tty port io:
//  - poll cycles per second at polling delay 0 and poll time-out 100, unpaced (what the console
//    and the link cost per cycle) and paced at 9600 baud, 8 data bits, no parity, 1 stop bit
//    (against the wire limit of 9 bytes a cycle, 10 bits each: 106.7 cycles/s);
//  - the CPU that polling takes at the default settings (polling delay 100, time-out 100);
//  - the poll period against a silent reader at time-out/delay 100/100 and 1000/0, speed 1,
//    against what the waits give: (time-out - 1) + delay ms (a wait of T makes T - 1 pauses).
//
// A pseudo-terminal moves bytes at once, so pacing is done at both ends: quillmar-sim --pace
// writes its bytes one character time apart, and the console's transmitter here takes one
// character time per byte on a half-duplex line, as an 8250 on an RS485 line does: a byte
// written to THR starts when the line is free (after the last byte either side sent) and
// reaches the reader when its stop bit is out.
//
// Poll Mode - All Addresses runs against readers at every address of its range 000 thru 127;
// Poll Mode - Current Address waits 10 ms before each ACK, which bounds it below 100 cycles/s.
// The screen grid is written as on the host; nothing presents it. quillmar-sim is looked for
// beside the build's programs (one directory above this one), or at $QUILLMAR_SIM.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modes/poll_modes.h"
#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/line_events.h"
#include "platform/core/port_io.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "platform/host/output/capture_clock.h"
#include "platform/host/output/capture_writer.h"
#include "platform/host/output/user_output_file.h"
#include "platform/host/process/host_clock.h"
#include "platform/host/serial/line_tap.h"
#include "platform/host/serial/uart_emulation.h"
#include "serial/uart.h"
#include "settings/interface_settings.h"

namespace {

constexpr int64_t kCharacterNs = 1'000'000'000LL * 10 / 9600;  // 10 bits at 9600 baud
constexpr double kWireLimit = 9600.0 / 10 / 9;                 // 9 bytes a cycle

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sleeps to an absolute time, the last 100 us spinning, so that pacing does not drift.
void SleepUntilNs(int64_t deadline) {
  const int64_t coarse = deadline - 100'000;
  if (NowNs() < coarse) {
    timespec t{static_cast<time_t>(coarse / 1'000'000'000),
               static_cast<long>(coarse % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
  }
  while (NowNs() < deadline) {
  }
}

// The half-duplex 9600 baud line in front of the host port io. Received bytes are stamped when
// the driver reads RBR (quillmar-sim writes each byte as it starts): the line is busy for one
// character time after that.
class PacedLine : public platform::PortIoDevice {
 public:
  explicit PacedLine(platform::PortIoDevice& inner) : inner_(inner) {}

  uint8_t In(uint16_t port) override {
    const uint8_t value = inner_.In(port);
    if (port == kCom1Base + kUartRbr) lineFreeAt_ = std::max(lineFreeAt_, NowNs() + kCharacterNs);
    return value;
  }
  void Out(uint16_t port, uint8_t value) override {
    if (port == kCom1Base + kUartThr) {
      // A byte that follows the previous one within a fraction of a character time was loaded
      // while that one was going out, and goes out right behind it.
      const int64_t now = NowNs();
      const int64_t free = lineFreeAt_;
      const int64_t start = now < free + kCharacterNs / 4 ? free : now;
      const int64_t end = start + kCharacterNs;
      SleepUntilNs(end);
      lineFreeAt_ = end;
    }
    inner_.Out(port, value);
  }
  void DisableInterrupts() override { inner_.DisableInterrupts(); }
  void EnableInterrupts() override { inner_.EnableInterrupts(); }
  platform::InterruptHandler GetVector(uint8_t number) override { return inner_.GetVector(number); }
  void SetVector(uint8_t number, platform::InterruptHandler handler) override {
    inner_.SetVector(number, handler);
  }
  void SerialLineInit(uint8_t portIndex, uint8_t parameters) override {
    inner_.SerialLineInit(portIndex, parameters);
  }
  void Pause1ms(uint32_t pauseOfWait, uint32_t pausesOfWait) override {
    inner_.Pause1ms(pauseOfWait, pausesOfWait);
  }
  void LookingAtEmptyRing() override { inner_.LookingAtEmptyRing(); }
  void AwaitByteOrKey(uint32_t atMostMs) override { inner_.AwaitByteOrKey(atMostMs); }

 private:
  platform::PortIoDevice& inner_;
  int64_t lineFreeAt_ = 0;
};

// The line's tap of the console, bound to the capture's writer.
class TapToWriter : public host::LineTap {
 public:
  explicit TapToWriter(host::CaptureWriter& writer) : writer_(writer) {}
  void PortOpened(const capture::PortOpening& port) override { writer_.PortOpened(port); }
  void PortClosed() override { writer_.PortClosed(); }
  void Transmitted(std::string_view bytes, uint64_t handedOverNs) override {
    writer_.Transmitted(bytes, handedOverNs);
  }
  void Received(std::string_view bytes) override { writer_.Received(bytes); }

 private:
  host::CaptureWriter& writer_;
};

// Esc is waiting once enough polls have gone out or the time is up; nothing before.
class EscWhenDone : public platform::KeySourceDevice {
 public:
  void Arm(uint32_t polls, double seconds) {
    polls_ = polls;
    deadline_ = NowNs() + static_cast<int64_t>(seconds * 1e9);
  }
  uint8_t ReadChar() override { return 27; }
  bool KeyWaiting() override { return PollCounters.pollsSent >= polls_ || NowNs() >= deadline_; }

 private:
  uint32_t polls_ = 0;
  int64_t deadline_ = 0;
};

std::string SimBinary() {
  if (const char* path = std::getenv("QUILLMAR_SIM")) return path;
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path().parent_path() / "quillmar-sim").string();
}

// quillmar-sim on its own pseudo-terminal, reached through a link in a temporary directory
// that QUILLMAR_COM1 names; QUILLMAR_COM2 names a path that does not exist.
class SimulatedReader {
 public:
  SimulatedReader(bool pace, const char* addresses, bool silent = false,
                  const std::vector<std::string>& extra = {}) {
    char pattern[] = "/tmp/quillmar-poll-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    directory_ = pattern;
    link_ = directory_ + "/com1";
    std::vector<std::string> args = {SimBinary(), "--link", link_,      "--address",
                                     addresses,   "--log",  "/dev/null"};
    if (pace) args.push_back("--pace");
    if (silent) args.push_back("--silent");
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 500 && !Ready(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("QUILLMAR_COM1", link_.c_str(), 1);
    setenv("QUILLMAR_COM2", (directory_ + "/no-such-port").c_str(), 1);
  }
  ~SimulatedReader() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  bool Ready() const {
    struct stat info {};
    return pid_ > 0 && stat(link_.c_str(), &info) == 0;
  }
  const std::string& Path() const { return link_; }

 private:
  pid_t pid_ = -1;
  std::string directory_;
  std::string link_;
};

EscWhenDone keys;

void BindConsole(platform::PortIoDevice& port, platform::ClockDevice& clock, int32_t pollingDelay,
                 int32_t pollTimeout) {
  platform::BindPortIo(&port);
  platform::BindClock(&clock);
  platform::BindKeySource(&keys);
  platform::BindScreenPresenter(nullptr);
  platform::InitTextScreen();
  SetDefaultSettings();
  interfaceSelected = true;
  InterfaceSettings.protocol.Assign("Yes");
  InterfaceSettings.pollingDelay = pollingDelay;
  InterfaceSettings.pollTimeout = pollTimeout;
}

// Runs one poll mode until `polls` polls or `seconds` have passed, and reports on it.
void Poll(benchmark::State& state, bool allAddresses, uint32_t polls, double seconds) {
  keys.Arm(polls, seconds);
  const int64_t start = NowNs();
  const double cpuStart = ProcessCpuSeconds();
  if (allAddresses)
    PollAllAddresses();
  else
    PollCurrentAddress();
  const double wall = static_cast<double>(NowNs() - start) * 1e-9;
  const double cpu = ProcessCpuSeconds() - cpuStart;
  const double sent = PollCounters.pollsSent;
  state.counters["cycles_per_s"] = sent / wall;
  state.counters["wall_us_per_cycle"] = wall / sent * 1e6;
  state.counters["cpu_us_per_cycle"] = cpu / sent * 1e6;
  state.counters["cpu_pct_of_core"] = cpu / wall * 100;
  state.counters["polls"] = sent;
  state.counters["timeouts"] = PollCounters.timeouts;
  state.counters["empty_packets"] = PollCounters.emptyPackets;
}

// Polling delay 0, poll time-out 100: as fast as the link and the reader allow.
void BM_PollCyclesAtDelayZero(benchmark::State& state) {
  const bool all = state.range(0) != 0;
  const bool pace = state.range(1) != 0;
  SimulatedReader reader(pace, all ? "0-127" : "1");
  if (!reader.Ready()) {
    state.SkipWithError("quillmar-sim did not start (set QUILLMAR_SIM)");
    return;
  }
  host::HostClock clock;
  PacedLine paced(host::HostPortIo());
  BindConsole(pace ? static_cast<platform::PortIoDevice&>(paced) : host::HostPortIo(), clock, 0,
              100);
  // Poll Mode - Current Address makes under 100 cycles a second: 1000 of them take 10 s or more.
  for (auto _ : state) Poll(state, all, all && !pace ? 10000 : 1000, 60);
  if (pace) state.counters["pct_of_wire_limit"] = state.counters["cycles_per_s"] / kWireLimit * 100;
  host::CloseHostPortIo();
}
BENCHMARK(BM_PollCyclesAtDelayZero)
    ->ArgNames({"all_addresses", "paced"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Poll Mode - All Addresses at polling delay 0 through a USB adapter's latency timer
// (quillmar-sim --latency MS; 0: none), side by side: what the timer costs a poll loop.
void BM_PollThroughLatencyTimer(benchmark::State& state) {
  const int64_t latency = state.range(0);
  std::vector<std::string> extra;
  if (latency > 0) extra = {"--latency", std::to_string(latency)};
  SimulatedReader reader(false, "0-127", false, extra);
  if (!reader.Ready()) {
    state.SkipWithError("quillmar-sim did not start (set QUILLMAR_SIM)");
    return;
  }
  host::HostClock clock;
  BindConsole(host::HostPortIo(), clock, 0, 100);
  for (auto _ : state) Poll(state, true, latency > 0 ? 400 : 10000, 10);
  host::CloseHostPortIo();
}
BENCHMARK(BM_PollThroughLatencyTimer)
    ->ArgName("latency_ms")
    ->Arg(0)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The cost of --capture and --pcapng: Poll Mode - All Addresses at polling delay 0 against
// readers at 000-127, with and without the capture's writer bound (capture 1: as --capture FILE
// --stats FILE binds it: the line's tap, the logic's line events and the writer as a source of
// the loop, into files in a temporary directory; capture 2: --pcapng FILE as well).
// cpu_us_per_cycle is the whole process's; capture_bytes and pcapng_bytes are what reached the
// files.
void BM_PollCyclesWithCapture(benchmark::State& state) {
  const bool pace = state.range(0) != 0;
  const bool record = state.range(1) != 0;
  const bool pcapng = state.range(1) == 2;
  SimulatedReader reader(pace, "0-127");
  if (!reader.Ready()) {
    state.SkipWithError("quillmar-sim did not start (set QUILLMAR_SIM)");
    return;
  }
  char pattern[] = "/tmp/quillmar-capture-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string directory = pattern;
  host::SteadyCaptureClock captureClock;
  std::unique_ptr<host::CaptureWriter> writer;
  std::unique_ptr<TapToWriter> tap;
  if (record) {
    host::CaptureWriter::Files files;
    host::OutputFile capture =
        host::LookAtOutput(directory + "/line.log", host::OutputUse::kAppend);
    host::CreateOutput(capture);
    files.capture = capture.fd;
    files.stats = host::LookAtOutput(directory + "/polls.csv", host::OutputUse::kReplace);
    if (pcapng) {
      host::OutputFile packets =
          host::LookAtOutput(directory + "/line.pcapng", host::OutputUse::kCreate);
      host::CreateOutput(packets);
      files.pcapng = packets.fd;
    }
    files.comPaths[0] = reader.Path();
    writer = std::make_unique<host::CaptureWriter>("bench", captureClock, std::move(files));
    tap = std::make_unique<TapToWriter>(*writer);
    host::BindLineTap(tap.get());
    platform::BindLineEvents(writer.get());
    writer->ServeInLoop();
  }
  host::HostClock clock;
  PacedLine paced(host::HostPortIo());
  BindConsole(pace ? static_cast<platform::PortIoDevice&>(paced) : host::HostPortIo(), clock, 0,
              100);
  for (auto _ : state) Poll(state, true, pace ? 1000 : 10000, 60);
  if (pace) state.counters["pct_of_wire_limit"] = state.counters["cycles_per_s"] / kWireLimit * 100;
  host::CloseHostPortIo();
  if (writer) {
    writer->Finish();
    host::BindLineTap(nullptr);
    platform::BindLineEvents(nullptr);
    std::error_code error;
    state.counters["capture_bytes"] =
        static_cast<double>(std::filesystem::file_size(directory + "/line.log", error));
    if (pcapng)
      state.counters["pcapng_bytes"] =
          static_cast<double>(std::filesystem::file_size(directory + "/line.pcapng", error));
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}
BENCHMARK(BM_PollCyclesWithCapture)
    ->ArgNames({"paced", "capture"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({1, 0})
    ->Args({1, 2})
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The default settings for $QUILLMAR_POLL_IDLE_S seconds (15 by default), unpaced;
// cpu_pct_of_core is the share of one core, and cpu_ms_per_minute the same over a minute.
void BM_PollCpuAtDefaultSettings(benchmark::State& state) {
  SimulatedReader reader(false, "1");
  if (!reader.Ready()) {
    state.SkipWithError("quillmar-sim did not start (set QUILLMAR_SIM)");
    return;
  }
  host::HostClock clock;
  BindConsole(host::HostPortIo(), clock, 100, 100);
  double seconds = 15;
  if (const char* text = std::getenv("QUILLMAR_POLL_IDLE_S")) seconds = std::atof(text);
  for (auto _ : state) {
    Poll(state, false, UINT32_MAX, seconds);
    state.counters["cpu_ms_per_minute"] = state.counters["cpu_pct_of_core"] / 100 * 60 * 1000;
  }
  host::CloseHostPortIo();
}
BENCHMARK(BM_PollCpuAtDefaultSettings)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// A silent reader: every poll times out, so a cycle is the reply wait and the pause.
void BM_SilentReaderPollPeriod(benchmark::State& state) {
  const auto timeout = static_cast<int32_t>(state.range(0));
  const auto delay = static_cast<int32_t>(state.range(1));
  host::UseExactTimers();  // as the console does at start-up
  SimulatedReader reader(false, "1", true);
  if (!reader.Ready()) {
    state.SkipWithError("quillmar-sim did not start (set QUILLMAR_SIM)");
    return;
  }
  host::HostClock clock;
  BindConsole(host::HostPortIo(), clock, delay, timeout);
  const double expectedMs = (timeout - 1) + delay;
  const uint32_t polls = static_cast<uint32_t>(6000 / expectedMs) + 2;
  for (auto _ : state) {
    Poll(state, false, polls, 60);
    const double periodMs = state.counters["wall_us_per_cycle"] / 1000;
    state.counters["period_ms"] = periodMs;
    state.counters["expected_ms"] = expectedMs;
    state.counters["ratio_to_expected"] = periodMs / expectedMs;
  }
  host::CloseHostPortIo();
}
BENCHMARK(BM_SilentReaderPollPeriod)
    ->ArgNames({"timeout", "delay"})
    ->Args({100, 100})
    ->Args({1000, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
