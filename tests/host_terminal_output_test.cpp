// The writes to the terminal that never wait for it, on pseudo-terminals whose master the test
// reads, or not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/host/terminal/terminal_output.h"

namespace {

using Clock = std::chrono::steady_clock;

// A raw pseudo-terminal: the slave is the console's terminal, the master the terminal program.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  // What the terminal program reads until nothing more comes for `idleMs`.
  std::string Read(int idleMs = 100) const {
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd readable{master, POLLIN, 0};
      if (poll(&readable, 1, idleMs) != 1) return text;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return text;
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  int master = -1;
  int slave = -1;
};

// Bytes that tell their own place: a lost, repeated or reordered byte shows.
std::string Numbered(size_t size) {
  std::string bytes;
  for (size_t i = 0; bytes.size() < size; ++i) bytes += std::to_string(i) + ' ';
  return bytes;
}

// A terminal that is not read takes what fits and no more: the write returns at once with the
// rest kept, the description that the shell shares stays blocking, and everything arrives in
// order once the terminal is read again.
TEST(TerminalOutput, ATerminalNotReadKeepsTheRestAndTheSharedDescriptionBlocking) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const int flags = fcntl(pty.slave, F_GETFL);
  host::TerminalOutput out;
  out.Open(pty.slave);
  EXPECT_NE(out.Fd(), pty.slave) << "written through a description of its own";
  const std::string bytes = Numbered(300'000);
  const auto began = Clock::now();
  ASSERT_TRUE(out.Write(bytes.substr(0, 150'000)));
  ASSERT_TRUE(out.Write(bytes.substr(150'000)));
  EXPECT_LT(Clock::now() - began, std::chrono::milliseconds(500)) << "a write waited";
  EXPECT_TRUE(out.Pending());
  EXPECT_EQ(fcntl(pty.slave, F_GETFL), flags);

  std::string taken;
  for (int i = 0; i < 1000 && out.Pending(); ++i) {
    taken += pty.Read(5);
    ASSERT_TRUE(out.WriteKept());
  }
  taken += pty.Read();
  EXPECT_FALSE(out.Pending());
  EXPECT_EQ(taken, bytes);
}

// At the end: what is kept gets a bounded wait, then is dropped; a terminal that is gone fails
// the write and keeps nothing.
TEST(TerminalOutput, FinishWaitsNoLongerThanItsBoundAndAGoneTerminalKeepsNothing) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  host::TerminalOutput out;
  out.Open(pty.slave);
  ASSERT_TRUE(out.Write(Numbered(300'000)));
  ASSERT_TRUE(out.Pending());
  const auto began = Clock::now();
  out.Finish(200);
  const auto took = Clock::now() - began;
  EXPECT_GE(took, std::chrono::milliseconds(190));
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_FALSE(out.Pending());

  pty.Read();
  close(pty.master);
  pty.master = -1;
  EXPECT_FALSE(out.Write(Numbered(1000)));
  EXPECT_FALSE(out.Pending());
}

}  // namespace
