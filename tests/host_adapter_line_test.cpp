// What a real adapter adds, over pseudo-terminal pairs the tests make: a far end that echoes
// what the console sends (auto finds it, off keeps it, a difference is a collision and loses
// nothing), the RS485 calls through a seam that answers as a driver would (a read-back that
// differs, ENOTTY) with the device's settings put back at close, the latency timer from a sysfs
// fixture tree, and a device that goes away and comes back at the same path.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/port_io.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/serial/adapter_events.h"
#include "platform/host/serial/rs485_direction.h"
#include "platform/host/serial/tty_line.h"
#include "platform/host/serial/uart_emulation.h"
#include "platform/host/serial/usb_latency.h"
#include "platform/host/session/status_line_adapter.h"
#include "platform/host/terminal/status_line.h"
#include "serial/uart.h"
#include "support/pty_far_end.h"
#include "support/received_bytes.h"

namespace {

using pty_test::Clock;
using pty_test::FarEnd;
using pty_test::ReceiveBytes;
using pty_test::WaitFor;

// The RS485 calls as a driver answers them: `getError` for every call (ENOTTY: no RS485 mode),
// or the settings kept, where a set takes `applied` instead of what was asked when it is given.
class DriverRs485 : public host::Rs485Calls {
 public:
  // A non-zero `getError` is handed back as the result and `settings` stays untouched, so the
  // caller must look at the result before it uses them. `gets` counts the refused calls too.
  int Get(int /*fd*/, serial_rs485& settings) override {
    std::lock_guard<std::mutex> held(mutex);
    ++gets;
    if (getError != 0) return getError;
    settings = current;
    return 0;
  }
  // What was asked goes into `sets` before `applied` can replace it, so a test sees the request
  // there, while a later Get reads back what the driver made of it. `getError` has no effect here.
  int Set(int /*fd*/, const serial_rs485& settings) override {
    std::lock_guard<std::mutex> held(mutex);
    sets.push_back(settings);
    current = applied.flags != 0 ? applied : settings;
    applied = serial_rs485{};  // only the first set is changed by the driver
    return 0;
  }

  std::mutex mutex;
  int getError = 0;
  // All zero unless a test fills it before Open, where it stands for the settings the device had
  // before the console touched them.
  serial_rs485 current{};
  // Flags of 0 mean that a set is taken as asked, so delays alone have no effect: a test must give
  // flags as well.
  serial_rs485 applied{};
  int gets = 0;
  std::vector<serial_rs485> sets;
};

// The adapter's reports, in order, as text.
class EventLog : public host::AdapterEvents {
 public:
  void Opened(int com, const host::AdapterFacts& facts) override {
    Add("opened " + std::to_string(com) + " " + facts.rs485);
  }
  void EchoDecided(int com, bool removing) override {
    Add("echo " + std::to_string(com) + (removing ? " on" : " off"));
  }
  void EchoRemoved(int com, std::string_view bytes) override {
    Add("removed " + std::to_string(com) + " " + std::string(bytes));
  }
  void Collision(int com) override { Add("collision " + std::to_string(com)); }
  void DeviceGone(int com) override { Add("gone " + std::to_string(com)); }
  void DeviceBack(int com, std::string_view path, std::string_view device) override {
    Add("back " + std::to_string(com) + " " + std::string(path) + " -> " + std::string(device));
  }

