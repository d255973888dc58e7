// The host key source and the signals of the terminal session, on pseudo-terminals.
#include "platform/host/terminal/host_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/program_end.h"
#include "platform/core/screen_presenter.h"
#include "platform/host/process/host_clock.h"
#include "platform/host/process/host_signals.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/serial/uart_emulation.h"
#include "platform/test/capturing_terminator.h"
#include "serial/uart.h"
#include "support/signals_blocked.h"

namespace {

using host::HostKeyboard;
using host::TerminalFamily;

// A pseudo-terminal pair in raw mode: the test types on the master, the key source reads the
// slave.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    tcgetattr(slave, &original);
    termios raw = original;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  void Type(std::string_view bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // The typed bytes have reached the slave (a pseudo-terminal passes them on asynchronously).
  bool SlaveReadable(int timeoutMs = 5000) const {
    pollfd fd = {slave, POLLIN, 0};
    return poll(&fd, 1, timeoutMs) == 1;
  }
  std::string ReadMaster(size_t atLeast) const {
    std::string text;
    char buffer[256];
    while (text.size() < atLeast) {
      pollfd fd = {master, POLLIN, 0};
      if (poll(&fd, 1, 5000) != 1) break;
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
    }
    return text;
  }
  int master = -1;
  int slave = -1;
  termios original{};
};

std::atomic<int> presents{0};
class CountingPresenter : public platform::ScreenPresenter {
 public:
  void Present() override { ++presents; }
};
CountingPresenter countingPresenter;

uint64_t fakeNowNs = 0;
uint64_t fakeTickNs = 0;  // how far the clock moves at each reading
uint64_t FakeClock() { return fakeNowNs += fakeTickNs; }

class HostKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.slave, 0);
    presents = 0;
    platform::BindScreenPresenter(&countingPresenter);
    platform::BindProgramTerminator(&terminator);
  }
  void TearDown() override {
    platform::BindScreenPresenter(nullptr);
    platform::BindProgramTerminator(nullptr);
  }
  Pty pty;
  platform::CapturingTerminator terminator;
};

TEST_F(HostKeys, KeyWaitingLooksAtTheTerminalAtMostOnceAMillisecond) {
  fakeNowNs = 5'000'000;
  HostKeyboard keyboard(pty.slave, TerminalFamily::Xterm, FakeClock);
  EXPECT_FALSE(keyboard.KeyWaiting());  // looked: nothing there
  pty.Type("a");
  ASSERT_TRUE(pty.SlaveReadable());
  fakeNowNs += HostKeyboard::kLookIntervalNs - 1;
  for (int i = 0; i < 1000; ++i) ASSERT_FALSE(keyboard.KeyWaiting());
  EXPECT_TRUE(pty.SlaveReadable(0)) << "no look within the millisecond";
  fakeNowNs += 1;
  EXPECT_TRUE(keyboard.KeyWaiting());
  EXPECT_FALSE(pty.SlaveReadable(0));
  EXPECT_TRUE(keyboard.KeyWaiting()) << "answered from what was decoded";
  EXPECT_EQ(presents, 0) << "KeyWaiting presents nothing";
  EXPECT_EQ(keyboard.ReadChar(), 'a');
}

