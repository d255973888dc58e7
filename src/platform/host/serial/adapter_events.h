// What the host serial layer learns of the line and its adapter, for whoever shows or records it
// (the capture's header, the status line): a port's line opened or given back, or the cause of
// an opening that failed; at each opening (and each return of a replugged device) how the RS485
// direction is switched, the echo removal asked for, the adapter's latency and a warning; then
// the echo removal's decision, the echo removed, the collisions, and the device going and coming
// back. With no listener, a report costs a few loads of a pointer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/process/port_failure.h"
#include "platform/host/serial/echo_filter.h"

namespace host {

struct AdapterFacts {
  bool multidrop = false;          // the 485/422 protocol is on
  std::string rs485;               // "kernel", "adapter" or "off"
  std::string rs485Detail;         // the text after "# rs485: "; empty with the protocol off
  EchoMode echo = EchoMode::kOff;  // the removal asked for (off with the protocol off)
  int latencyMs = -1;              // the adapter's latency timer; < 0 not known
  std::string warning;             // the text after "# warning: "; empty for none
  // A line behind a device server (line.h, Remarks): where it is connected, what the server
  // acknowledged ("acknowledged 9600 7O1", "raw TCP"), the round trip (< 0 not known) and the
  // warnings of the opening and of the server's answers. Empty for a tty.
  std::string address;
  std::string network;
  int roundTripUs = -1;
  std::vector<std::string> lineWarnings;
};

class AdapterEvents {
 public:
  virtual ~AdapterEvents() = default;
  // COMn's line was opened (true) or given back (false).
  virtual void LineOpen(int /*com*/, bool /*open*/) {}
  // COMn's opening failed, for `failure`.
  virtual void LineFailed(int /*com*/, const PortFailure& /*failure*/) {}
  virtual void Opened(int com, const AdapterFacts& facts) = 0;
  // `kAuto` decided: removal on or off for the rest of the opening.
  virtual void EchoDecided(int com, bool removing) = 0;
  // Bytes removed as echo, in line order with the bytes that reach the receive ring.
  virtual void EchoRemoved(int com, std::string_view bytes) = 0;
  virtual void Collision(int com) = 0;
  virtual void DeviceGone(int com) = 0;
  // COMn's line went away as a connection that another client took back (a device server that
  // serves one client at a time), just after DeviceGone.
  virtual void LineKicked(int /*com*/) {}
  // Back at `path` (as given), which names `device` now.
  virtual void DeviceBack(int com, std::string_view path, std::string_view device) = 0;
};

// The listeners (at most kMaxAdapterListeners: the capture, the status line, a test), added
// before the console runs; false when there is no room.
constexpr int kMaxAdapterListeners = 4;
bool ListenToAdapters(AdapterEvents* events);
void StopListeningToAdapters(AdapterEvents* events);

AdapterEvents* AdapterListener(int index);

// `report(events)` for every listener.
template <typename Report>
void ReportToAdapterListeners(Report&& report) {
  for (int i = 0; i < kMaxAdapterListeners; ++i)
    if (AdapterEvents* events = AdapterListener(i)) report(*events);
}

}  // namespace host