  // Returns a copy made under the lock, so a report added meanwhile cannot disturb the caller's
  // comparison.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> held(mutex_);
    return lines_;
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> held(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class AdapterLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillmar-adapter-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    link_ = directory_ + "/com1";
    setenv("QUILLMAR_COM1", link_.c_str(), 1);  // never the machine's own ports
    setenv("QUILLMAR_COM2", (directory_ + "/no-com2").c_str(), 1);
    io_ = std::make_unique<host::UartEmulation>();
    platform::BindPortIo(io_.get());
    host::ListenToAdapters(&events_);
  }
  void TearDown() override {
    ClosePort();
    RestoreComVectors();
    io_->CloseAll();
    host::StopListeningToAdapters(&events_);
    platform::BindPortIo(nullptr);
    io_.reset();
    unsetenv("QUILLMAR_COM1");
    unsetenv("QUILLMAR_COM2");
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  // COM1's path, a link in the test's directory, names `far`'s device (or nothing).
  void Plug(const FarEnd* far) {
    unlink(link_.c_str());
    if (far) {
      ASSERT_EQ(symlink(far->Path().c_str(), link_.c_str()), 0);
    }
  }
  // A sysfs tree where COM1's device shows a latency timer of `ms`.
  std::string LatencyTree(const FarEnd& far, const std::string& ms) {
    const std::string name = far.Path().substr(far.Path().rfind('/') + 1);
    const std::string dir = directory_ + "/sys/bus/usb-serial/devices/" + name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/latency_timer") << ms;
    return directory_;
  }
  void UseAdapter(host::EchoMode echo, host::Rs485Calls* rs485, const std::string& sysfs) {
    host::AdapterSetup setup;
    setup.echo = echo;
    setup.rs485 = rs485;
    setup.sysfsRoot = sysfs;
    io_->UseAdapterSetup(setup);
  }
  bool Open(bool multidrop, uint32_t replyTimeoutMs = 100) {
    platform::LineUse use;
    use.portIndex = 0;
    use.multidrop = multidrop;
    use.replyTimeoutMs = replyTimeoutMs;
    platform::PortIo().AnnounceLineUse(use);
    SaveComVectors();
    ResetRxRing();
    return OpenPort(1, 9600, 'N', 8, 1);
  }
  // What arrives within `ms` after everything expected has come: nothing, if all is well.
  std::string Rest(int32_t ms) {
    std::string bytes;
    for (;;) {
      uint8_t byte = 0;
      int16_t timedOut = 0;
      WaitByte(ms, byte, timedOut);
      if (timedOut) return bytes;
      bytes.push_back(static_cast<char>(byte));
    }
  }
  const host::AdapterLine& Line() const { return io_->Adapter(1); }
  bool KernelDrivesRts() const {
    const host::Line* line = io_->LineOf(1);
    return line != nullptr && line->Direction().drivesRts;
  }

  std::string directory_;
  std::string link_;
  std::unique_ptr<host::UartEmulation> io_;
  EventLog events_;
  DriverRs485 rs485_;
};

// A poll goes out; the far end echoes it and answers. The window is the base 20 ms plus the
// latency timer of the fixture (255 ms), so that a slow machine never misses it.
struct EchoCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  host::EchoMode mode;
  bool multidrop;
  std::string back;      // what the far end sends after reading the poll
  std::string received;  // what reaches the ring
  // Counted for one round, where `collisions` is the total of both: the test doubles this one
  // only.
  uint64_t removed;      // bytes removed as echo
  uint64_t collisions;
};

class AdapterEchoTest : public AdapterLineTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(AdapterEchoTest, TheFarEndEchoes) {
  const EchoCase& c = GetParam();
  FarEnd far;
  Plug(&far);
  UseAdapter(c.mode, &rs485_, LatencyTree(far, "255\n"));
  ASSERT_TRUE(Open(c.multidrop));
  for (int round = 0; round < 2; ++round) {
    SendText("POLL");
    ASSERT_EQ(far.Read(4), "POLL");
    ASSERT_TRUE(far.Write(c.back));
    EXPECT_EQ(ReceiveBytes(c.received.size()), c.received) << "round " << round;
  }
  EXPECT_EQ(Rest(50), "") << "nothing held back for good, nothing doubled";
  EXPECT_EQ(Line().EchoBytesRemoved(), 2 * c.removed);
  EXPECT_EQ(Line().Collisions(), c.collisions);
  EXPECT_EQ(Line().Facts().latencyMs, 255);
}

// The last two rows both start like an echo and then differ. The matching "PO" has to be delivered
// after all, ahead of the rest. Auto, still undecided, takes this for a line without echo and
// counts nothing; with removal on it is a collision, one in each round.
const EchoCase kEchoCases[] = {
    {"AutoFindsTheEcho", host::EchoMode::kAuto, true, "POLLdata", "data", 4, 0},
    {"OnRemovesIt", host::EchoMode::kOn, true, "POLLdata", "data", 4, 0},
    {"OffDoesNotRemove", host::EchoMode::kOff, true, "POLLdata", "POLLdata", 0, 0},
    {"NothingIsRemovedWithTheProtocolOff", host::EchoMode::kOn, false, "POLLdata", "POLLdata", 0,
     0},
    {"AutoOnALineWithoutEchoKeepsTheReply", host::EchoMode::kAuto, true, "POxx", "POxx", 0, 0},
    {"AMismatchCountsACollisionAndLosesNothing", host::EchoMode::kOn, true, "POZZ", "POZZ", 0, 2},
};

INSTANTIATE_TEST_SUITE_P(Lines, AdapterEchoTest, ::testing::ValuesIn(kEchoCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(AdapterLineTest, AutoReportsItsDecisionAndTheEchoRemoved) {
  FarEnd far;
  Plug(&far);
  UseAdapter(host::EchoMode::kAuto, &rs485_, LatencyTree(far, "255"));
  ASSERT_TRUE(Open(true));
  SendText("AB");
  ASSERT_EQ(far.Read(2), "AB");
  ASSERT_TRUE(far.Write("ABok"));
  EXPECT_EQ(ReceiveBytes(2), "ok");
  EXPECT_TRUE(Line().EchoRemoving());
  const std::vector<std::string> lines = events_.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "opened 1 kernel");
  EXPECT_EQ(lines[1], "removed 1 AB");
  EXPECT_EQ(lines[2], "echo 1 on");
}

TEST_F(AdapterLineTest, Rs485IsSwitchedOnAsTheDriverAppliesItAndPutBackAtClose) {
  FarEnd far;
  Plug(&far);
  rs485_.current.flags = SER_RS485_RTS_AFTER_SEND;  // the device's own settings
  rs485_.current.delay_rts_after_send = 5;
  rs485_.applied.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND;
  rs485_.applied.delay_rts_before_send = 1;
  UseAdapter(host::EchoMode::kAuto, &rs485_, directory_);
  ASSERT_TRUE(Open(true));
  ASSERT_EQ(rs485_.sets.size(), 1u);
  EXPECT_EQ(rs485_.sets[0].flags, uint32_t{SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND});
  EXPECT_EQ(rs485_.sets[0].delay_rts_before_send, 0u);
  EXPECT_EQ(rs485_.sets[0].delay_rts_after_send, 0u);
  const host::AdapterFacts facts = Line().Facts();
  EXPECT_EQ(facts.rs485, "kernel");
  EXPECT_EQ(facts.rs485Detail,
            "kernel, as the driver applied it: RTS high on send, high after send, 1 ms before, "
            "0 ms after");
  EXPECT_TRUE(KernelDrivesRts());
  EXPECT_EQ(facts.latencyMs, -1) << "a pseudo-terminal shows no latency timer";
  SendText("x");
  EXPECT_EQ(far.Read(1), "x") << "the line works as before";

  ClosePort();
  RestoreComVectors();
  ASSERT_EQ(rs485_.sets.size(), 2u) << "the device's own settings went back";
  EXPECT_EQ(rs485_.sets[1].flags, uint32_t{SER_RS485_RTS_AFTER_SEND});
  EXPECT_EQ(rs485_.sets[1].delay_rts_after_send, 5u);
  EXPECT_FALSE(KernelDrivesRts());
}

TEST_F(AdapterLineTest, Rs485IsLeftAloneWhereTheDriverHasNoneAndWithTheProtocolOff) {
  FarEnd far;
  Plug(&far);
  rs485_.getError = ENOTTY;
  UseAdapter(host::EchoMode::kAuto, &rs485_, directory_);
  ASSERT_TRUE(Open(true));
  EXPECT_EQ(Line().Facts().rs485, "adapter");
  EXPECT_EQ(Line().Facts().rs485Detail, "adapter");
  EXPECT_FALSE(KernelDrivesRts());
  ClosePort();
  RestoreComVectors();
  EXPECT_TRUE(rs485_.sets.empty()) << "nothing set, nothing put back";

  rs485_.getError = 0;
  rs485_.gets = 0;
  ASSERT_TRUE(Open(false));
  EXPECT_EQ(Line().Facts().rs485, "off");
  EXPECT_EQ(Line().Facts().rs485Detail, "");
  ClosePort();
  RestoreComVectors();
  EXPECT_EQ(rs485_.gets, 0) << "with the protocol off RS485 mode is never touched";
  EXPECT_TRUE(rs485_.sets.empty());
}

TEST_F(AdapterLineTest, APseudoTerminalAnswersTheKernelsRs485CallsAsAnAdapter) {
  FarEnd far;
  Plug(&far);
  UseAdapter(host::EchoMode::kAuto, nullptr, directory_);
  ASSERT_TRUE(Open(true));
  EXPECT_EQ(Line().Facts().rs485, "adapter");
}

// The names that the process's descriptors have open.
std::vector<std::string> OpenNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor can be closed between the listing and this read, so a failure skips the entry
    // and does not throw.
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) names.push_back(target.string());
  }
  return names;
}

