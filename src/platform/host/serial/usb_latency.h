// The latency timer of a USB serial adapter: the adapter holds what it received for up to this
// long before it hands it to the host, so every reply reaches the console up to that much late.
// FTDI adapters show it in sysfs (/sys/bus/usb-serial/devices/<tty>/latency_timer); other
// devices do not, and their latency is not known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// The latency timer in ms of the device that `devicePath` names (a link such as
// /dev/serial/by-id/... is followed to the tty), read below `root` ("/" on the machine, a
// fixture tree in the tests); none when the device does not show it.
std::optional<int> ReadLatencyTimer(const std::string& root, const std::string& devicePath);

// The warning for the capture when a reply time-out of `replyTimeoutMs` is shorter than twice
// the latency (replies then time out), or none.
std::optional<std::string> LatencyWarning(uint32_t replyTimeoutMs, int latencyMs);
// The same for a line behind a device server: a reply time-out shorter than twice the adapter's
// latency and the network's round trip together.
std::optional<std::string> RoundTripWarning(uint32_t replyTimeoutMs, int latencyMs,
                                            int roundTripUs);

}  // namespace host
