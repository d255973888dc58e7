// The capture's writer and the user's output files: the file appended to and never truncated,
// lines in the file at most 100 ms after their frame ended (on a clock the test moves, with the
// writer woken only at the deadlines it asks for and not at all when nothing waits), a write
// error that stops the capture and nothing else, a pcapng whose reader left that stops alone,
// the statistics replaced at each poll mode's end, and the paths that are refused before
// anything is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/output/capture_writer.h"
#include "platform/host/output/user_output_file.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"

namespace {

using capture::Micros;
using host::CaptureWriter;
using host::OutputUse;
using platform::PortUse;
using platform::ReplyOutcome;

constexpr Micros kStart = 1798107302LL * 1000000;  // 2026-12-24T10:15:02 local

class TestClock : public host::CaptureClock {
 public:
  Micros Now() override { return now; }
  int32_t UtcOffsetSeconds() const override { return 3600; }
  uint64_t MonotonicNsAt(Micros) override { return 0; }
  // Monotonic time 0 is the start.
  Micros AtMonotonicNs(uint64_t ns) override { return kStart + static_cast<Micros>(ns / 1000); }
  Micros now = kStart;
};

capture::PortOpening Pty() {
  capture::PortOpening port;
  port.path = "/tmp/reader";
  port.device = "/dev/pts/7";
  port.asked = {9600, 7, 'E', 2};
  port.applied = {9600, 8, 'N', 2};
  return port;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Micros of the day from a frame line's "2026-12-24T10:15:02.123456".
Micros TimeOfDay(const std::string& line) {
  int h = 0, m = 0, s = 0, us = 0;
  std::sscanf(line.c_str() + 11, "%d:%d:%d.%d", &h, &m, &s, &us);
  return ((h * 60LL + m) * 60 + s) * 1000000 + us;
}

class CaptureWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmar-capture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    capturePath = dir + "/line.log";
    statsPath = dir + "/polls.csv";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Looked at and created as at start-up.
  static host::OutputFile Output(const std::string& path, OutputUse use) {
    host::OutputFile file = host::LookAtOutput(path, use);
    EXPECT_EQ(file.reason, "") << path;
    EXPECT_TRUE(host::CreateOutput(file)) << path << ": " << file.reason;
    return file;
  }
  static int Open(const std::string& path) { return Output(path, OutputUse::kAppend).fd; }
  std::unique_ptr<CaptureWriter> Writer(bool stats = true) {
    return std::make_unique<CaptureWriter>(
        "1.0.0", clock, Open(capturePath),
        stats ? Output(statsPath, OutputUse::kReplace) : host::OutputFile{});
  }
  // One poll of `address` answered after `replyUs` with an empty packet, then the ACK.
  void Poll(CaptureWriter& w, uint8_t address, Micros replyUs) {
    w.Transmitted(std::string{static_cast<char>(0x80 + address), 2, '?', 3});
    w.PollSent(address);
    clock.now += replyUs;
    w.Received(std::string{static_cast<char>(0x80 + address), 2, 0, 3});
    w.Transmitted("\x06");
    w.ReplyCounted(address, ReplyOutcome::kEmpty, 4);
  }

  TestClock clock;
  std::string dir, capturePath, statsPath;
};

TEST_F(CaptureWriterTest, TheFileIsAppendedToRunAfterRunAndNeverTruncated) {
  { std::ofstream(capturePath) << "what was there\n"; }
  for (int run = 0; run < 2; ++run) {
    auto w = Writer(false);
    w->ModeOpensPort("Terminal Mode", PortUse::kTerminal);
    w->PortOpened(Pty());
    w->Transmitted("k");
    w->Finish();
  }
  const std::vector<std::string> lines = Lines(ReadFile(capturePath));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "what was there");
  for (int first : {1, 5}) {
    EXPECT_EQ(lines[first], "# quillmar: 1.0.0");
    EXPECT_EQ(lines[first + 1], "# started: 2026-12-24T10:15:02.000000 +01:00");
    EXPECT_EQ(lines[first + 2],
              "# open: COM1 /tmp/reader -> /dev/pts/7 9600 7E2 Terminal Mode (applied 9600 8N2)");
    EXPECT_EQ(lines[first + 3], "2026-12-24T10:15:02.000000 +0.000000 TX TEXT 6B |k|");
  }
}

