// A dead peer (a pulled cable, a server machine that stopped) is noticed within 10 s on an idle
// line. On 127.0.0.1 the kernel answers for a stopped process, so the test makes a network
// namespace of its own (its own loopback, gone with the test's process) and drops all of its
// traffic with nftables once the line is open. It needs root (as ./test runs) and nft.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "net/fault_server.h"
#include "net/line_loop.h"
#include "platform/host/process/monotonic_time.h"
#include "platform/host/process/name_lookup.h"
#include "platform/host/serial/net_line.h"

extern char** environ;

namespace {

using host::NetLine;
constexpr uint64_t kNsPerMs = 1'000'000;

bool LoopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

int Nft(const std::string& rules) {
  char path[] = "/tmp/qm-dead-peer-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  [[maybe_unused]] const ssize_t written = write(fd, rules.data(), rules.size());
  close(fd);
  const char* argv[] = {"nft", "-f", path, nullptr};
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, "nft", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
    waitpid(pid, &status, 0);
  unlink(path);
  return status;
}

TEST(NetLineDeadPeer, AnIdleLineToAPeerThatStoppedAnsweringIsGoneWithin10s) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  if (access("/usr/sbin/nft", X_OK) != 0) GTEST_SKIP() << "nft is not installed";
  // The namespace is this thread's, and of what it starts from now on: the server's thread and
  // nft. It goes with the process.
  ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
  ASSERT_TRUE(LoopbackUp());
  qmtest::FaultServer server(qmtest::FaultMode::kGood);
  ASSERT_TRUE(server.Listening());
  NetLine line(qmtest::LoopbackEndpoint(server.Port(), host::NetProtocol::kRfc2217));
  qmtest::LineLoop loop{line};
  auto runUntil = [&](auto done, int ms) { return loop.RunUntil(done, ms); };
  line.Open(host::MonotonicNs());
  ASSERT_TRUE(runUntil([&] { return !line.Opening(); }, 4000));
  line.ApplyLine({9600, 8, 'N', 1}, true, true, false);
  ASSERT_TRUE(runUntil([&] { return line.Settled(host::MonotonicNs()); }, 2000));
  ASSERT_TRUE(line.Usable());

  ASSERT_EQ(Nft("table inet quillmar_dead_peer {\n"
                "  chain input { type filter hook input priority 0; policy drop; }\n"
                "}\n"),
            0);
  const uint64_t dropped = host::MonotonicNs();
  const bool gone = runUntil([&] { return line.Losses() == 1; }, 12000);
  const uint64_t tookMs = (host::MonotonicNs() - dropped) / kNsPerMs;
  Nft("delete table inet quillmar_dead_peer\n");
  ASSERT_TRUE(gone) << "still open after 12 s";
  EXPECT_LT(tookMs, 10000u);
  EXPECT_EQ(line.Cause().kind, ETIMEDOUT) << line.Cause().Text();
  std::printf("dead peer noticed after %llu ms\n", static_cast<unsigned long long>(tookMs));
}

}  // namespace