TEST_F(AdapterLineTest, ADeviceThatGoesIsClosedAtOnceAndOpenedAgainWhenItIsBack) {
  auto far = std::make_unique<FarEnd>();
  const std::string first = far->Path();
  Plug(far.get());
  UseAdapter(host::EchoMode::kAuto, &rs485_, directory_);
  ASSERT_TRUE(Open(true));
  far->Write("one");
  EXPECT_EQ(ReceiveBytes(3), "one");

  Plug(nullptr);
  far.reset();  // pulled out
  ASSERT_TRUE(WaitFor([&] { return io_->Vanished(1); }));
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& name : OpenNames())
      if (name == first) return false;
    return true;
  })) << "the device that went is no longer held";
  SendText("lost");  // dropped: no CTS meanwhile
  EXPECT_EQ(Rest(20), "");
  EXPECT_TRUE(io_->DeviceOpen(1)) << "the mode still holds the port";

  FarEnd again;
  Plug(&again);
  ASSERT_TRUE(WaitFor([&] { return !io_->Vanished(1); })) << "found again at the same path";
  ASSERT_TRUE(again.Write("two"));
  EXPECT_EQ(ReceiveBytes(3), "two");
  SendText("ok");
  EXPECT_EQ(again.Read(2), "ok");
  EXPECT_EQ(rs485_.sets.size(), 2u) << "switched on again for the device that came back";

  const std::vector<std::string> lines = events_.Lines();
  const std::vector<std::string> expected = {
      "opened 1 kernel", "gone 1", "back 1 " + link_ + " -> " + again.Path(), "opened 1 kernel"};
  EXPECT_EQ(lines, expected);
}

