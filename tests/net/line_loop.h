// What the tests and benchmarks of the network line share: an endpoint on a loopback address,
// a free port there, and the console's loop for one line (a poll on its socket up to its
// deadline, then Ready or Tick), bounded in time.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/host/process/monotonic_time.h"
#include "platform/host/process/name_lookup.h"
#include "platform/host/serial/net_line.h"

namespace qmtest {

inline host::NetEndpoint LoopbackEndpoint(uint16_t port, host::NetProtocol protocol,
                                          const char* address = "127.0.0.1") {
  host::NetEndpoint endpoint;
  endpoint.protocol = protocol;
  endpoint.host = address;
  endpoint.port = port;
  endpoint.url = std::string(protocol == host::NetProtocol::kRfc2217 ? "rfc2217://" : "tcp://") +
                 address + ":" + std::to_string(port);
  endpoint.addresses = host::LookUpName(address, port).addresses;
  return endpoint;
}

// A port of 127.0.0.1 that nothing listens on (as the kernel gave it out a moment ago).
inline uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The loop of one line. Its time is the monotonic clock plus `skewNs`, which a test may move
// on to let a back-off or a bound pass at once.
struct LineLoop {
  host::NetLine& line;
  uint64_t skewNs = 0;

  uint64_t Now() const { return host::MonotonicNs() + skewNs; }

  // Runs until `done` holds (true) or `ms` of real time have passed (false). Each poll lasts
  // at most 10 ms, so that what another thread does is looked at soon.
  template <typename Done>
  bool RunUntil(Done done, int ms) {
    constexpr uint64_t kNsPerMs = 1'000'000;
    const uint64_t end = host::MonotonicNs() + uint64_t(ms) * kNsPerMs;
    while (!done()) {
      const uint64_t real = host::MonotonicNs();
      if (real >= end) return false;
      if (Now() >= line.DeadlineNs()) {
        line.Tick(Now());
        continue;
      }
      line.Flush();
      uint64_t waitNs = std::min<uint64_t>(end - real, 10 * kNsPerMs);
      if (line.DeadlineNs() != host::NetLine::kNoDeadline)
        waitNs = std::min(waitNs, line.DeadlineNs() - Now());
      pollfd fd{line.Fd(), line.Events(), 0};
      if (poll(&fd, 1, static_cast<int>(waitNs / kNsPerMs) + 1) > 0) line.Ready(fd.revents, Now());
    }
    return true;
  }
  // Opens the line; true when it is usable.
  bool Open(int ms = 4000) {
    line.Open(Now());
    return RunUntil([&] { return !line.Opening(); }, ms) && line.Usable();
  }
  bool Settle(int ms = 2000) {
    return RunUntil([&] { return line.Settled(Now()); }, ms);
  }
};

}  // namespace qmtest
