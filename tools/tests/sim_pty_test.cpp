// quillmar-sim itself, run as a program: the protocol over its pseudo-terminal, its options, its
// link, its log and --run. Every wait has a bound and waits for a condition; times are checked on
// the simulator's own log clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"
#include "pty_line.h"

namespace qmsim {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::seconds(10);  // generous: only a hang reaches it
// Byte 1 holds the address with the high bit set, so 0x81 means address 1 and 0x82 address 2. The
// body stands between 0x02 and 0x03; here it is the single character "?".
const std::string kPoll1 = "\x81\x02?\x03";
// The body is one zero byte. Without the s suffix the string would end at that byte and hold 2
// bytes instead of 4.
const std::string kEmpty1 = "\x81\x02\0\x03"s;

// A fresh directory for one test, removed with all it holds when the object goes.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
    // writable string.
    std::string pattern = (fs::temp_directory_path() / "qmsim-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A file that does not exist reads as empty text, which lets callers poll a log before it has been
// created. Reading to the end of the stream also suits files under /proc, which report a size of
// 0.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto end = Clock::now() + kBound;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look after the deadline, for a condition that came true during the final sleep.
  return condition();
}

// Rereads the whole log at each try and accepts a match anywhere in it, so text that was logged
// earlier satisfies the wait at once.
bool WaitForLog(const fs::path& log, const std::string& text) {
  return WaitFor([&] { return ReadFile(log).find(text) != std::string::npos; });
}

// The time stamp of the first log line holding text, in seconds; -1 when there is none.
double LoggedAt(const fs::path& log, const std::string& text) {
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    // The stamp is what stands before the first space, such as "12.345".
    if (line.find(text) != std::string::npos) return std::stod(line.substr(0, line.find(' ')));
  }
  return -1;
}

// The time stamp of a log line in milliseconds: "12.345 ..." gives 12345.
long StampMs(const std::string& line) {
  // The fraction is read as a whole number, so this relies on three digits after the point:
  // "12.045" gives 12 * 1000 + 45 = 12045. A line that does not start with a stamp gives -1.
  long seconds = 0, ms = 0;
  if (std::sscanf(line.c_str(), "%ld.%ld", &seconds, &ms) != 2) return -1;
  return seconds * 1000 + ms;
}

// The time stamps of the log lines holding text, in milliseconds.
std::vector<long> LoggedTimes(const fs::path& log, const std::string& text) {
  std::vector<long> times;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) != std::string::npos) times.push_back(StampMs(line));
  }
  return times;
}

// One "latency tick at" line of the log.
struct LoggedTick {
  long loggedMs;  // when the bytes were written
  long tickMs;    // the tick that released them
  // The count as the log states it. It can differ from the length of the quoted text, where a
  // control character takes more than one character.
  std::size_t size;
  std::string bytes;  // as the log quotes them
};

// Takes apart lines of the form: stamp, " latency tick at ", tick stamp, ": ", size, and later ":
// " with the quoted bytes. Other lines are skipped, and the result keeps the order of the log.
std::vector<LoggedTick> LoggedTicks(const fs::path& log) {
  std::vector<LoggedTick> ticks;
  std::istringstream lines(ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(" latency tick at ");
    if (at == std::string::npos) continue;
    // 17 is the length of " latency tick at ", so the second stamp starts right behind it.
    LoggedTick t{StampMs(line), StampMs(line.substr(at + 17)), 0, {}};
    const std::size_t colon = line.find(": ", at);
    t.size = std::stoul(line.substr(colon + 2));
    // The search starts past the first colon, to find the one in front of the quotation mark.
    // Adding 2 skips the colon and space but keeps the mark, so the text compares directly with
    // the result of Quoted().
    t.bytes = line.substr(line.find(": \"", colon + 1) + 2);
    ticks.push_back(t);
  }
  return ticks;
}

