// The tty port io under the UART driver, over pseudo-terminal pairs made by the tests: the
// bytes both ways, a burst into a ring nobody empties, exclusive use, a far end that goes away,
// paths that are no usable serial device, the console's own terminal, and the device's own modes.
// COM1 and COM2 always name what the test made.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/port_io.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "platform/core/uart_registers.h"
#include "platform/host/process/host_clock.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/serial/line_tap.h"
#include "platform/host/serial/system_console.h"
#include "platform/host/serial/tty_device.h"
#include "platform/host/serial/uart_emulation.h"
#include "platform/host/session/status_line_adapter.h"
#include "platform/host/terminal/status_line.h"
#include "serial/uart.h"
#include "support/pty_far_end.h"
#include "support/received_bytes.h"

namespace {

using pty_test::Clock;
using pty_test::FarEnd;
using pty_test::kBound;
using pty_test::ReceiveBytes;
using pty_test::WaitFor;

std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

std::string Pattern(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  return bytes;
}

class TtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmar-tty-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    // Never the machine's own serial ports: both names point where nothing is.
    SetCom(1, directory_ + "/no-com1");
    SetCom(2, directory_ + "/no-com2");
    io_ = std::make_unique<host::UartEmulation>();
    host::ListenToAdapters(&status_);  // the status line hears of the port, as in the console
    platform::BindPortIo(io_.get());
    UartPort.rxHead = 0;
    UartPort.rxTail = 0;
  }
  void TearDown() override {
    ClosePort();
    RestoreComVectors();
    io_->CloseAll();
    platform::BindPortIo(nullptr);
    host::StopListeningToAdapters(&status_);
    io_.reset();
    unsetenv("QUILLMAR_COM1");
    unsetenv("QUILLMAR_COM2");
    host::NameComDevice(1, "");
    host::NameComDevice(2, "");
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  static void SetCom(int com, const std::string& path) {
    setenv(com == 2 ? "QUILLMAR_COM2" : "QUILLMAR_COM1", path.c_str(), 1);
  }
  bool Open(int16_t port = 1, uint16_t baud = 9600, char parity = 'N', int16_t dataBits = 8,
            int16_t stopBits = 1) {
    SaveComVectors();
    ResetRxRing();
    return OpenPort(port, baud, parity, dataBits, stopBits);
  }
  std::string TakeAll() {
    std::string bytes;
    uint8_t byte = 0;
    while (TakeByte(byte)) bytes.push_back(static_cast<char>(byte));
    return bytes;
  }

  std::string directory_;
  std::unique_ptr<host::UartEmulation> io_;
  host::StatusLineAdapter status_{host::HostStatusLine()};
};

class CountingPresenter : public platform::ScreenPresenter {
 public:
  void Present() override { ++count; }
  int count = 0;
};

// The grid written just before a wait for a byte shows during the wait, not after it; a wait
// that follows with nothing changed presents nothing.
TEST_F(TtyPortTest, AWaitForAByteFirstPresentsWhatChanged) {
  FarEnd far;
  SetCom(1, far.Path());
  host::HostClock clock;
  CountingPresenter presenter;
  platform::BindClock(&clock);
  platform::BindScreenPresenter(&presenter);
  ASSERT_TRUE(Open());
  platform::InitTextScreen();
  platform::PresentScreen();
  platform::WriteAt(2, 7, "Polls:     1");
  uint8_t byte = 0;
  int16_t timedOut = 0;
  WaitByte(100, byte, timedOut);  // well past the 16 ms since the last presentation
  EXPECT_EQ(timedOut, 1);
  EXPECT_EQ(presenter.count, 2);
  WaitByte(50, byte, timedOut);
  EXPECT_EQ(presenter.count, 2) << "nothing changed";
  platform::BindScreenPresenter(nullptr);
  platform::BindClock(nullptr);
}

size_t Threads() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// The port io runs on the caller's thread alone: opening, receiving, sending and closing start
// none of their own.
TEST_F(TtyPortTest, ThePortRunsOnTheCallersThreadAlone) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer runs a thread of its own";
#endif
  ASSERT_EQ(Threads(), 1u);
  FarEnd far;
  SetCom(1, far.Path());
  ASSERT_TRUE(Open());
  ASSERT_TRUE(far.Write("x"));
  ASSERT_EQ(ReceiveBytes(1), "x");
  SendText("y");
  ASSERT_EQ(far.Read(1), "y");
  EXPECT_EQ(Threads(), 1u);
}