// The writer is serviced only when it asks (as its timer does); every frame line is in the file
// at most 100 ms after its last byte, and once all is written the writer asks for nothing more.
// A poll's bytes are timed from just before they were handed to the device, not from the
// report after the write (which comes late when the console was kept from running meanwhile):
// the reply time counts from the poll's hand-over, never less than the reader took.
TEST_F(CaptureWriterTest, APollIsTimedFromItsHandOverNotFromItsLateReport) {
  auto w = Writer();
  w->ModeOpensPort("Poll Mode - All Addresses", PortUse::kPolling);
  w->PortOpened(Pty());
  clock.now = kStart + 15000;  // the report comes 15 ms after the hand-over at +0
  w->Transmitted("\x81\x02?\x03", 0);
  w->PollSent(1);
  clock.now = kStart + 20000;  // the reader answered 20 ms after the poll
  w->Received(std::string("\x81\x02\x00\x03", 4));
  w->ReplyCounted(1, ReplyOutcome::kEmpty, 4);
  clock.now = kStart + 21000;
  w->Transmitted("\x06", 30'000'000);  // a time after now is taken as now
  w->Finish();
  const std::vector<std::string> lines = Lines(ReadFile(capturePath));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[3], "2026-12-24T10:15:02.000000 +0.000000 TX POLL a=001 81 02 3F 03 |ü^B?^C|");
  EXPECT_EQ(lines[4], "2026-12-24T10:15:02.020000 +0.020000 RX EMPTY a=001 81 02 00 03 |ü^B^@^C|");
  EXPECT_EQ(lines[5], "2026-12-24T10:15:02.021000 +0.001000 TX ACK 06 |^F|");
  EXPECT_NE(ReadFile(capturePath).find("reply_ms=20.00/20.00/20.00"), std::string::npos);
}

TEST_F(CaptureWriterTest, LinesReachTheFileWithin100msAndAnIdleCaptureAsksForNoWakeUp) {
  auto w = Writer();
  w->ModeOpensPort("Poll Mode - All Addresses", PortUse::kPolling);
  w->PortOpened(Pty());
  std::optional<Micros> deadline = w->Service();
  std::vector<std::pair<std::string, Micros>> firstSeen;
  size_t seen = 0;
  auto serviceUntil = [&](Micros until) {
    while (deadline && *deadline <= until) {
      clock.now = *deadline;
      deadline = w->Service();
      const std::vector<std::string> lines = Lines(ReadFile(capturePath));
      for (; seen < lines.size(); ++seen) firstSeen.emplace_back(lines[seen], clock.now);
    }
    clock.now = until;
    deadline = w->Service();
  };
  for (int i = 0; i < 60; ++i) {
    const Micros cycle = clock.now;
    Poll(*w, static_cast<uint8_t>(i % 4), 7000 + 3000 * (i % 5));
    deadline = w->Service();  // the timer, woken by a deadline earlier than it sleeps for
    serviceUntil(cycle + (i % 7 == 0 ? 400000 : 30000));  // now and then a long pause
  }
  w->PollModeEnded();
  w->PortClosed();
  serviceUntil(clock.now + 200000);
  EXPECT_FALSE(deadline.has_value()) << "nothing left to do: no wake-up";
  size_t frames = 0;
  for (const auto& [line, at] : firstSeen) {
    if (line.rfind("#", 0) == 0) continue;
    ++frames;
    const Micros day = (clock.now - kStart) / 86400000000 * 86400000000;
    const Micros lineTime = TimeOfDay(line) + (kStart / 86400000000) * 86400000000 + day;
    EXPECT_LE(at - lineTime, 100000) << line;
    EXPECT_GE(at - lineTime, 0) << line;
  }
  EXPECT_EQ(frames, 60u * 3);
  EXPECT_EQ(Lines(ReadFile(statsPath))[0],
            "address,polls,data,empty,timeouts,reply_ms_min,reply_ms_median,reply_ms_max");
}

