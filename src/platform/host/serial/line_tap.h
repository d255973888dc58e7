// What the host serial layer reports of the line for the capture: the port opened (as given,
// the device it resolves to, the settings asked for and those the device took) or failed to
// open (the path and the cause) and closed,
// every byte written to the device and every byte read into the receive ring, in ring order
// and before the receive handler sees it.
//
// A byte written is reported after the device took it, with the monotonic time (monotonic_time.h)
// read just before it was handed over: the time after the write may be late by as long as the
// process was kept from running, and the reader's reply, timed from it, would look too quick.
#pragma once

#include <cstdint>
#include <string_view>

#include "capture/line_format.h"

namespace host {

class LineTap {
 public:
  virtual ~LineTap() = default;
  virtual void PortOpened(const capture::PortOpening& port) = 0;
  virtual void PortOpenFailed(int /*com*/, std::string_view /*path*/, std::string_view /*cause*/) {}
  virtual void PortClosed() = 0;
  virtual void Transmitted(std::string_view bytes, uint64_t handedOverNs) = 0;
  virtual void Received(std::string_view bytes) = 0;
};

// The tap the port io reports to; nullptr (the default) unbinds, and then a report costs one
// load of the pointer. Bound once before the console runs.
void BindLineTap(LineTap* tap);
LineTap* BoundLineTap();

}  // namespace host
