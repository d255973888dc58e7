/*
 * Opens the TCP connection of a network port without blocking. StartConnect returns a socket that
 * is either connected or still connecting; in the second case the caller waits until it is
 * writable and then asks FinishConnect. The caller owns the returned descriptor, and FinishConnect
 * leaves it open even on an error.
 */
#include "platform/host/serial/tcp_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace host {

namespace {

constexpr int kKeepIdleS = 3;
constexpr int kKeepIntervalS = 1;
// 3 s of silence and 5 probes 1 s apart make 8 s, the same as kDeadPeerMs.
constexpr int kKeepCount = 5;

void SetOption(int fd, int level, int name, int value) {
  // The result is ignored: an option the kernel refuses does not stop the connect.
  setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

ConnectStart StartConnect(const NetAddress& address) {
  ConnectStart start;
  const int fd =
      socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    start.error = errno;
    return start;
  }
  // A byte of the line goes out at once, not held back to be sent with the next.
  SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleS);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalS);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
  SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, kDeadPeerMs);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
    start.fd = fd;
    start.done = true;
    return start;
  }
  if (errno == EINPROGRESS) {
    start.fd = fd;
    return start;
  }
  // errno is saved before close, which may overwrite it.
  start.error = errno;
  close(fd);
  return start;
}

int FinishConnect(int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so the reason for a failed connect can be fetched just once.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  if (error != 0) return error;
  // Writable with no error may still be a connect that has not ended (a spurious wake-up).
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return EINPROGRESS;
  return 0;
}

void AskQuickAck(int fd) { SetOption(fd, IPPROTO_TCP, TCP_QUICKACK, 1); }

std::optional<uint32_t> RoundTripUs(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  return info.tcpi_rtt;
}

}  // namespace host