// An Esc typed 24 ms before a polling delay of 100 ms ends is read by the delay's wait, which
// hands the terminal's bytes over as they come. The mode's look after the delay sees a key
// waiting although the Esc delay has not passed: the read that follows waits out the rest of it
// and tells the key by what came meanwhile. The clock is the test's; while the read waits it
// moves 0.1 ms at each reading.
TEST_F(HostKeys, AnEscTypedJustBeforeTheLookIsAKeyWaiting) {
  constexpr uint64_t kMs = 1'000'000;
  constexpr uint64_t kDelayBegan = 10'000 * kMs;
  const struct {
    const char* after;  // typed after the look
    std::vector<uint8_t> key;
  } cases[] = {
      {"", {27}},       // Esc alone
      {"[A", {0, 72}},  // the first byte of Up
      {"q", {0, 16}},   // Alt-Q
      {"\x1b", {27}},   // Esc twice: the first stood alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    fakeTickNs = 0;
    fakeNowNs = kDelayBegan;
    HostKeyboard keyboard(pty.slave, TerminalFamily::Xterm, FakeClock);
    EXPECT_FALSE(keyboard.KeyWaiting());
    fakeNowNs = kDelayBegan + 76 * kMs;
    pty.Type("\x1b");
    ASSERT_TRUE(pty.SlaveReadable());
    keyboard.TerminalReadable();
    fakeNowNs = kDelayBegan + 100 * kMs;
    EXPECT_TRUE(keyboard.KeyWaiting()) << "the Esc is a key at the look after the delay";
    if (*c.after != '\0') {
      pty.Type(c.after);
      ASSERT_TRUE(pty.SlaveReadable());
    }
    fakeTickNs = 100'000;
    for (uint8_t b : c.key) EXPECT_EQ(keyboard.ReadChar(), b);
    if (*c.after == '\0') {
      EXPECT_GE(fakeNowNs, kDelayBegan + (76 + host::KeyDecoder::kEscapeDelayMs) * kMs)
          << "a lone Esc is decided by its delay";
    }
  }
  fakeTickNs = 0;
}

TEST_F(HostKeys, ReadCharPresentsFirstAndGivesTheBiosForm) {
  HostKeyboard keyboard(pty.slave, TerminalFamily::Xterm);
  pty.Type(
      "\x1b[A"
      "x\x1b[1;2P");
  EXPECT_EQ(keyboard.ReadChar(), 0);
  EXPECT_EQ(presents, 1);
  EXPECT_EQ(keyboard.ReadChar(), 72);
  EXPECT_EQ(keyboard.ReadChar(), 'x');
  EXPECT_EQ(keyboard.ReadChar(), 0);
  EXPECT_EQ(keyboard.ReadChar(), 84);
  EXPECT_EQ(presents, 5) << "every read presents first";
}

TEST_F(HostKeys, ReadCharWaitsOutTheEscDelay) {
  HostKeyboard keyboard(pty.slave, TerminalFamily::Xterm);
  pty.Type("\x1b");
  EXPECT_EQ(keyboard.ReadChar(), 27);
  pty.Type("\x1bq");
  EXPECT_EQ(keyboard.ReadChar(), 0);
  EXPECT_EQ(keyboard.ReadChar(), 16) << "Alt-Q";
}

TEST_F(HostKeys, TerminalThatHangsUpEndsTheProgramAsOnSighup) {
  HostKeyboard keyboard(pty.slave, TerminalFamily::Xterm);
  close(pty.master);
  pty.master = -1;
  try {
    keyboard.ReadChar();
    FAIL() << "ReadChar returned";
  } catch (const platform::ProgramEnded& ended) {
    EXPECT_EQ(ended.exitCode, 128 + SIGHUP);
  }
}