// What a process's main thread has done: the sleeps it woke from (voluntary context switches)
// and its CPU time in clock ticks.
struct Activity {
  // Both counts stay -1 when /proc gives nothing for the process; the caller checks for that
  // before taking differences.
  long wakeUps = -1;
  long cpuTicks = -1;
};

// The main thread's id equals the process id, hence the same number twice in the path. Both counts
// are running totals, so the activity over a period is the difference between two calls.
Activity ActivityOf(pid_t pid) {
  Activity a;
  const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
  std::istringstream lines(ReadFile(task + "/status"));
  for (std::string line; std::getline(lines, line);) {
    // Matching at position 0 keeps out the "nonvoluntary_ctxt_switches:" line, which contains the
    // same words. 24 is the length of the label.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) a.wakeUps = std::stol(line.substr(24));
  }
  // utime and stime are the 12th and 13th fields after the command's closing parenthesis.
  const std::string stat = ReadFile(task + "/stat");
  // The command name may itself hold spaces and parentheses, so fields are counted from the last
  // closing one. For an empty file rfind gives npos, and npos + 1 wraps to 0, a valid start.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) a.cpuTicks = std::stol(field);
    if (i == 13) a.cpuTicks += std::stol(field);
  }
  return a;
}

// Runs the simulator as a child process with its standard output and error on pipes. The
// destructor kills and reaps a child that has not been waited for, so a test that stops early
// leaves no process behind.
class SimProcess {
 public:
  SimProcess(const std::vector<std::string>& args, const fs::path& cwd) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      // _exit ends the child without running the exit handlers or flushing the buffers it
      // inherited from the test program. 120 and 121 come back through Wait and tell a failed
      // chdir from a failed execv.
      if (chdir(cwd.c_str()) != 0) _exit(120);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(QM_SIM_BINARY));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv finds the end of the argument list by this null pointer.
      argv.push_back(nullptr);
      execv(QM_SIM_BINARY, argv.data());
      _exit(121);
    }
    // While the parent held a write end, reading the pipe would never reach end of file and Drain
    // would hang after the child had gone.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~SimProcess() {
    // Once Wait has reaped the child, its process id may be given to another process, so ended_
    // keeps the kill away from it.
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // The first line of standard output.
  std::string FirstLine() {
    std::string line;
    const auto end = Clock::now() + kBound;
    while (Clock::now() < end && line.find('\n') == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      // One byte at a time, so that anything after the newline stays in the pipe for Stdout(). End
      // of file breaks the loop, and what came so far is returned: an empty string if the program
      // ended without printing.
      if (read(out_, &c, 1) != 1) break;
      line += c;
    }
    return line.substr(0, line.find('\n'));
  }

  int Stop(int signal = SIGTERM) {
    kill(pid_, signal);
    return Wait();
  }

  // Exit code, or 128 + the signal; -1 when it did not end within the bound.
  int Wait() {
    const auto end = Clock::now() + kBound;
    int status = 0;
    while (Clock::now() < end) {
      // WNOHANG makes waitpid return at once while the child runs; a blocking call could not keep
      // to the bound.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  // Call these after Wait: they read until end of file, which does not come while the program
  // still holds its end of the pipe.
  std::string Stderr() { return Drain(err_); }
  std::string Stdout() { return Drain(out_); }
  pid_t Pid() const { return pid_; }

 private:
  static std::string Drain(int fd) {
    std::string s;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) s.append(buffer, static_cast<size_t>(n));
    return s;
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool ended_ = false;
};

// The console's side of the line, opened as the console opens it.
class Port {
 public:
  // The speed and format go into the terminal's settings, which is where the paced tests expect
  // the simulator to find its character time.
  explicit Port(const fs::path& device, speed_t speed = B9600, tcflag_t format = CS8) {
    fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    // With the input, output and local flags all cleared, bytes pass unchanged: no echo by the
    // terminal, no line editing, no translation of carriage returns, no signals from control
    // characters.
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // This replaces the whole control word, where Linux also keeps the speed, so the speeds have
    // to be set after it.
    t.c_cflag = format | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Port() {
    if (fd_ >= 0) close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }

  void Send(const std::string& bytes) {
    // A failed ASSERT leaves this function but not the test that called it, so Exchange would
    // still go on to Receive.
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Exactly count bytes, or fewer if they do not come within the bound.
  std::string Receive(std::size_t count) {
    std::string got;
    const auto end = Clock::now() + kBound;
    while (got.size() < count && Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buffer[256];
      // Asks for no more than is still missing. Surplus bytes stay in the terminal and turn up at
      // the front of the next Receive, where they spoil that comparison.
      const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

  // What the first read gives once bytes are there; empty when none come within the bound.
  std::string ReadOnce() {
    // Unlike Receive, this does not join several reads, so it shows which bytes arrived together.
    const auto end = Clock::now() + kBound;
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) return std::string(buffer, static_cast<size_t>(n));
    }
    return {};
  }

  std::string Exchange(const std::string& bytes, std::size_t expected) {
    Send(bytes);
    return Receive(expected);
  }

 private:
  int fd_ = -1;
};

class SimProgramTest : public ::testing::Test {
 protected:
  fs::path Dir() const { return dir_.Path(); }
  fs::path Link() const { return dir_.Path() / "com1"; }
  fs::path Log() const { return dir_.Path() / "sim.log"; }

  // The caller's options follow the common ones. Waiting for the device name also holds the test
  // back until the simulator is up, which the tests rely on when they open Link() straight after.
  // A second Start overwrites device_.
  std::unique_ptr<SimProcess> Start(std::vector<std::string> args) {
    std::vector<std::string> all = {"--link", Link().string(), "--log", Log().string()};
    all.insert(all.end(), args.begin(), args.end());
    auto sim = std::make_unique<SimProcess>(all, Dir());
    device_ = sim->FirstLine();
    return sim;
  }

  TempDir dir_;
  std::string device_;
};

TEST_F(SimProgramTest, ServesBothFormsOverItsPseudoTerminal) {
  auto sim = Start({"--scan", "ABC"});
  ASSERT_FALSE(device_.empty());
  EXPECT_EQ(fs::read_symlink(Link()).string(), device_);
  Port port(Link());
  ASSERT_TRUE(port.IsOpen());
  // The literal is split because A, B and C are hexadecimal digits and would be taken into the
  // \x02 escape.
  const std::string data = "\x81\x02"s + "ABC\x03";
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } exchanges[] = {
      {"data packet", kPoll1, data},
      {"sent again without ACK", kPoll1, data},
      {"ACK takes it off the queue", "\x06" + kPoll1, kEmpty1},
      {"other addresses silent", "\x82\x02?\x03\x80\x02}02\x03" + kPoll1, kEmpty1},
      {"addressed command answered with ACK", "\x81\x02}02\x03", "\x06"},
      {"programming command answered with ACK", "\x81\x02\0ASE\x03"s, "\x06"},
      {"plain commands unanswered", "}02\r\0ASE\r?\r"s + kPoll1, kEmpty1},
      {"broken frames dropped", "\x81}02\x03\x81\x02" + std::string(300, '9') + "\x03" + kPoll1,
       kEmpty1},
  };
  // The order of the table matters, since one simulator serves it all and its queue carries over.
  // Input that should get no answer is followed by a poll: if the poll's answer is the first thing
  // received, nothing came before it, and no waiting for silence is needed.
  for (const auto& e : exchanges) EXPECT_EQ(port.Exchange(e.in, e.out.size()), e.out) << e.what;
  EXPECT_TRUE(WaitForLog(Log(), "addr 1: red LED on for 2 s"));
  EXPECT_TRUE(WaitForLog(Log(), "addr 1: Code 39 start/stop characters transmitted"));
  EXPECT_TRUE(
      WaitForLog(Log(), "tx addr 1: data packet \"\\x81^BABC^C\" (again, not acknowledged)"));
  EXPECT_EQ(sim->Stop(), 0);
  EXPECT_FALSE(fs::is_symlink(Link()));
}

TEST_F(SimProgramTest, LineStaysUpWhileTheConsoleClosesAndReopensIt) {
  auto sim = Start({});
  for (int i = 0; i < 3; ++i) {
    // The port closes at the end of each round, so the simulator sees its line lose the console
    // three times.
    Port port(Link());
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Exchange(kPoll1, 4), kEmpty1) << i;
  }
  EXPECT_EQ(sim->Stop(SIGINT), 0);
}

TEST_F(SimProgramTest, SilentAnswersNothing) {
  auto sim = Start({"--silent", "--scan", "ABC"});
  Port port(Link());
  port.Send(kPoll1 + "\x81\x02}02\x03");
  // The command follows the poll on the line, so its log entry shows that the poll has been read
  // too. Stopping the program before the log is read makes the check for " tx " final.
  EXPECT_TRUE(WaitForLog(Log(), "addr 1: red LED on for 2 s"));
  EXPECT_EQ(sim->Stop(), 0);
  const std::string log = ReadFile(Log());
  EXPECT_NE(log.find("addr 1: silent, no answer"), std::string::npos);
  EXPECT_EQ(log.find(" tx "), std::string::npos) << log;
}

TEST_F(SimProgramTest, ReplyDelayOnItsOwnClock) {
  auto sim = Start({"--reply-delay", "300"});
  Port port(Link());
  EXPECT_EQ(port.Exchange(kPoll1, 4), kEmpty1);
  EXPECT_EQ(port.Exchange("\x81\x02{00\x03", 1), "\x06");
  sim->Stop();
  const double polled = LoggedAt(Log(), "rx addressed, addr 1: \"?\"");
  const double answered = LoggedAt(Log(), "tx addr 1: empty packet");
  ASSERT_GE(polled, 0);
  // Just a lower bound, as a busy machine may answer later. The 1e-9 absorbs the rounding error of
  // subtracting two decimal stamps held as doubles.
  EXPECT_GE(answered - polled, 0.300 - 1e-9);
  EXPECT_GE(LoggedAt(Log(), "tx addr 1: ACK") - LoggedAt(Log(), "\"{00\""), 0.300 - 1e-9);
}

TEST_F(SimProgramTest, PaceSendsNoFasterThanTheLineAllows) {
  // 1200 baud, 7 data bits, even parity, 2 stop bits: 11 bits, 9167 us a character. The first
  // character goes at once, the last of 13 no sooner than 12 character times later.
  auto sim = Start({"--pace", "--scan", "ABCDEFGHIJ"});
  Port port(Link(), B1200, CS7 | PARENB | CSTOPB);
  EXPECT_EQ(port.Exchange(kPoll1, 13), "\x81\x02"s + "ABCDEFGHIJ\x03");
  sim->Stop();
  const double polled = LoggedAt(Log(), "rx addressed, addr 1: \"?\"");
  const double sent = LoggedAt(Log(), "tx addr 1: data packet");
  // 12 * 9.167 ms is 110 ms; 1 ms is taken off because the stamps are compared at millisecond
  // resolution.
  EXPECT_GE(sent - polled, 12 * 0.009167 - 0.001);
}

TEST_F(SimProgramTest, EchoComesBackBeforeTheAnswerByteForByte) {
  const std::string data = "\x81\x02"s + "ABC\x03";
  const std::string command = "\x81\x02}02\x03";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> exchanges;  // sent, then received
  } cases[] = {
      {"echo",
       {"--echo", "--scan", "ABC"},
       {{kPoll1, kPoll1 + data},
        {"\x06" + kPoll1, "\x06" + kPoll1 + kEmpty1},
        {command, command + "\x06"},
        {"}02\r\x82\x02?\x03" + kPoll1, "}02\r\x82\x02?\x03" + kPoll1 + kEmpty1}}},
      {"echo from a silent reader", {"--echo", "--silent"}, {{kPoll1, kPoll1}, {command, command}}},
      {"echo with a reply delay", {"--echo", "--reply-delay", "50"}, {{kPoll1, kPoll1 + kEmpty1}}},
      {"echo paced", {"--echo", "--pace", "--scan", "ABC"}, {{kPoll1, kPoll1 + data}}},
      {"echo through a latency timer",
       {"--echo", "--latency", "16", "--scan", "ABC"},
       {{kPoll1, kPoll1 + data}, {"\x06" + kPoll1, "\x06" + kPoll1 + kEmpty1}}},
      {"echo paced through a latency timer",
       {"--echo", "--pace", "--latency", "16"},
       {{kPoll1, kPoll1 + kEmpty1}, {command, command + "\x06"}}},
  };
  // Each case runs its own simulator on the same link, so the one before must have ended. The
  // expected text is the input itself followed by the answers, and its length tells Exchange how
  // much to wait for.
  for (const auto& c : cases) {
    auto sim = Start(c.args);
    Port port(Link());
    ASSERT_TRUE(port.IsOpen()) << c.name;
    for (const auto& [in, out] : c.exchanges) {
      EXPECT_EQ(port.Exchange(in, out.size()), out) << c.name;
    }
    EXPECT_EQ(sim->Stop(), 0) << c.name;
    // Each case starts with kPoll1, so its echo is in the log whatever the other options are.
    EXPECT_NE(ReadFile(Log()).find("tx echo: " + Quoted(kPoll1)), std::string::npos) << c.name;
  }
}