TEST_F(TtyPortTest, AllByteValuesBothWays) {
  FarEnd far;
  ASSERT_FALSE(far.Path().empty());
  SetCom(1, far.Path());
  ASSERT_TRUE(Open());
  EXPECT_TRUE(io_->DeviceOpen(1));

  ASSERT_TRUE(far.Write(AllByteValues()));
  EXPECT_EQ(ReceiveBytes(256), AllByteValues());
  EXPECT_FALSE(UartPort.rxOverflow);

  SendText(AllByteValues());
  EXPECT_EQ(far.Read(256), AllByteValues());
  EXPECT_EQ(io_->In(0x3FC), 0x0B) << "MCR: DTR, RTS and OUT2 after sending";
  EXPECT_TRUE(io_->In(0x3FE) & 0x10) << "a pseudo-terminal has no modem lines: CTS reads high";
}

// What the tap records: one text per report, "open ...", "close", "tx BYTES", "rx BYTES".
class RecordingTap : public host::LineTap {
 public:
  RecordingTap() { host::BindLineTap(this); }
  ~RecordingTap() override { host::BindLineTap(nullptr); }
  void PortOpened(const capture::PortOpening& port) override {
    std::string line;
    capture::AppendLineSettings(line, port.asked);
    line += " / ";
    capture::AppendLineSettings(line, port.applied);
    Add("open COM" + std::to_string(port.com) + " " + std::string(port.path) + " -> " +
        std::string(port.device) + " " + line);
  }
  void PortOpenFailed(int com, std::string_view path, std::string_view cause) override {
    Add("failed COM" + std::to_string(com) + " " + std::string(path) + ": " + std::string(cause));
  }
  void PortClosed() override { Add("close"); }
  void Transmitted(std::string_view bytes, uint64_t /*handedOverNs*/) override {
    Append("tx ", bytes);
  }
  void Received(std::string_view bytes) override { Append("rx ", bytes); }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

 private:
  void Add(std::string report) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(std::move(report));
  }
  // Bytes of one direction in a row join one report.
  void Append(const std::string& direction, std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reports_.empty() || reports_.back().rfind(direction, 0) != 0) reports_.push_back(direction);
    reports_.back() += bytes;
  }
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

// The tap sees the opening with the path as given (a link here), the device it names and the
// settings asked and taken (a pseudo-terminal keeps 8 data bits and no parity), every byte
// written and every byte that entered the ring, in order, and the closing after the last byte.
TEST_F(TtyPortTest, TheLinesTapSeesTheOpeningEveryByteAndTheClosing) {
  FarEnd far;
  const std::string link = directory_ + "/reader";
  ASSERT_EQ(symlink(far.Path().c_str(), link.c_str()), 0);
  SetCom(1, link);
  RecordingTap tap;
  ASSERT_TRUE(Open(1, 9600, 'E', 7, 2));
  SendText("\x81\x02?\x03");
  ASSERT_EQ(far.Read(4), "\x81\x02?\x03");
  ASSERT_TRUE(far.Write(std::string("\x81\x02\x00\x03", 4)));
  EXPECT_EQ(ReceiveBytes(4), std::string("\x81\x02\x00\x03", 4));
  SendText("\x06");
  ASSERT_EQ(far.Read(1), "\x06");
  ClosePort();
  EXPECT_EQ(tap.Reports(),
            (std::vector<std::string>{
                "open COM1 " + link + " -> " + far.Path() + " 9600 7E2 / 9600 8N2",
                "tx \x81\x02?\x03", std::string("rx \x81\x02\x00\x03", 7), "tx \x06", "close"}));
}