// Whether the thread is blocked in poll or ppoll (its system call as /proc shows it).
bool BlockedInPoll(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

// The size change is sent to the process, as a terminal sends it, once the read is blocked; the
// helper thread blocks the signal, as the program's own threads do, so that it reaches the
// thread that reads. (ThreadSanitizer holds back a signal that comes while its thread runs
// outside a blocking call, and releases it only at a later call: sent before the read blocks,
// it would reach the handler after the read.)
TEST_F(HostKeys, WindowSizeChangeWakesABlockedReadToPresent) {
  host::InstallSignalHandlers();
  HostKeyboard keyboard(pty.slave, TerminalFamily::Xterm);
  const pid_t reader = gettid();
  std::thread helper;
  {
    const test_support::SignalsBlockedForNewThreads blocked;
    helper = std::thread([&] {
      for (int i = 0; i < 5000 && !(presents >= 1 && BlockedInPoll(reader)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      kill(getpid(), SIGWINCH);
      for (int i = 0; i < 5000 && presents < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      pty.Type("z");
    });
  }
  EXPECT_EQ(keyboard.ReadChar(), 'z');
  helper.join();
  EXPECT_GE(presents, 2) << "presented before the read and after the size change";
  EXPECT_TRUE(host::TakeResizeRequest());
  EXPECT_FALSE(host::TakeResizeRequest());
}

// A lone Esc typed before a pause is read by the pause and stamped then: by the end of the pause
// it has waited out the Esc delay, and the look after the pause sees it as a key (no second look
// needed). The same for the pauses of a wait for a byte.
TEST_F(HostKeys, LoneEscOlderThanTheDelayIsAKeyAtTheLookAfterAPause) {
  HostKeyboard keyboard(pty.slave, TerminalFamily::Xterm);
  host::WatchTerminalDuringWaits(&keyboard);
  host::HostClock clock;
  host::UartEmulation port;
  const std::function<void()> pauses[] = {
      [&] { clock.PauseMs(200); },
      [&] {
        for (uint32_t k = 1; k < 200; ++k) port.Pause1ms(k, 199);
      },
  };
  for (const auto& pause : pauses) {
    pty.Type("\x1b");
    ASSERT_TRUE(pty.SlaveReadable());
    pause();
    EXPECT_FALSE(pty.SlaveReadable(0)) << "read during the pause";
    EXPECT_TRUE(keyboard.KeyWaiting());
    EXPECT_EQ(keyboard.ReadChar(), 27);
  }
  host::WatchTerminalDuringWaits(nullptr);
}

// A forked child of a process that runs ThreadSanitizer's own threads may hang in the
// sanitizer's run time when a signal ends it; the signal tests run in the other builds (and the
// end-to-end tests end the real program by signal).
#if defined(__SANITIZE_THREAD__)
constexpr bool kForkedChildrenReliable = false;
#else
constexpr bool kForkedChildrenReliable = true;
#endif

// A child process on its own pseudo-terminal; returns its exit status.
int RunChild(void (*child)(const Pty&, int ready), const Pty& pty, void (*parent)(pid_t, int)) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    child(pty, ready[1]);
    _exit(99);
  }
  close(ready[1]);
  parent(pid, ready[0]);
  close(ready[0]);
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

bool AwaitByte(int fd) {
  pollfd p = {fd, POLLIN, 0};
  char c;
  return poll(&p, 1, 10000) == 1 && read(fd, &c, 1) == 1;
}

void Signal(int fd, char c) { [[maybe_unused]] ssize_t n = write(fd, &c, 1); }

const Pty* childPty = nullptr;
void NoteExitProcedure() {
  [[maybe_unused]] ssize_t n = write(childPty->slave, "exit-procedure", 14);
}

TEST(HostSignals, SigtermEndsABlockedReadThroughTheExitProcedures) {
  if (!kForkedChildrenReliable) GTEST_SKIP() << "forked children under ThreadSanitizer";
  Pty pty;
  int status = RunChild(
      [](const Pty& p, int ready) {
        childPty = &p;
        host::InstallSignalHandlers();
        host::SetTerminationHandler([](int signal) { platform::Halt(128 + signal); });
        platform::SetExitProc(NoteExitProcedure);
        HostKeyboard keyboard(p.slave, TerminalFamily::Xterm);
        Signal(ready, 'r');
        keyboard.ReadChar();
      },
      pty,
      [](pid_t pid, int ready) {
        ASSERT_TRUE(AwaitByte(ready));
        kill(pid, SIGTERM);
      });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(pty.ReadMaster(14), "exit-procedure");
}

// A wait whose poll the kernel refuses (here more descriptors than the process may hold) sleeps
// out its time instead: a request to end still ends it, through the exit procedures.
TEST(HostSignals, SigtermEndsAWaitThatCannotPoll) {
  if (!kForkedChildrenReliable) GTEST_SKIP() << "forked children under ThreadSanitizer";
  Pty pty;
  int status = RunChild(
      [](const Pty& p, int ready) {
        childPty = &p;
        host::InstallSignalHandlers();
        static rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) != 0) _exit(98);
        host::SetTerminationHandler([](int signal) {
          setrlimit(RLIMIT_NOFILE, &files);  // the exit may open files (a sanitizer's report)
          platform::Halt(128 + signal);
        });
        platform::SetExitProc(NoteExitProcedure);
        const rlimit none{0, files.rlim_max};  // too few for the signal pipe
        if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(98);
        Signal(ready, 'r');
        host::WaitUntilNs(host::kNoDeadlineNs);
        _exit(97);
      },
      pty,
      [](pid_t pid, int ready) {
        ASSERT_TRUE(AwaitByte(ready));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // asleep by now
        kill(pid, SIGTERM);
      });
  ASSERT_NE(status, -1) << "still waiting 10 s after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(pty.ReadMaster(14), "exit-procedure");
}

// A request to end during a long wait for a reply byte, with the port's receive thread running:
// the wait acts on it at once, through the exit procedures, with 128 + the signal.
TEST(HostSignals, SigtermEndsALongReplyWaitAtOnce) {
  if (!kForkedChildrenReliable) GTEST_SKIP() << "forked children under ThreadSanitizer";
  Pty pty;
  Pty line;  // the child's COM1: nothing ever arrives
  setenv("QUILLMAR_COM1", ptsname(line.master), 1);
  int status = RunChild(
      [](const Pty& p, int ready) {
        childPty = &p;
        host::InstallSignalHandlers();
        host::SetTerminationHandler([](int signal) { platform::Halt(128 + signal); });
        platform::SetExitProc(NoteExitProcedure);
        platform::BindPortIo(&host::HostPortIo());
        SaveComVectors();
        ResetRxRing();
        if (!OpenPort(1, 9600, 'N', 8, 1)) _exit(98);
        Signal(ready, 'r');
        uint8_t byte = 0;
        int16_t timedOut = 0;
        WaitByte(60000, byte, timedOut);
        _exit(97);  // the whole wait went by
      },
      pty,
      [](pid_t pid, int ready) {
        ASSERT_TRUE(AwaitByte(ready));
        kill(pid, SIGTERM);
      });
  unsetenv("QUILLMAR_COM1");
  ASSERT_NE(status, -1) << "still waiting 10 s after SIGTERM";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(pty.ReadMaster(14), "exit-procedure");
}

TEST(HostSignals, SecondRequestToEndRestoresTheTerminalFromTheHandler) {
  if (!kForkedChildrenReliable) GTEST_SKIP() << "forked children under ThreadSanitizer";
  Pty pty;
  int status = RunChild(
      [](const Pty& p, int ready) {
        // The terminal is raw (as the renderer leaves it); its earlier modes are cooked.
        host::InstallSignalHandlers();
        host::SetEmergencyRestore(p.slave, p.original, "reset-bytes");
        Signal(ready, 'r');
        while (host::PendingTerminationSignal() == 0) usleep(1000);
        Signal(ready, 'n');  // noted, and never acted on: the program is stuck
        for (;;) pause();
      },
      pty,
      [](pid_t pid, int ready) {
        ASSERT_TRUE(AwaitByte(ready));
        kill(pid, SIGHUP);
        ASSERT_TRUE(AwaitByte(ready));
        kill(pid, SIGTERM);
      });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(pty.ReadMaster(11), "reset-bytes");
  termios now{};
  tcgetattr(pty.slave, &now);
  EXPECT_EQ(now.c_lflag, pty.original.c_lflag);
  EXPECT_EQ(now.c_iflag, pty.original.c_iflag);
}

}  // namespace