// A file that cannot take the lines any more (a full disk, a pipe whose reader left) ends the
// capture and nothing else: the calls go on, the statistics are still written.
TEST_F(CaptureWriterTest, AWriteErrorStopsTheCaptureAndNotTheStatistics) {
  std::signal(SIGPIPE, SIG_IGN);  // as the console has it: EPIPE where the write happens
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);
  struct Case {
    const char* name;
    int fd;
  };
  for (const Case& c : {Case{"full disk", open("/dev/full", O_WRONLY | O_CLOEXEC)},
                        Case{"closed pipe", pipeEnds[1]}}) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.fd, 0);
    std::filesystem::remove(statsPath);
    CaptureWriter w("1.0.0", clock, c.fd, Output(statsPath, OutputUse::kReplace));
    w.ModeOpensPort("Poll Mode - Current Address", PortUse::kPolling);
    w.PortOpened(Pty());
    Poll(w, 5, 20000);
    clock.now += 100000;
    w.Service();
    EXPECT_TRUE(w.Stopped());
    for (int i = 0; i < 3; ++i) Poll(w, 5, 20000);
    clock.now += 100000;
    EXPECT_FALSE(w.Service().has_value());
    w.PollModeEnded();
    w.Finish();
    const std::vector<std::string> csv = Lines(ReadFile(statsPath));
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[1], "5,4,0,4,0,20.00,20.00,20.00");
  }
}

// The pcapng on a pipe: its packets are written as the lines are; a reader that goes away stops
// the pcapng alone, the listener is told once, the capture says so and goes on.
TEST_F(CaptureWriterTest, APcapngWhoseReaderLeftStopsAloneAndIsTold) {
  std::signal(SIGPIPE, SIG_IGN);
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC), 0);
  CaptureWriter::Files files;
  files.capture = Open(capturePath);
  files.pcapng = pipeEnds[1];
  CaptureWriter w("1.0.0", clock, std::move(files));
  std::vector<std::string> told;
  w.OnPcapngStopped([&](std::string_view reason) { told.emplace_back(reason); });
  w.ModeOpensPort("Poll Mode - Current Address", PortUse::kPolling);
  w.PortOpened(Pty());
  Poll(w, 5, 20000);
  clock.now += 100000;
  w.Service();
  char packets[4096];
  const ssize_t got = read(pipeEnds[0], packets, sizeof packets);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(packets, 4), "\x0A\x0D\x0D\x0A") << "the section header first";
  EXPECT_NE(std::string(packets, static_cast<size_t>(got)).find("quillmar 1.0.0"),
            std::string::npos);
  close(pipeEnds[0]);
  for (int i = 0; i < 3; ++i) {
    Poll(w, 5, 20000);
    clock.now += 100000;
    w.Service();
  }
  EXPECT_EQ(told, std::vector<std::string>{"Broken pipe"});
  EXPECT_FALSE(w.Stopped());
  w.Finish();
  const std::vector<std::string> lines = Lines(ReadFile(capturePath));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "# pcapng stopped: Broken pipe"), 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(" TX POLL ") != l.npos; }),
            4);
}