// The device's modes while the port is open, as another descriptor of it (opened before the
// port took it for exclusive use) reads them, and the settings the port io reports as applied.
TEST_F(TtyPortTest, LineIsRawWithTheChosenRateAndStopBits) {
  struct Case {
    uint16_t baud;
    char parity;
    int16_t dataBits;
    int16_t stopBits;
    speed_t speed;
    const char* applied;  // a pseudo-terminal keeps 8 data bits without parity
  };
  const Case cases[] = {{9600, 'N', 8, 1, B9600, "9600 8N1"},
                        {1200, 'E', 7, 2, B1200, "1200 8N2"},
                        {4800, 'O', 8, 1, B4800, "4800 8N1"},
                        {19200, 'N', 8, 2, B9600, "9600 8N2"}};
  FarEnd far;
  const int slave = open(far.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  SetCom(2, far.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    ASSERT_TRUE(Open(2, c.baud, c.parity, c.dataBits, c.stopBits));
    termios line{};
    ASSERT_EQ(tcgetattr(slave, &line), 0);
    EXPECT_EQ(cfgetospeed(&line), c.speed);
    EXPECT_EQ(cfgetispeed(&line), c.speed);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.stopBits == 2);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_EQ(line.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    const auto applied = io_->LineOf(2)->Applied();
    ASSERT_TRUE(applied.has_value());
    std::string text;
    capture::AppendLineSettings(text, *applied);
    EXPECT_EQ(text, c.applied);
    ClosePort();
    RestoreComVectors();
  }
  close(slave);
}

TEST_F(TtyPortTest, BurstIntoARingNobodyEmptiesKeepsTheFirst4096InOrder) {
  FarEnd far;
  SetCom(1, far.Path());
  ASSERT_TRUE(Open());
  const std::string burst = Pattern(10000);
  ASSERT_TRUE(far.Write(burst));
  ASSERT_TRUE(WaitFor([&] { return io_->BytesReceived(1) == burst.size(); }));
  EXPECT_EQ(UartPort.rxCount, 4096);
  EXPECT_EQ(UartPort.rxHighWater, 4096);
  EXPECT_TRUE(UartPort.rxOverflow);
  EXPECT_EQ(TakeAll(), burst.substr(0, 4096));

  // Reception goes on once there is room.
  ASSERT_TRUE(far.Write("after"));
  EXPECT_EQ(ReceiveBytes(5), "after");
}

TEST_F(TtyPortTest, ExclusiveUseRefusesASecondOpenerUntilClosed) {
  FarEnd far;
  SetCom(1, far.Path());
  ASSERT_TRUE(Open());

  host::UartEmulation other;
  EXPECT_EQ(other.In(0x3FA), 0xFF) << "a port in use by another reads as absent";
  EXPECT_FALSE(other.DeviceOpen(1));
  const int outsider = open(far.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (outsider >= 0) {  // the superuser passes TIOCEXCL, but not the lock
    EXPECT_NE(flock(outsider, LOCK_EX | LOCK_NB), 0);
    close(outsider);
  }

  ClosePort();
  RestoreComVectors();
  EXPECT_FALSE(io_->DeviceOpen(1));
  EXPECT_EQ(other.In(0x3FA), 0x01) << "free again after closing";
  other.CloseAll();
}

TEST_F(TtyPortTest, FarEndGoingAwayEndsReceptionQuietlyAndALaterOpenWorks) {
  {
    // COM1 is a link that goes with the device, so that the look for its return (every
    // 250 ms while the mode holds the port) never finds a stranger's new pseudo-terminal.
    const std::string link = directory_ + "/com1";
    FarEnd far;
    ASSERT_EQ(symlink(far.Path().c_str(), link.c_str()), 0);
    SetCom(1, link);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(far.Write(Pattern(1000)));
    unlink(link.c_str());
    far.Close();
    ASSERT_TRUE(WaitFor([&] { return io_->Vanished(1); })) << "reception ended";
    const std::string got = TakeAll();
    EXPECT_EQ(got, Pattern(1000).substr(0, got.size())) << "what came, came in order";

    EXPECT_EQ(io_->In(0x3FE) & 0x10, 0) << "no CTS from a device that has gone";
    SendText("dropped");  // returns: every byte's CTS wait runs out
    uint8_t byte = 0x5A;
    int16_t timedOut = 0;
    WaitByte(5, byte, timedOut);
    EXPECT_EQ(timedOut, 1);
    EXPECT_EQ(byte, 0x5A);
    ClosePort();
    RestoreComVectors();
    EXPECT_FALSE(io_->DeviceOpen(1));
  }
  FarEnd again;
  SetCom(1, again.Path());
  ASSERT_TRUE(Open());
  EXPECT_FALSE(io_->Vanished(1));
  ASSERT_TRUE(again.Write("back"));
  EXPECT_EQ(ReceiveBytes(4), "back");
  SendText("ok");
  EXPECT_EQ(again.Read(2), "ok");
}

// Terminal mode's empty turns read the device in the loop (a byte ends each), in order and with
// nothing lost, and notice the far end going away.
TEST_F(TtyPortTest, TheEmptyTurnsReadTheDeviceInOrderAndNoticeItsEnd) {
  FarEnd far;
  SetCom(1, far.Path());
  ASSERT_TRUE(Open());
  io_->AwaitByteOrKey(1);  // nothing comes: it ends with its time limit
  ASSERT_TRUE(far.Write(Pattern(3000)));
  std::string got;
  const auto end = Clock::now() + kBound;
  while (got.size() < 2000 && Clock::now() < end) {
    io_->AwaitByteOrKey(1000);  // a byte ends it
    got += TakeAll();
  }
  got += ReceiveBytes(3000 - got.size());
  EXPECT_EQ(got, Pattern(3000));
  EXPECT_FALSE(UartPort.rxOverflow);
  EXPECT_EQ(io_->BytesReceived(1), 3000u);

  far.Close();
  io_->AwaitByteOrKey(20000);  // the hang-up ends it
  EXPECT_TRUE(WaitFor([&] { return io_->Vanished(1); }));
  EXPECT_EQ(io_->In(0x3FE) & 0x10, 0) << "no CTS from a device that has gone";
}

// Terminal mode's turns after a hang-up: the first one ends at it, and the device is closed then,
// so the turns after it are not ended by the same hang-up again and again.
TEST_F(TtyPortTest, AHangUpEndsOneTurnAndNotEveryTurnAfterIt) {
  FarEnd far;
  SetCom(1, far.Path());
  ASSERT_TRUE(Open());
  io_->AwaitByteOrKey(1);
  far.Close();
  int turns = 0;
  const auto end = Clock::now() + kBound;
  while (!io_->Vanished(1) && Clock::now() < end) {
    io_->AwaitByteOrKey(100);  // the first turn ends at the hang-up, the others at their limit
    ++turns;
  }
  EXPECT_TRUE(io_->Vanished(1));
  EXPECT_LE(turns, 3) << "turns that found the hang-up before it was noticed";
  const auto before = Clock::now();
  io_->AwaitByteOrKey(100);
  EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(99)) << "ended by the hang-up again";
}

TEST_F(TtyPortTest, TheCommandLinesPathWinsAndTheStatusLineFollowsOpenAndClose) {
  FarEnd far;
  // The environment names nothing usable; the command line names the device, through a link.
  const std::string link = directory_ + "/by-id-reader";
  std::filesystem::create_symlink(far.Path(), link);
  host::NameComDevice(1, link);
  EXPECT_EQ(host::ComDevicePath(1), link);
  EXPECT_EQ(host::ComDevicePath(2), directory_ + "/no-com2");

  host::StatusLine& status = host::HostStatusLine();
  status.SetPath(1, host::ComDevicePath(1));
  status.ShowPort(1, capture::LineSettings{});
  EXPECT_FALSE(status.Fields().open);
  EXPECT_EQ(status.Fields().device, far.Path());

  ASSERT_TRUE(Open());
  EXPECT_TRUE(status.Fields().open);
  status.SetEcho(1, "on");
  EXPECT_EQ(status.Text(), "COM1 " + link + " -> " + far.Path() +
                               "  9600 8N1  rs485: off  echo: on  latency: -  capture: -");
  ClosePort();
  RestoreComVectors();
  EXPECT_FALSE(status.Fields().open);
  EXPECT_EQ(status.Fields().state.echo, "");

  // A refused open is no opening.
  host::NameComDevice(1, "");
  ASSERT_FALSE(Open());
  EXPECT_FALSE(status.Fields().open);
}

// Every refused path reads as an absent port and keeps its cause: the status line shows it in
// place of the device, the line's tap writes it, and the end of the program has one line for it.
TEST_F(TtyPortTest, PathsThatAreNoUsableTtyReadAsAbsentWithTheirCause) {
  const std::string file = directory_ + "/plain-file";
  std::ofstream(file) << "";
  std::filesystem::create_directory(directory_ + "/a-directory");
  struct Case {
    std::string path;
    int kind;
    std::string cause;
  };
  const Case cases[] = {
      {directory_ + "/does-not-exist", ENOENT, "No such file or directory"},
      {file, ENOTTY, "not a tty"},
      {directory_ + "/a-directory", ENOTTY, "not a tty"},
      {"/dev/null", ENOTTY, "not a tty"},
      {"/dev/zero", ENOTTY, "not a tty"},
      {"/dev/ptmx", ENOTTY, "not a tty"},
      {"/dev/tty", EPERM, "it is the system console"},
      {"", ENOENT, "No such file or directory"},
  };
  host::StatusLine& status = host::HostStatusLine();
  status.ShowPort(1, std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SetCom(1, c.path);
    RecordingTap tap;
    EXPECT_FALSE(Open());
    EXPECT_FALSE(UartPort.portOpen);
    EXPECT_FALSE(io_->DeviceOpen(1));
    RestoreComVectors();
    EXPECT_EQ(io_->LastFailure(1).kind, c.kind);
    EXPECT_EQ(io_->LastFailure(1).Text(), c.cause);
    EXPECT_EQ(tap.Reports(), std::vector<std::string>{"failed COM1 " + c.path + ": " + c.cause});
    status.SetPath(1, c.path);
    EXPECT_EQ(status.Text(), "COM1 " + (c.path.empty() ? "-" : c.path) + ": " + c.cause + "  -");
  }
  EXPECT_EQ(std::filesystem::file_size(file), 0u);

  // The end of the program: the last failure of each port that failed.
  SetCom(2, "/dev/zero");
  EXPECT_FALSE(Open(2));
  RestoreComVectors();
  EXPECT_EQ(io_->FailureLines(),
            "quillmar: COM1 -: No such file or directory\n"
            "quillmar: COM2 /dev/zero: not a tty\n");

  FarEnd far;
  SetCom(1, far.Path());
  status.SetPath(1, far.Path());
  ASSERT_TRUE(Open());
  EXPECT_EQ(status.Text().substr(0, 5 + far.Path().size() + 4), "COM1 " + far.Path() + " -> ")
      << "an opening clears the cause from the status line";
}

// A device that another process holds, by its lock or for exclusive use (which the kernel lets
// the superuser open all the same), is busy, told with the process that holds it; it is never
// set up or written.
TEST_F(TtyPortTest, ADeviceAnotherProcessHoldsIsBusyWithItsHolder) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "TIOCEXCL" : "flock");
    FarEnd far;
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      prctl(PR_SET_NAME, "qm-holder");
      const int fd = open(far.Path().c_str(), O_RDWR | O_NOCTTY);
      if (fd < 0) _exit(1);
      if (exclusive ? ioctl(fd, TIOCEXCL) != 0 : flock(fd, LOCK_EX) != 0) _exit(2);
      if (write(ready[1], "r", 1) != 1) _exit(3);
      char go = 0;
      if (read(release[0], &go, 1) != 1) _exit(4);
      ioctl(fd, TIOCNXCL);  // the mark stays with the pseudo-terminal otherwise
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    termios before{};
    ASSERT_EQ(tcgetattr(far.Fd(), &before), 0);

    SetCom(1, far.Path());
    EXPECT_FALSE(Open());
    RestoreComVectors();
    EXPECT_FALSE(io_->DeviceOpen(1));
    EXPECT_EQ(io_->LastFailure(1).kind, EBUSY);
    EXPECT_EQ(io_->LastFailure(1).Text(),
              "in use by process " + std::to_string(holder) + " (qm-holder)");
    termios after{};
    ASSERT_EQ(tcgetattr(far.Fd(), &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag) << "the holder's line was not set up";
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    char sent[8];
    EXPECT_LT(read(far.Fd(), sent, sizeof sent), 1) << "nothing written to the holder's line";

    ASSERT_EQ(write(release[1], "g", 1), 1);
    close(release[1]);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Open()) << "free once the holder has gone";
    ClosePort();
    RestoreComVectors();
  }
}