// A pseudo-terminal slave named by its own path is not looked for once its far end has closed:
// the next pseudo-terminal of any program may get its number, and is a stranger's.
TEST_F(AdapterLineTest, APseudoTerminalNamedByItsNumberIsNotOpenedAgain) {
  UseAdapter(host::EchoMode::kOff, &rs485_, directory_);
  // The number is free again once the far end has gone: the next pseudo-terminals made take it
  // soon, unless another program is quicker (then the test tries again).
  std::vector<std::unique_ptr<FarEnd>> made;
  FarEnd* stranger = nullptr;
  std::string number;
  for (int attempt = 0; attempt < 8 && stranger == nullptr; ++attempt) {
    auto far = std::make_unique<FarEnd>();
    number = far->Path();
    setenv("QUILLMAR_COM1", number.c_str(), 1);
    ASSERT_TRUE(Open(false));
    far.reset();
    ASSERT_TRUE(WaitFor([&] { return io_->Vanished(1); }));
    made.clear();
    for (int i = 0; i < 64 && stranger == nullptr; ++i) {
      made.push_back(std::make_unique<FarEnd>());
      if (made.back()->Path() == number) stranger = made.back().get();
    }
    if (stranger != nullptr) break;
    ClosePort();
    RestoreComVectors();
  }
  setenv("QUILLMAR_COM1", link_.c_str(), 1);
  if (stranger == nullptr) GTEST_SKIP() << "other programs took every number freed";
  // The console waits through four looks for the device that went.
  host::WaitUntilNs(host::MonotonicNs() + 4 * host::TtyLine::kReplugLookMs * 1'000'000ull);
  EXPECT_TRUE(io_->Vanished(1)) << "the stranger's pseudo-terminal was taken";
  SendText("poll");
  EXPECT_EQ(stranger->Available(), "");
  const std::vector<std::string> names = OpenNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), number), 0);
}

