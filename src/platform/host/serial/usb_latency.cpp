/*
 * Finds a USB serial adapter's latency timer through sysfs and words the warnings for a reply
 * time-out too short for it. The lookup goes from device path to tty name to attribute text to
 * number, and the first step that fails yields none. The warning functions read no files; the
 * caller passes them the latency.
 */
#include "platform/host/serial/usb_latency.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "capture/line_format.h"
#include "platform/core/regular_file.h"
#include "platform/host/process/system_text_file.h"

namespace host {

namespace {

constexpr std::size_t kMaxAttributeBytes = 64;
constexpr int kMaxLatencyMs = 255;  // the timer is one byte

// The kernel's name of the tty `path` names: the last part of the path it resolves to.
std::optional<std::string> TtyName(const std::string& path) {
  char resolved[PATH_MAX];
  // A path that does not resolve is used as given.
  const std::string device = realpath(path.c_str(), resolved) ? resolved : path;
  const std::size_t slash = device.rfind('/');
  std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
  // Any of these would make the sysfs path name something other than an entry of the devices
  // directory.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::optional<int> ParseMs(const std::string& text) {
  int value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so value never passes 2559 and cannot overflow.
    if (value > kMaxLatencyMs) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  // "16\n" gives 16, but "16 ms" gives none.
  for (; i < text.size(); ++i)
    if (text[i] != '\n' && text[i] != ' ') return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> ReadLatencyTimer(const std::string& root, const std::string& devicePath) {
  const auto name = TtyName(devicePath);
  if (!name) return std::nullopt;
  // A root of "/" becomes empty, so the joined path starts with a single slash.
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const auto text = platform::ReadRegularFile(
      base + "/sys/bus/usb-serial/devices/" + *name + "/latency_timer", kMaxAttributeBytes, false);
  if (!text) return std::nullopt;
  return ParseMs(*text);
}

std::optional<std::string> LatencyWarning(uint32_t replyTimeoutMs, int latencyMs) {
  // With 16 ms, 31 warns and 32 does not.
  if (latencyMs <= 0 || uint64_t{replyTimeoutMs} >= 2 * uint64_t(latencyMs)) return std::nullopt;
  return "reply time-out " + std::to_string(replyTimeoutMs) +
         " ms is shorter than twice the adapter's latency timer of " + std::to_string(latencyMs) +
         " ms: replies will time out";
}

std::optional<std::string> RoundTripWarning(uint32_t replyTimeoutMs, int latencyMs,
                                            int roundTripUs) {
  // In microseconds, negatives counting as zero: 16 ms and 5000 us make 21000, so 42 ms is enough.
  const uint64_t delayUs =
      uint64_t(std::max(latencyMs, 0)) * 1000 + uint64_t(std::max(roundTripUs, 0));
  if (replyTimeoutMs == 0 || uint64_t{replyTimeoutMs} * 1000 >= 2 * delayUs) return std::nullopt;
  return "reply time-out " + std::to_string(replyTimeoutMs) +
         " ms is shorter than twice the network's round trip of " +
         capture::RoundTripText(roundTripUs) +
         (latencyMs > 0 ? " with the adapter's latency of " + std::to_string(latencyMs) + " ms"
                        : "") +
         ": replies will time out";
}

}  // namespace host