TEST_F(CaptureWriterTest, TheStatisticsAreReplacedAtEachPollModesEndAndAtTheEnd) {
  { std::ofstream(statsPath) << std::string(500, 'Z') << "\n"; }
  auto w = Writer();
  w->ModeOpensPort("Poll Mode - All Addresses", PortUse::kPolling);
  w->PortOpened(Pty());
  for (uint8_t a = 0; a < 4; ++a) Poll(*w, a, 10000);
  w->PollModeEnded();
  w->PortClosed();
  EXPECT_EQ(Lines(ReadFile(statsPath)).size(), 5u);
  EXPECT_EQ(ReadFile(statsPath).find('Z'), std::string::npos);
  w->ModeOpensPort("Poll Mode - Current Address", PortUse::kPolling);
  w->PortOpened(Pty());
  Poll(*w, 7, 12500);
  Poll(*w, 7, 12000);
  w->Finish();  // the end of the run ends the running poll mode too
  EXPECT_EQ(Lines(ReadFile(statsPath)),
            (std::vector<std::string>{
                "address,polls,data,empty,timeouts,reply_ms_min,reply_ms_median,reply_ms_max",
                "7,2,0,2,0,12.00,12.25,12.50"}));
  const std::string log = ReadFile(capturePath);
  EXPECT_NE(log.find("# poll summary: Poll Mode - All Addresses\n"), std::string::npos);
  EXPECT_NE(log.find("# poll summary: Poll Mode - Current Address\n"
                     "# a=007 polls=2 data=0 empty=2 timeouts=0 reply_ms=12.00/12.25/12.50\n"),
            std::string::npos);
}

// The statistics go to their path at every write, never through what was opened at start: a
// file renamed meanwhile keeps its figures, a file removed comes back, and the new file keeps
// the old one's mode. A FIFO is written in place.
TEST_F(CaptureWriterTest, TheStatisticsReplaceTheFileAtTheirPathEachTime) {
  { std::ofstream(statsPath) << "old\n"; }
  ASSERT_EQ(chmod(statsPath.c_str(), 0640), 0);
  auto w = Writer();
  auto pollMode = [&](uint8_t address) {
    w->ModeOpensPort("Poll Mode - Current Address", PortUse::kPolling);
    w->PortOpened(Pty());
    Poll(*w, address, 10000);
    w->PollModeEnded();
    w->PortClosed();
  };
  pollMode(1);
  const std::string first = ReadFile(statsPath);
  EXPECT_EQ(Lines(first).at(1), "1,1,0,1,0,10.00,10.00,10.00");
  struct stat st {};
  ASSERT_EQ(stat(statsPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old file's mode";
  const std::string renamed = dir + "/kept.csv";
  ASSERT_EQ(rename(statsPath.c_str(), renamed.c_str()), 0);
  pollMode(2);
  EXPECT_EQ(ReadFile(renamed), first) << "the renamed file is not written";
  EXPECT_EQ(Lines(ReadFile(statsPath)).at(1), "2,1,0,1,0,10.00,10.00,10.00");
  ASSERT_EQ(unlink(statsPath.c_str()), 0);
  pollMode(3);
  w->Finish();
  EXPECT_EQ(Lines(ReadFile(statsPath)).at(1), "3,1,0,1,0,10.00,10.00,10.00")
      << "a removed file comes back";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "polls.csv" || name == "kept.csv" || name == "line.log") << name;
  }

  const std::string fifo = dir + "/stats.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  host::OutputFile inPlace = Output(fifo, OutputUse::kReplace);
  EXPECT_FALSE(inPlace.byPath);
  CaptureWriter fifoWriter("1.0.0", clock, -1, std::move(inPlace));
  fifoWriter.ModeOpensPort("Poll Mode - Current Address", PortUse::kPolling);
  fifoWriter.PortOpened(Pty());
  Poll(fifoWriter, 4, 10000);
  fifoWriter.PollModeEnded();
  char text[512] = {};
  const ssize_t n = read(reader, text, sizeof text - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(Lines(text).at(1), "4,1,0,1,0,10.00,10.00,10.00");
  fifoWriter.Finish();
  close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// On the real clock, in the host's loop: a line is written while the console waits, without an
// end, at the deadline the writer gives the loop; with nothing waiting it gives the loop none.
TEST_F(CaptureWriterTest, TheLoopWritesTheLinesWhileTheConsoleWaits) {
  host::SteadyCaptureClock steady;
  CaptureWriter w("1.0.0", steady, Open(capturePath), host::OutputFile{});
  w.ServeInLoop();
  w.ModeOpensPort("Terminal Mode", PortUse::kTerminal);
  w.PortOpened(Pty());
  w.Transmitted("k");
  EXPECT_NE(w.DeadlineNs(), host::kNoDeadlineNs);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFile(capturePath).find(" TX TEXT 6B |k|\n") == std::string::npos &&
         std::chrono::steady_clock::now() < end)
    host::WaitUntilNs(host::MonotonicNs() + 5'000'000);
  EXPECT_NE(ReadFile(capturePath).find(" TX TEXT 6B |k|\n"), std::string::npos);
  EXPECT_EQ(w.DeadlineNs(), host::kNoDeadlineNs) << "all written: no wake-up";
  w.Finish();
}

TEST_F(CaptureWriterTest, PathsThatCannotBeWrittenAreRefusedWithTheirReason) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string readOnly = dir + "/read-only";
  { std::ofstream(readOnly) << "kept\n"; }
  chmod(readOnly.c_str(), 0400);
  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {
      {fifo, "it is a FIFO that no process reads"},
      {dir, "Is a directory"},
      {dir + "/missing/line.log", "No such file or directory"},
      {"", "no file named"},
  };
  if (geteuid() != 0) cases.push_back({readOnly, "Permission denied"});
  for (OutputUse use : {OutputUse::kAppend, OutputUse::kReplace}) {
    for (const Case& c : cases) {
      const host::OutputFile looked = host::LookAtOutput(c.path, use);
      EXPECT_EQ(looked.fd, -1) << c.path;
      EXPECT_EQ(looked.reason, c.reason) << c.path;
    }
  }
  // A FIFO with a reader is the user's choice.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  host::OutputFile opened = host::LookAtOutput(fifo, OutputUse::kAppend);
  EXPECT_GE(opened.fd, 0) << opened.reason;
  host::CloseOutput(opened);
  close(reader);
  EXPECT_EQ(ReadFile(readOnly), "kept\n");
}

