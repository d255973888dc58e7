// The line of a network port against Debian's ser2net (4.x), started by the test on 127.0.0.1
// with a configuration of its own, its connector a pseudo-terminal the test holds the master
// of: what ser2net acknowledges, what it applies to the device (tcgetattr on the master reads
// the slave's settings), the bytes both ways, and ser2net stopped and started again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/line_loop.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/process/name_lookup.h"
#include "platform/host/serial/net_line.h"

extern char** environ;

namespace {

using host::NetLine;
constexpr uint64_t kNsPerMs = 1'000'000;

std::string Ser2net() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
    if (access(path, X_OK) == 0) return path;
  return {};
}

// A pseudo-terminal and a ser2net serving its slave on 127.0.0.1.
class Ser2netLine : public testing::Test {
 protected:
  void SetUp() override {
    binary_ = Ser2net();
    if (binary_.empty()) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh)";
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = ptsname(master_);
    // The slave open on this side too, so that the pseudo-terminal stays whole while ser2net
    // opens and closes it.
    slaveFd_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slaveFd_, 0);
    char dir[] = "/tmp/qm-ser2net-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    port_ = qmtest::FreeLoopbackPort();
  }
  void TearDown() override {
    Stop();
    if (slaveFd_ >= 0) close(slaveFd_);
    if (master_ >= 0) close(master_);
    if (!dir_.empty()) {
      unlink((dir_ + "/ser2net.yaml").c_str());
      rmdir(dir_.c_str());
    }
  }

  // ser2net with `accepter` ("telnet(rfc2217),tcp" or "tcp") on 127.0.0.1:port_.
  void Start(const std::string& accepter) {
    const std::string yaml = dir_ + "/ser2net.yaml";
    FILE* file = fopen(yaml.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fprintf(file,
            "%%YAML 1.1\n---\n"
            "connection: &quillmar-test\n"
            "    accepter: %s,127.0.0.1,%u\n"
            "    connector: serialdev,%s,9600n81,local\n"
            "    options:\n"
            "      kickolduser: true\n",
            accepter.c_str(), port_, slave_.c_str());
    fclose(file);
    const char* argv[] = {binary_.c_str(), "-n", "-u", "-c", yaml.c_str(), nullptr};
    ASSERT_EQ(
        posix_spawn(&pid_, binary_.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ),
        0);
    // Listening once a connection is taken (at most 3 s).
    for (int i = 0; i < 300; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(port_);
      const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      if (up) return;
      usleep(10000);
    }
    FAIL() << "ser2net does not listen on 127.0.0.1:" << port_;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  host::NetEndpoint Endpoint(host::NetProtocol protocol) const {
    return qmtest::LoopbackEndpoint(port_, protocol);
  }

  template <typename Done>
  bool RunUntil(NetLine& line, Done done, int ms) {
    return qmtest::LineLoop{line}.RunUntil(done, ms);
  }

  // What the reader's side of the line received within `ms`, up to `count` bytes.
  std::string ReadMaster(size_t count, NetLine& line, int ms = 2000) {
    std::string got;
    RunUntil(
        line,
        [&] {
          char buffer[256];
          pollfd fd{master_, POLLIN, 0};
          if (poll(&fd, 1, 0) == 1) {
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<size_t>(n));
          }
          return got.size() >= count;
        },
        ms);
    return got;
  }

  std::string binary_;
  int master_ = -1;
  int slaveFd_ = -1;
  std::string slave_;
  std::string dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(Ser2netLine, Rfc2217SetsTheFarPortAndCarriesEveryByte) {
  Start("telnet(rfc2217),tcp");
  NetLine line(Endpoint(host::NetProtocol::kRfc2217));
  ASSERT_TRUE(qmtest::LineLoop{line}.Open()) << line.Cause().Text();
  line.ApplyLine({19200, 7, 'E', 2}, true, true, false);
  const uint64_t applied = host::MonotonicNs();
  ASSERT_TRUE(qmtest::LineLoop{line}.Settle());
  EXPECT_LT(host::MonotonicNs() - applied, 500 * kNsPerMs) << "answered, not the bound";
  EXPECT_EQ(line.SettingsNote(), "(acknowledged 19200 7E2)");
  // What ser2net applied: the baud rate and the stop bits; a pseudo-terminal keeps 8 data bits
  // without parity whatever it is asked.
  termios far{};
  ASSERT_EQ(tcgetattr(master_, &far), 0);
  EXPECT_EQ(cfgetospeed(&far), B19200);
  EXPECT_TRUE(far.c_cflag & CSTOPB);
  EXPECT_EQ(far.c_cflag & CSIZE, CS8);
  EXPECT_FALSE(far.c_cflag & PARENB);
  EXPECT_EQ(line.ModemStatus() & 0x10, 0x10) << "ser2net reports all lines low: CTS stays high";

  for (int b : {0x81 + 126, 0xFF, 0x02, 0x3F, 0x03}) line.Write(static_cast<uint8_t>(b));
  EXPECT_EQ(ReadMaster(5, line), std::string("\xFF\xFF\x02?\x03", 5)) << "0xFF once on the wire";
  ASSERT_EQ(write(master_, "\xFF\x02\x00\x03", 4), 4);
  std::string got;
  RunUntil(
      line, [&] { return line.Take(got), got.size() >= 4; }, 2000);
  EXPECT_EQ(got, std::string("\xFF\x02\x00\x03", 4));
}

TEST_F(Ser2netLine, RawTcpCarriesTheBytesAsTheyAre) {
  Start("tcp");
  NetLine line(Endpoint(host::NetProtocol::kRawTcp));
  ASSERT_TRUE(qmtest::LineLoop{line}.Open()) << line.Cause().Text();
  for (int b : {0xFF, 0xFB, 0x01}) line.Write(static_cast<uint8_t>(b));  // IAC WILL ECHO as data
  EXPECT_EQ(ReadMaster(3, line), "\xFF\xFB\x01");
  ASSERT_EQ(write(master_, "\xFF\xFF", 2), 2);
  std::string got;
  RunUntil(
      line, [&] { return line.Take(got), got.size() >= 2; }, 2000);
  EXPECT_EQ(got, "\xFF\xFF");
}

TEST_F(Ser2netLine, Ser2netStoppedAndStartedAgainIsAReplugWithTheSettingsSentAgain) {
  Start("telnet(rfc2217),tcp");
  NetLine line(Endpoint(host::NetProtocol::kRfc2217));
  ASSERT_TRUE(qmtest::LineLoop{line}.Open()) << line.Cause().Text();
  line.ApplyLine({2400, 8, 'N', 1}, true, true, false);
  ASSERT_TRUE(qmtest::LineLoop{line}.Settle());
  usleep(1100 * 1000);  // longer than a kick: the loss is tried again after 250 ms
  Stop();
  ASSERT_TRUE(RunUntil(
      line, [&] { return line.Losses() == 1; }, 2000));
  EXPECT_FALSE(line.Kicked());
  // ser2net puts its own settings on the device when it starts again.
  termios far{};
  Start("telnet(rfc2217),tcp");
  ASSERT_TRUE(RunUntil(
      line, [&] { return line.Returns() == 1; }, 3000))
      << line.Cause().Text();
  ASSERT_TRUE(qmtest::LineLoop{line}.Settle());
  ASSERT_TRUE(RunUntil(
      line, [&] { return tcgetattr(master_, &far) == 0 && cfgetospeed(&far) == B2400; }, 2000));
  EXPECT_EQ(line.SettingsNote(), "(acknowledged 2400 8N1)");
}

}  // namespace