TEST_F(AdapterLineTest, LookingForAGoneDeviceEndsWithTheMode) {
  auto far = std::make_unique<FarEnd>();
  Plug(far.get());
  ASSERT_TRUE(Open(false));
  Plug(nullptr);
  far.reset();
  ASSERT_TRUE(WaitFor([&] { return io_->Vanished(1); }));
  ClosePort();
  RestoreComVectors();
  EXPECT_FALSE(io_->DeviceOpen(1));
  EXPECT_EQ(io_->DeadlineNs(), host::kNoDeadlineNs) << "no look for the device after the mode";
}

TEST(StatusLineAdapter, ShowsTheDirectionTheEchoRemovalWithItsCollisionsAndTheLatency) {
  host::StatusLine line;
  host::StatusLineAdapter adapter(line);
  line.ShowPort(2, std::nullopt);
  line.SetOpen(2, true);
  host::AdapterFacts facts;
  facts.multidrop = true;
  facts.rs485 = "kernel";
  facts.echo = host::EchoMode::kAuto;
  facts.latencyMs = 16;
  adapter.Opened(2, facts);
  host::OpenPortState state = line.Fields().state;
  EXPECT_EQ(state.rs485, "kernel");
  EXPECT_EQ(state.echo, "auto") << "until it has decided";
  EXPECT_EQ(state.latencyMs, 16);
  adapter.EchoDecided(2, true);
  EXPECT_EQ(line.Fields().state.echo, "on");
  adapter.Collision(2);
  EXPECT_EQ(line.Fields().state.echo, "on, 1 collision");
  adapter.Collision(2);
  EXPECT_EQ(line.Fields().state.echo, "on, 2 collisions");

  // A replug: the device's facts come again, and the removal decided and its collisions hold.
  // The path may name another device now (the kernel gave the adapter another name).
  char pattern[] = "/tmp/quillmar-replug-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string com2 = dir + "/com2";
  std::ofstream(dir + "/ttyUSB0") << "";
  std::ofstream(dir + "/ttyUSB1") << "";
  std::filesystem::create_symlink(dir + "/ttyUSB0", com2);
  line.SetPath(2, com2);
  EXPECT_EQ(line.Fields().device, dir + "/ttyUSB0");
  adapter.DeviceGone(2);
  std::filesystem::remove(com2);
  std::filesystem::create_symlink(dir + "/ttyUSB1", com2);
  adapter.DeviceBack(2, com2, dir + "/ttyUSB1");
  facts.latencyMs = 1;
  adapter.Opened(2, facts);
  state = line.Fields().state;
  EXPECT_EQ(state.echo, "on, 2 collisions") << "the same opening after a replug";
  EXPECT_EQ(state.latencyMs, 1);
  EXPECT_EQ(line.Fields().device, dir + "/ttyUSB1") << "the device the path names now";
  std::filesystem::remove_all(dir);
  adapter.Collision(2);
  EXPECT_EQ(line.Fields().state.echo, "on, 3 collisions");

  adapter.Opened(2, facts);  // a new opening starts afresh
  EXPECT_EQ(line.Fields().state.echo, "auto");
  facts.multidrop = false;
  facts.rs485 = "off";
  facts.latencyMs = -1;
  adapter.Opened(2, facts);
  state = line.Fields().state;
  EXPECT_EQ(state.rs485, "off");
  EXPECT_EQ(state.echo, "off") << "no removal without the protocol";
  EXPECT_EQ(state.latencyMs, -1);
}

