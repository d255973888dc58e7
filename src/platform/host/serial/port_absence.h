// How long the serial port of a run has been gone: the adapter's reports of the device going
// and coming back, kept as the longest absence and the one going on now, for the exit status
// of a run whose port was lost.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host/serial/adapter_events.h"

namespace host {

class PortAbsence : public AdapterEvents {
 public:
  void Opened(int, const AdapterFacts&) override {}
  void EchoDecided(int, bool) override {}
  void EchoRemoved(int, std::string_view) override {}
  void Collision(int) override {}
  void DeviceGone(int com) override;
  void DeviceBack(int com, std::string_view path, std::string_view device) override;

  // The device is gone now.
  bool Gone() const;
  // The longest time it was gone in a row, the absence going on now included (ms).
  uint64_t LongestMs() const;

 private:
  std::optional<uint64_t> goneSinceNs_;
  uint64_t longestNs_ = 0;
};

}  // namespace host