// Whatever names the console's own terminal (the pseudo-terminal that is standard input of a
// child here) is refused; another terminal is the user's choice.
TEST_F(CaptureWriterTest, TheConsolesOwnTerminalIsRefused) {
  const int own = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(own, 0);
  ASSERT_EQ(grantpt(own), 0);
  ASSERT_EQ(unlockpt(own), 0);
  const std::string ownPath = ptsname(own);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int slave = open(ownPath.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || dup2(slave, STDIN_FILENO) < 0) _exit(250);
    int wrong = 0;
    const char* names[] = {ownPath.c_str(), "/dev/stdin", "/proc/self/fd/0"};
    for (int i = 0; i < 3; ++i) {
      const host::OutputFile looked = host::LookAtOutput(names[i], OutputUse::kAppend);
      if (looked.fd >= 0 || looked.reason != "it is the console's own terminal") wrong |= 1 << i;
    }
    _exit(wrong);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The pseudo-terminal is the child's controlling terminal only, with standard input, output
  // and error elsewhere: /dev/tty names it, and so does its own path.
  const pid_t leader = fork();
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
        dup2(null, STDERR_FILENO) < 0) {
      _exit(250);
    }
    if (setsid() < 0) _exit(251);
    const int slave = open(ownPath.c_str(), O_RDWR);  // a session leader takes it as its own
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(252);
    close(slave);
    int wrong = 0;
    const char* names[] = {"/dev/tty", ownPath.c_str()};
    for (int i = 0; i < 2; ++i) {
      const host::OutputFile looked = host::LookAtOutput(names[i], OutputUse::kAppend);
      if (looked.fd >= 0 || looked.reason != "it is the console's own terminal") wrong |= 1 << i;
    }
    _exit(wrong);
  }
  status = 0;
  waitpid(leader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit 0: /dev/tty taken, bit 1: the pty's path taken";
  close(own);
}

}  // namespace