// The latency timer through a sysfs fixture tree; the device named by a link as by-id names are.
TEST(UsbLatency, IsReadFromTheTtysAttributeBelowTheRoot) {
  char pattern[] = "/tmp/quillmar-sysfs-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  std::filesystem::create_directories(root + "/dev/serial/by-id");
  std::ofstream(root + "/dev/ttyUSB3") << "";
  // A relative target is resolved from the link's own directory: two levels up from
  // dev/serial/by-id is dev, so it names the root's ttyUSB3.
  std::filesystem::create_symlink("../../ttyUSB3", root + "/dev/serial/by-id/usb-FTDI_X-port0");
  const std::string attribute = root + "/sys/bus/usb-serial/devices/ttyUSB3/latency_timer";
  std::filesystem::create_directories(root + "/sys/bus/usb-serial/devices/ttyUSB3");
  struct Case {
    const char* text;
    std::optional<int> ms;
  };
  // 255 is the highest value accepted and a line end after the number is allowed. Text that is
  // empty, negative or not a number gives no value, rather than 0.
  const Case cases[] = {{"16\n", 16},        {"1", 1},
                        {"255\n", 255},      {"256\n", std::nullopt},
                        {"", std::nullopt},  {"x16", std::nullopt},
                        {"-1", std::nullopt}};
  for (const Case& c : cases) {
    std::ofstream(attribute, std::ios::trunc) << c.text;
    EXPECT_EQ(host::ReadLatencyTimer(root, root + "/dev/serial/by-id/usb-FTDI_X-port0"), c.ms)
        << c.text;
    // The same attribute by the plain device path, with a root that ends in a slash: neither may
    // change the result.
    EXPECT_EQ(host::ReadLatencyTimer(root + "/", root + "/dev/ttyUSB3"), c.ms) << c.text;
  }
  EXPECT_EQ(host::ReadLatencyTimer(root, root + "/dev/ttyUSB9"), std::nullopt) << "no attribute";
  std::filesystem::remove(attribute);
  // Opening a FIFO to read blocks until a writer comes, so an attempt to open this one would hang
  // the test. The plain file is removed first because mkfifo needs a free name.
  mkfifo(attribute.c_str(), 0600);
  EXPECT_EQ(host::ReadLatencyTimer(root, root + "/dev/ttyUSB3"), std::nullopt)
      << "a FIFO is never opened";
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

TEST(UsbLatency, WarnsWhenTheReplyTimeOutIsShorterThanTwiceTheLatency) {
  EXPECT_EQ(host::LatencyWarning(20, 16),
            "reply time-out 20 ms is shorter than twice the adapter's latency timer of 16 ms: "
            "replies will time out");
  // The limit itself is long enough: twice 16 is 32, so 31 warns and 32 does not.
  EXPECT_TRUE(host::LatencyWarning(31, 16));
  EXPECT_FALSE(host::LatencyWarning(32, 16));
  EXPECT_FALSE(host::LatencyWarning(100, 1));
  EXPECT_FALSE(host::LatencyWarning(0, 0)) << "a timer of 0 delays nothing";
  // A time-out of 0 gets no exception: 0 is less than twice 1, so it warns.
  EXPECT_TRUE(host::LatencyWarning(0, 1));
}

// Behind a device server the round trip counts with the latency: a time-out shorter than twice
// both together warns.
TEST(UsbLatency, WarnsWhenTheReplyTimeOutIsShorterThanTwiceTheRoundTrip) {
  EXPECT_EQ(host::RoundTripWarning(20, 0, 12'500),
            "reply time-out 20 ms is shorter than twice the network's round trip of 12.5 ms: "
            "replies will time out");
  EXPECT_EQ(host::RoundTripWarning(30, 4, 12'000),
            "reply time-out 30 ms is shorter than twice the network's round trip of 12.0 ms with "
            "the adapter's latency of 4 ms: replies will time out");
  EXPECT_FALSE(host::RoundTripWarning(32, 4, 12'000));
  EXPECT_FALSE(host::RoundTripWarning(100, 0, 80)) << "a loopback's round trip";
  EXPECT_FALSE(host::RoundTripWarning(0, 0, 80)) << "a use with no reply time-out";
}

}  // namespace