// A device its user may not open: denied, with the way in where the device's group may use it.
// The superuser opens anything, so the opening runs in a child that has become nobody.
TEST_F(TtyPortTest, ADeniedDeviceNamesTheGroupThatMayUseIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to make a device of another group";
  const group* dialout = getgrnam("dialout");
  const passwd* nobody = getpwnam("nobody");
  if (dialout == nullptr || nobody == nullptr) GTEST_SKIP() << "no group dialout or user nobody";
  const gid_t dialoutGid = dialout->gr_gid;
  const uid_t nobodyUid = nobody->pw_uid;
  const gid_t nobodyGid = nobody->pw_gid;
  FarEnd far;
  ASSERT_EQ(chown(far.Path().c_str(), 0, dialoutGid), 0);
  ASSERT_EQ(chmod(far.Path().c_str(), 0660), 0);
  SetCom(1, far.Path());
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(told[0]);
    if (setgroups(0, nullptr) != 0 || setgid(nobodyGid) != 0 || setuid(nobodyUid) != 0) _exit(1);
    host::UartEmulation io;
    platform::BindPortIo(&io);
    SaveComVectors();
    ResetRxRing();
    if (OpenPort(1, 9600, 'N', 8, 1)) _exit(2);
    const std::string text =
        std::to_string(io.LastFailure(1).kind) + " " + io.LastFailure(1).Text();
    if (write(told[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(3);
    _exit(0);
  }
  close(told[1]);
  char text[256] = {};
  const ssize_t n = read(told[0], text, sizeof text - 1);
  close(told[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(text), std::to_string(EACCES) +
                                   " Permission denied (device group dialout: add yourself to "
                                   "group dialout)");
}

// A port whose path comes to name an output file of the console (a link changed after start-up)
// is refused at its opening, never written.
TEST_F(TtyPortTest, APortThatIsAnOutputFileIsRefused) {
  FarEnd far;
  struct stat pty {};
  ASSERT_EQ(stat(far.Path().c_str(), &pty), 0);
  host::KeepPortsOffOutputs({{pty.st_rdev, "capture file"}});
  SetCom(1, far.Path());
  EXPECT_FALSE(Open());
  RestoreComVectors();
  host::KeepPortsOffOutputs({});
  EXPECT_EQ(io_->LastFailure(1).Text(), "it is the capture file");
  EXPECT_TRUE(Open());
}

TEST_F(TtyPortTest, TheSystemConsoleIsNeverTaken) {
  EXPECT_TRUE(host::IsSystemConsole(makedev(5, 1)));
  EXPECT_TRUE(host::IsSystemConsole(makedev(5, 0)));
  std::ifstream consoles("/proc/consoles");
  std::string line;
  while (std::getline(consoles, line)) {
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(line.substr(line.find_last_of(' ') + 1).c_str(), "%u:%u", &major, &minor) ==
        2) {
      EXPECT_TRUE(host::IsSystemConsole(makedev(major, minor))) << line;
    }
  }
  FarEnd far;
  struct stat pty {};
  ASSERT_EQ(stat(far.Path().c_str(), &pty), 0);
  EXPECT_FALSE(host::IsSystemConsole(pty.st_rdev));
}

TEST_F(TtyPortTest, DisabledInterruptsKeepTheHandlerOut) {
  FarEnd far;
  SetCom(1, far.Path());
  ASSERT_TRUE(Open());
  io_->DisableInterrupts();
  ASSERT_TRUE(far.Write("x"));
  host::WaitUntilNs(host::MonotonicNs() + 50'000'000);  // the loop serves the device meanwhile
  io_->In(kCom1Base + kUartLsr);
  EXPECT_EQ(UartPort.rxHead, UartPort.rxTail) << "nothing stored while interrupts are off";
  io_->EnableInterrupts();
  EXPECT_EQ(ReceiveBytes(1), "x");
}

// Between the waits a received byte enters the ring where the logic looks at the UART: a read of
// LSR (every byte sent makes some), and a look at the empty ring (at most once a millisecond).
TEST_F(TtyPortTest, AByteEntersTheRingAtTheLooksOfTheLogic) {
  FarEnd far;
  SetCom(1, far.Path());
  ASSERT_TRUE(Open());
  const std::function<void()> looks[] = {
      [&] { io_->In(kCom1Base + kUartLsr); },
      [&] { ByteWaiting(); },
  };
  for (const auto& look : looks) {
    ASSERT_TRUE(far.Write("x"));
    const auto end = Clock::now() + kBound;
    while (UartPort.rxHead == UartPort.rxTail && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // not a wait of the loop
      look();
    }
    EXPECT_EQ(TakeAll(), "x");
  }
}

// A wait for a byte with nothing arriving sleeps through its pauses in one go: it wakes the
// process a few times at most, not once a millisecond, and still lasts its T - 1 ms.
TEST_F(TtyPortTest, AWaitWithNothingArrivingSleepsThroughItsPauses) {
  FarEnd far;
  SetCom(1, far.Path());
  ASSERT_TRUE(Open());
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  const auto start = Clock::now();
  uint8_t byte = 0;
  int16_t timedOut = 0;
  WaitByte(200, byte, timedOut);
  const auto took = Clock::now() - start;
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  EXPECT_EQ(timedOut, 1);
  EXPECT_GE(took, std::chrono::milliseconds(199));
  EXPECT_LE(after.ru_nvcsw - before.ru_nvcsw, 5) << "wake-ups of a wait of 199 pauses";
}

TEST_F(TtyPortTest, ProgramEndGivesTheDeviceBack) {
  FarEnd far;
  SetCom(1, far.Path());
  platform::BindPortIo(&host::HostPortIo());
  ASSERT_TRUE(Open());
  EXPECT_TRUE(host::HostPortIo().DeviceOpen(1));
  host::CloseHostPortIo();
  EXPECT_FALSE(host::HostPortIo().DeviceOpen(1));
  const int fd = open(far.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << "exclusive use ended";
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "lock released";
  close(fd);
  UartPort.portOpen = false;  // the driver never saw a ClosePort
  RestoreComVectors();
  platform::BindPortIo(io_.get());
}

}  // namespace

namespace {

// In a child process (so that its standard input and controlling terminal can be changed):
// COM1 at each path, and whether the presence test found a port there. The exit status holds
// one bit for every path whose answer differed from `present`.
int ChildPresence(const std::function<void()>& setUp, const std::vector<std::string>& paths,
                  bool present) {
  const pid_t child = fork();
  if (child == 0) {
    setUp();
    int wrong = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
      setenv("QUILLMAR_COM1", paths[i].c_str(), 1);
      host::UartEmulation io;
      const bool found = io.In(kCom1Base + kUartIir) == kIirPresent;
      if (found != present) wrong |= 1 << i;
      io.CloseAll();
    }
    _exit(wrong);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

void StandardInputFrom(int fd) {
  if (dup2(fd, STDIN_FILENO) < 0) _exit(250);
}

}  // namespace

TEST_F(TtyPortTest, TheConsolesOwnTerminalIsRefusedWhateverNamesIt) {
  FarEnd own;
  FarEnd other;
  const int slave = open(own.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  // The pseudo-terminal is the child's standard input: every name of it is refused, another
  // pseudo-terminal is taken.
  EXPECT_EQ(ChildPresence([&] { StandardInputFrom(slave); },
                          {own.Path(), "/dev/stdin", "/proc/self/fd/0"}, false),
            0);
  EXPECT_EQ(ChildPresence([&] { StandardInputFrom(slave); }, {other.Path()}, true), 0);
  // The pseudo-terminal is the child's controlling terminal only (standard input elsewhere).
  const auto controlling = [&] {
    const int null = open("/dev/null", O_RDONLY);
    StandardInputFrom(null);
    if (setsid() < 0) _exit(251);
    const int fd = open(own.Path().c_str(), O_RDWR);  // a session leader takes it as its own
    if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(252);
    close(fd);
  };
  EXPECT_EQ(ChildPresence(controlling, {own.Path()}, false), 0);
  EXPECT_EQ(ChildPresence(controlling, {other.Path()}, true), 0);
  close(slave);
}

TEST_F(TtyPortTest, ThePseudoTerminalMultiplexerIsNoSerialLine) {
  SetCom(1, "/dev/ptmx");
  EXPECT_FALSE(Open());
  EXPECT_FALSE(io_->DeviceOpen(1));
  RestoreComVectors();
}

TEST_F(TtyPortTest, TheDevicesOwnModesAreGivenBackWhenThePortCloses) {
  FarEnd far;
  const int slave = open(far.Path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  before.c_lflag |= ICANON | ECHO;
  before.c_iflag |= ICRNL | IXON;
  cfsetispeed(&before, B2400);
  cfsetospeed(&before, B2400);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  SetCom(1, far.Path());
  ASSERT_TRUE(Open(1, 9600));
  termios during{};
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while the port is open";
  ClosePort();
  RestoreComVectors();

  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  close(slave);
}
