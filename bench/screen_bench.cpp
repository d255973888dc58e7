// Costs of the text screen and its presentation: grid writes (full lines, scrolling), the
// terminal renderer presenting into a pseudo-terminal (a full screen, one cell, nothing), and
// the key source's non-blocking look.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/core/text_screen.h"
#include "platform/host/terminal/host_keyboard.h"
#include "platform/host/terminal/status_line.h"
#include "platform/host/terminal/terminal_renderer.h"

namespace {

const std::string kLine = [] {
  std::string line;
  for (int i = 0; i < platform::kScreenColumns; ++i) line.push_back(char('A' + i % 26));
  return line;
}();

void BM_WriteTextFullLine(benchmark::State& state) {
  platform::InitTextScreen();
  int row = 1;
  for (auto _ : state) {
    platform::GotoXY(1, row);
    platform::WriteText(kLine.substr(0, 79));  // the 80th cell of a row would wrap
    platform::WriteCellInPlace('Z', 0x07);
    row = row % 24 + 1;
  }
  state.SetItemsProcessed(state.iterations() * platform::kScreenColumns);
}
BENCHMARK(BM_WriteTextFullLine);

void BM_WriteTextScrollingScreen(benchmark::State& state) {
  platform::InitTextScreen();
  platform::GotoXY(1, platform::kScreenRows);
  for (auto _ : state) platform::WriteText(kLine);  // every line scrolls the whole screen
  state.SetItemsProcessed(state.iterations() * platform::kScreenColumns);
}
BENCHMARK(BM_WriteTextScrollingScreen);

void BM_WriteTextScrollingWindow(benchmark::State& state) {
  platform::InitTextScreen();
  platform::SetWindow(2, 9, 79, 21);
  platform::GotoXY(1, 13);
  std::string line = kLine.substr(0, 78);
  for (auto _ : state) platform::WriteText(line);
  state.SetItemsProcessed(state.iterations() * 78);
}
BENCHMARK(BM_WriteTextScrollingWindow);

void BM_ScrollUpRect(benchmark::State& state) {
  platform::InitTextScreen();
  for (auto _ : state) platform::ScrollUpRect(1, 4, 80, 25, 1, 0x1F);
}
BENCHMARK(BM_ScrollUpRect);

// A pseudo-terminal of 80 x 25 (or 80 x `rows`) whose output a thread throws away.
class DrainedPty {
 public:
  explicit DrainedPty(int rows = platform::kScreenRows) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    winsize size{};
    size.ws_col = platform::kScreenColumns;
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    out = fdopen(slave, "w");
    in = fdopen(dup(slave), "r");
    drain_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        pollfd fd = {master_, POLLIN, 0};
        if (poll(&fd, 1, 10) == 1)
          bytes += size_t(std::max<ssize_t>(0, read(master_, buffer, sizeof buffer)));
      }
    });
  }
  ~DrainedPty() {
    stop_ = true;
    drain_.join();
    std::fclose(out);
    std::fclose(in);
    close(master_);
  }
  FILE* out = nullptr;
  FILE* in = nullptr;
  std::atomic<size_t> bytes{0};

 private:
  int master_ = -1;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

// Two screens that differ in every cell and share no row, so that no update can be made of
// scrolling: each present after a change redraws all 2000 cells.
void FillScreen(int seed) {
  bool odd = seed % 2 != 0;
  for (int y = 0; y < platform::kScreenRows; ++y)
    for (int x = 0; x < platform::kScreenColumns; ++x)
      platform::TextScreen.cells[y][x] =
          odd ? platform::ScreenCell{uint8_t('A' + (x + y) % 26), 0x1F}
              : platform::ScreenCell{uint8_t(0xB0 + (x * 3 + y) % 48), uint8_t(0x4E + y % 2)};
  ++platform::TextScreen.version;
}