TEST_F(SimProgramTest, EchoIsPacedAtTheLinesRateLikeTheAnswer) {
  // 1200 baud, 7E2: 9167 us a character. The 4 bytes of the echo, then the 13 of the data packet:
  // the echo's last no sooner than 3 character times after the first, the packet's 16.
  auto sim = Start({"--echo", "--pace", "--scan", "ABCDEFGHIJ"});
  Port port(Link(), B1200, CS7 | PARENB | CSTOPB);
  EXPECT_EQ(port.Exchange(kPoll1, 17), kPoll1 + "\x81\x02" + "ABCDEFGHIJ\x03");
  sim->Stop();
  const double polled = LoggedAt(Log(), "rx addressed, addr 1: \"?\"");
  // In numbers: the echo's last byte at 27.5 ms or later, the packet's last at 146.7 ms or later,
  // each less 1 ms for the stamps.
  EXPECT_GE(LoggedAt(Log(), "tx echo: ") - polled, 3 * 0.009167 - 0.001);
  EXPECT_GE(LoggedAt(Log(), "tx addr 1: data packet") - polled, 16 * 0.009167 - 0.001);
}

TEST_F(SimProgramTest, LatencyTimerHandsTheBytesOverTogetherAtItsTicks) {
  auto sim = Start({"--echo", "--latency", "100"});
  Port port(Link());
  for (int i = 0; i < 3; ++i) {
    // The next poll goes out after the previous chunk has been read, which keeps each exchange on
    // a tick of its own.
    port.Send(kPoll1);
    EXPECT_EQ(port.ReadOnce(), kPoll1 + kEmpty1) << i;  // the echo and the answer in one chunk
  }
  EXPECT_EQ(sim->Stop(), 0);
  // On the simulator's clock: each chunk at the first tick after the poll came, written no
  // sooner than that tick.
  const std::vector<long> polls = LoggedTimes(Log(), "rx addressed, addr 1: \"?\"");
  const std::vector<LoggedTick> ticks = LoggedTicks(Log());
  // The sizes are asserted first because the loop indexes both lists together.
  ASSERT_EQ(polls.size(), 3u);
  ASSERT_EQ(ticks.size(), 3u) << ReadFile(Log());
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].tickMs % 100, 0) << i;
    // With a 100 ms timer, a poll stamped 230 must be released at 300, the one multiple of 100
    // above 230 and up to 330. A poll stamped exactly 300 belongs to the tick at 400.
    EXPECT_GT(ticks[i].tickMs, polls[i]) << i;
    EXPECT_LE(ticks[i].tickMs, polls[i] + 100) << i;
    EXPECT_GE(ticks[i].loggedMs, ticks[i].tickMs) << i;
    EXPECT_EQ(ticks[i].size, 8u) << i;
    EXPECT_EQ(ticks[i].bytes, Quoted(kPoll1 + kEmpty1)) << i;
  }
}

