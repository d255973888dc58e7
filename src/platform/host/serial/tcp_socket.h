// The TCP socket of a network port: made non-blocking, its options set for a serial line
// (no Nagle delay, a dead peer noticed within 10 s), the start and the end of a non-blocking
// connect, the quick acknowledgement asked for before reading, and the kernel's round trip.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host/process/net_endpoint.h"

namespace host {

// A dead peer (a pulled cable, a stopped machine) is given up on this long after the last sign
// of it: keepalive probes after 3 s of silence, one a second, and unacknowledged data or probes
// after at most this long (TCP_USER_TIMEOUT).
constexpr int kDeadPeerMs = 8000;

struct ConnectStart {
  int fd = -1;        // the socket, when the connect was started
  int error = 0;      // otherwise why not
  bool done = false;  // connected at once (as can happen on the loopback)
};

// A new socket for `address`, with its options set, and its connect begun.
ConnectStart StartConnect(const NetAddress& address);
// After the socket of a connect in progress became writable (or failed): 0 when connected,
// else the error.
int FinishConnect(int fd);
// Asks the kernel to acknowledge what arrives at once; it forgets this as soon as this end sends,
// so it is asked again at the first read after each send.
void AskQuickAck(int fd);
// The kernel's smoothed round trip of the connection, in microseconds.
std::optional<uint32_t> RoundTripUs(int fd);

}  // namespace host