void BM_PresentFullScreen(benchmark::State& state) {
  std::setlocale(LC_ALL, "C.UTF-8");
  platform::InitTextScreen();
  DrainedPty pty;
  host::TerminalRenderer renderer;
  renderer.Open(pty.out, pty.in, "xterm-256color");
  renderer.Present();
  size_t before = pty.bytes;
  int seed = 0;
  for (auto _ : state) {
    FillScreen(++seed);  // every cell changes
    renderer.Present();
  }
  renderer.Close();
  state.counters["bytes/present"] =
      benchmark::Counter(double(pty.bytes - before) / double(state.iterations()));
}
BENCHMARK(BM_PresentFullScreen)->Unit(benchmark::kMicrosecond);

void BM_PresentOneCell(benchmark::State& state) {
  std::setlocale(LC_ALL, "C.UTF-8");
  platform::InitTextScreen();
  DrainedPty pty;
  host::TerminalRenderer renderer;
  renderer.Open(pty.out, pty.in, "xterm-256color");
  FillScreen(0);
  renderer.Present();
  uint8_t ch = 0;
  for (auto _ : state) {
    platform::GotoXY(40, 12);
    platform::WriteCellInPlace(uint8_t(0x30 + ch++ % 10), 0x1F);
    renderer.Present();
  }
  renderer.Close();
}
BENCHMARK(BM_PresentOneCell)->Unit(benchmark::kMicrosecond);

void BM_PresentUnchanged(benchmark::State& state) {
  std::setlocale(LC_ALL, "C.UTF-8");
  platform::InitTextScreen();
  DrainedPty pty;
  host::TerminalRenderer renderer;
  renderer.Open(pty.out, pty.in, "xterm-256color");
  FillScreen(0);
  renderer.Present();
  for (auto _ : state) renderer.Present();
  renderer.Close();
}
BENCHMARK(BM_PresentUnchanged);

// The status line of a terminal of 80 x 30 as the composition root drives it: before every
// present the settings in force are told (nothing changes), then the renderer looks at it.
void BM_PresentUnchangedWithStatusLine(benchmark::State& state) {
  std::setlocale(LC_ALL, "C.UTF-8");
  platform::InitTextScreen();
  DrainedPty pty(30);
  host::StatusLine status;
  status.SetPath(1, "/dev/null");
  host::TerminalRenderer renderer;
  renderer.ShowStatusLine(&status);
  renderer.Open(pty.out, pty.in, "xterm-256color");
  FillScreen(0);
  renderer.Present();
  for (auto _ : state) {
    status.ShowPort(1, capture::LineSettings{});
    renderer.Present();
  }
  renderer.Close();
}
BENCHMARK(BM_PresentUnchangedWithStatusLine);

// A change of the status line alone (the latency, as the serial layer would set it), presented.
void BM_PresentStatusLineChange(benchmark::State& state) {
  std::setlocale(LC_ALL, "C.UTF-8");
  platform::InitTextScreen();
  DrainedPty pty(30);
  host::StatusLine status;
  status.SetPath(1, "/dev/null");
  status.ShowPort(1, capture::LineSettings{});
  status.SetOpen(1, true);
  host::TerminalRenderer renderer;
  renderer.ShowStatusLine(&status);
  renderer.Open(pty.out, pty.in, "xterm-256color");
  FillScreen(0);
  renderer.Present();
  size_t before = pty.bytes;
  int latency = 0;
  for (auto _ : state) {
    status.SetLatency(1, 1 + latency++ % 2);
    renderer.Present();
  }
  renderer.Close();
  state.counters["bytes/present"] =
      benchmark::Counter(double(pty.bytes - before) / double(state.iterations()));
}
BENCHMARK(BM_PresentStatusLineChange)->Unit(benchmark::kMicrosecond);

void BM_KeyWaitingAtFullSpeed(benchmark::State& state) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  host::HostKeyboard keyboard(slave, host::TerminalFamily::Xterm);
  for (auto _ : state) benchmark::DoNotOptimize(keyboard.KeyWaiting());
  close(slave);
  close(master);
}
BENCHMARK(BM_KeyWaitingAtFullSpeed);

}  // namespace