TEST_F(SimProgramTest, PacedBytesReachTheConsoleInChunksAtTheTicks) {
  // 9600 baud, 8N1: a character every 1042 us, so at most 16 of them between two 16 ms ticks;
  // the 63 bytes of the packet take 65 ms on the line.
  const std::string text = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789abcdefghijklm";
  auto sim = Start({"--pace", "--latency", "16", "--scan", text});
  Port port(Link());
  // 63 is 2 bytes of header, the 60 characters of text and the closing 0x03.
  EXPECT_EQ(port.Exchange(kPoll1, 63), "\x81\x02" + text + "\x03");
  sim->Stop();
  std::size_t total = 0;
  for (const LoggedTick& t : LoggedTicks(Log())) {
    EXPECT_EQ(t.tickMs % 16, 0) << t.tickMs;
    EXPECT_GE(t.loggedMs, t.tickMs);
    EXPECT_LE(t.size, 16u) << t.tickMs;
    total += t.size;
  }
  // The sum shows that the logged ticks account for the whole packet, with no byte lost, repeated
  // or written outside them.
  EXPECT_EQ(total, 63u);
}

TEST_F(SimProgramTest, ALatencyTimerDoesNotTickWhileNothingWaits) {
  auto sim = Start({"--echo", "--latency", "1"});
  Port port(Link());
  EXPECT_EQ(port.Exchange(kPoll1, 8), kPoll1 + kEmpty1);
  // The exchange has to be finished and logged before the first sample, or its own wake-ups would
  // count as idle ones.
  ASSERT_TRUE(WaitForLog(Log(), "latency tick at"));
  const Activity before = ActivityOf(sim->Pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Activity after = ActivityOf(sim->Pid());
  ASSERT_GE(before.wakeUps, 0);
  ASSERT_GE(before.cpuTicks, 0);
  // The limit leaves room for a few unrelated wake-ups while staying far below the 500 of a timer
  // that keeps running.
  EXPECT_LT(after.wakeUps - before.wakeUps, 25) << "a tick every millisecond: about 500";
  EXPECT_LE(after.cpuTicks - before.cpuTicks, 10) << "spinning: about 50";
  EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(SimProgramTest, EndingAndStartingAgainOnTheSameLinkIsAReplug) {
  const struct {
    const char* how;
    int signal;
  } ends[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGKILL: the link is left", SIGKILL}};
  for (const auto& e : ends) {
    {
      auto first = Start({});
      // The second Start puts another name in device_, so the first is copied here.
      const std::string firstDevice = device_;
      Port console(Link());  // the console holds the old device across the replug
      ASSERT_TRUE(console.IsOpen()) << e.how;
      EXPECT_EQ(console.Exchange(kPoll1, 4), kEmpty1) << e.how;
      first->Stop(e.signal);
      EXPECT_FALSE(fs::exists(firstDevice)) << e.how << ": the device is gone";
      // is_symlink looks at the link itself and is true even when its target has gone. SIGKILL
      // cannot be caught, so in that round the stale link remains and the second simulator has to
      // replace it.
      EXPECT_EQ(fs::is_symlink(Link()), e.signal == SIGKILL) << e.how;

      auto second = Start({});
      ASSERT_FALSE(device_.empty()) << e.how;
      EXPECT_EQ(fs::read_symlink(Link()).string(), device_) << e.how;
      Port again(Link());
      ASSERT_TRUE(again.IsOpen()) << e.how;
      EXPECT_EQ(again.Exchange(kPoll1, 4), kEmpty1) << e.how;
      EXPECT_EQ(second->Stop(), 0) << e.how;
    }
    EXPECT_FALSE(fs::is_symlink(Link())) << e.how;
    // The log is the one entry allowed to remain, so a helper file or temporary link left in the
    // directory would fail here.
    for (const auto& entry : fs::directory_iterator(Dir())) {
      EXPECT_EQ(entry.path(), Log()) << e.how << ": left beside the link";
    }
  }
}

TEST_F(SimProgramTest, WillNotTakeTheLinkOfAReaderStillServing) {
  auto first = Start({});
  const std::string device = device_;
  // Built directly rather than through Start, which would overwrite device_ and share the first
  // simulator's log.
  SimProcess second({"--link", Link().string(), "--log", (Dir() / "second.log").string()}, Dir());
  EXPECT_EQ(second.Wait(), 1);
  const std::string err = second.Stderr();
  EXPECT_EQ(err.rfind("quillmar-sim: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // The refused start must leave the first reader as it was: the link still names its device, and
  // a poll through it is still answered.
  EXPECT_EQ(fs::read_symlink(Link()).string(), device);
  Port port(Link());
  EXPECT_EQ(port.Exchange(kPoll1, 4), kEmpty1);
  EXPECT_EQ(first->Stop(), 0);
}

TEST_F(SimProgramTest, Rs232SendsGoodReadsAtOnce) {
  auto sim = Start({"--line", "rs232", "--scan-every", "50"});
  Port port(Link());
  // Nothing is sent on this line; the reads come unasked. 14 and 11 are the two texts with their
  // carriage returns, and taking exact counts keeps the second read out of the first.
  EXPECT_EQ(port.Receive(14), "*CODE39-0001*\r");
  EXPECT_EQ(port.Receive(11), "0000000002\r");
  EXPECT_EQ(sim->Stop(), 0);
}

TEST_F(SimProgramTest, RunPassesTheDeviceAndTheExitCode) {
  // The command polls the reader through QUILLMAR_COM1 and writes what it got; COM2 names a
  // device that does not exist.
  const std::string script =
      "exec 3<>\"$QUILLMAR_COM1\"; printf '\\201\\002?\\003' >&3; "
      "head -c 4 <&3 | od -An -tx1 | tr -d ' \\n' > got; "
      "[ -e \"$QUILLMAR_COM2\" ] || echo absent > com2; "
      "echo \"$QUILLMAR_COM1\" > com1name; exit 7";
  // The octal escapes in the script spell kPoll1. Everything after --run is the command with its
  // arguments, so the simulator's own options come before it.
  SimProcess sim({"--link", Link().string(), "--run", "sh", "-c", script}, Dir());
  EXPECT_EQ(sim.Wait(), 7);
  // The hexadecimal dump of kEmpty1: 81 02 00 03.
  EXPECT_EQ(ReadFile(Dir() / "got"),
            "8102"
            "0003");
  EXPECT_EQ(ReadFile(Dir() / "com2"), "absent\n");
  EXPECT_EQ(ReadFile(Dir() / "com1name"), Link().string() + "\n");
  EXPECT_EQ(sim.Stdout(), "");  // the terminal belongs to the command
  // Without --log the events go to quillmar-sim.log in the current directory.
  const std::string log = ReadFile(Dir() / "quillmar-sim.log");
  EXPECT_NE(log.find("tx addr 1: empty packet"), std::string::npos) << log;
  EXPECT_NE(log.find("sh ended, exit code 7"), std::string::npos) << log;
  EXPECT_FALSE(fs::is_symlink(Link()));
}

TEST_F(SimProgramTest, RunWithoutALinkNamesThePseudoTerminalAndKeepsAChosenCom2) {
  // The child copies the environment when it is forked, in the constructor below, so the variable
  // is set before that and can be removed straight after without affecting it.
  setenv("QUILLMAR_COM2", "chosen", 1);
  SimProcess sim({"--log", Log().string(), "--run", "sh", "-c",
                  "[ -c \"$QUILLMAR_COM1\" ] && [ \"$QUILLMAR_COM2\" = chosen ]"},
                 Dir());
  unsetenv("QUILLMAR_COM2");
  EXPECT_EQ(sim.Wait(), 0);
}

TEST_F(SimProgramTest, RunReportsACommandKilledByASignalOrNotFound) {
  SimProcess killed({"--log", Log().string(), "--run", "sh", "-c", "kill -TERM $$"}, Dir());
  // 128 + 15 = 143, the code a shell reports for a command ended by SIGTERM; 127 below is the
  // shell's code for a command not found.
  EXPECT_EQ(killed.Wait(), 128 + SIGTERM);
  SimProcess missing({"--log", Log().string(), "--run", "./no-such-command"}, Dir());
  EXPECT_EQ(missing.Wait(), 127);
}

TEST_F(SimProgramTest, RunPassesSignalsOnAndWaitsForTheCommand) {
  // The file "ready" is created after the trap is set, so waiting for it keeps the signal from
  // arriving too early. The sleep is short because the shell runs a trap once its current command
  // has finished.
  SimProcess sim({"--log", Log().string(), "--run", "sh", "-c",
                  "trap 'exit 5' TERM; touch ready; while :; do sleep 0.01; done"},
                 Dir());
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Dir() / "ready"); }));
  // 5 is the code set in the trap, so the simulator must have passed the signal on and then waited
  // for the command's own ending.
  EXPECT_EQ(sim.Stop(SIGTERM), 5);
  EXPECT_NE(ReadFile(Log()).find("SIGTERM: passed on to sh"), std::string::npos);
}

TEST_F(SimProgramTest, BadOptionsExitWithCode2AndOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--address", "200"}, {"--line", "rs422"}, {"--scan-every", "x"}, {"--run"},
  };
  // The exit code 2 marks a bad command line; a link that cannot be taken gives 1 in the other
  // tests.
  for (const auto& args : cases) {
    SimProcess sim(args, Dir());
    EXPECT_EQ(sim.Wait(), 2) << args[0];
    const std::string err = sim.Stderr();
    EXPECT_EQ(err.rfind("quillmar-sim: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(sim.Stdout(), "");
  }
}

TEST_F(SimProgramTest, WillNotReplaceAFileWithItsLink) {
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the simulator starts.
  std::ofstream(Link()) << "keep";
  SimProcess sim({"--link", Link().string()}, Dir());
  EXPECT_EQ(sim.Wait(), 1);
  EXPECT_EQ(ReadFile(Link()), "keep");
}

TEST(SimLine, CharacterTimeFollowsBaudAndFormat) {
  const struct {
    speed_t speed;
    tcflag_t format;
    int bits;
    Micros micros;
  } cases[] = {
      {B9600, CS8, 10, 1042},
      {B1200, CS8, 10, 8334},
      {B1200, CS7 | PARENB | CSTOPB, 11, 9167},
      {B2400, CS8 | PARENB | PARODD, 11, 4584},
      {B4800, CS7 | CSTOPB, 10, 2084},
      {B0, CS8, 10, 1042},  // no speed set: 9600 assumed
  };
  // A character is a start bit, the data bits, a parity bit if enabled, and one or two stop bits:
  // 7E2 is 1 + 7 + 1 + 2 = 11. Times are rounded up to whole microseconds: 10 bits at 1200 baud
  // take 8333.3, so 8334 is expected, and pacing does not run ahead of the line.
  for (const auto& c : cases) {
    termios t{};
    t.c_cflag = c.format;
    cfsetospeed(&t, c.speed);
    EXPECT_EQ(BitsPerCharacter(t), c.bits);
    EXPECT_EQ(CharacterTime(t), c.micros);
  }
}

}  // namespace
}  // namespace qmsim
