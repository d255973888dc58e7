// The text of the capture: one line per frame, and the "# key: value" lines around them. Every
// line is UTF-8 and ends with LF; no byte from the line or from a name given by the user can
// break a line or reach a reader's terminal as a control.
//
// A frame line:  TIME DELTA DIR KIND [a=NNN] HEX... |TEXT|
//   2026-12-24T10:15:02.123456 +0.007546 TX POLL a=001 81 02 3F 03 |ü^B?^C|
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/frame.h"
#include "capture/line_settings.h"

namespace capture {

// "TX POLL", "RX DATA", ...
std::string_view KindName(const Frame& frame);

// Seconds with six decimals and a sign: "+0.007546", "-1.250000".
void AppendDelta(std::string& out, Micros delta);

// The whole frame line, LF included; `delta` is the time since the previous frame line.
void AppendFrameLine(std::string& out, const Frame& frame, Micros delta);

// "9600 8N1"
void AppendLineSettings(std::string& out, const LineSettings& settings);

// The port as the host opened it, for "# open:".
struct PortOpening {
  int com = 1;              // 1 or 2
  std::string_view path;    // the device path as given
  std::string_view device;  // the device it resolves to
  LineSettings asked;       // the mode's settings
  LineSettings applied;     // what the device took
  Micros extraSilence = 0;  // the adapter's latency, when known: added to the silence cut
  std::string_view note;    // a device server's word on the settings: "(acknowledged 9600 7O1)"
};

std::string VersionLine(std::string_view version);
// `utcOffsetSeconds` east of UTC: "# started: 2026-12-24T10:15:02.123456 +01:00".
std::string StartedLine(Micros localTime, int32_t utcOffsetSeconds);
// "# open: COM1 PATH -> DEVICE 9600 8N1 MODE", with " (applied 9600 8N2)" when the device took
// other settings than asked, then the note when there is one.
std::string OpenLine(const PortOpening& port, std::string_view mode);
std::string Rs485Line(std::string_view text);
std::string WarningLine(std::string_view text);
// "0.1 ms": a network's round trip given in microseconds, to a tenth of a millisecond.
std::string RoundTripText(int microseconds);
// "# network: round trip 0.1 ms".
std::string NetworkLine(int roundTripUs);
// "# latency: 16 ms", the adapter's latency timer.
std::string LatencyLine(int milliseconds);
// "# open failed: COM1 PATH MODE: CAUSE"
std::string OpenFailedLine(int com, std::string_view path, std::string_view mode,
                           std::string_view cause);
std::string DeviceGoneLine();
// "# device back: PATH -> DEVICE", the path as given and the device it names now.
std::string DeviceBackLine(std::string_view path, std::string_view device);
// "# echo: on" when the line was found to echo what is sent (its echo is removed), else off.
std::string EchoLine(bool removing);
// "# collision": another talker was heard while the echo was being removed.
std::string CollisionLine();
// The pcapng file could no longer be written.
std::string PcapngStoppedLine(std::string_view reason);
// The last line of a capture that could no longer be written.
std::string StoppedLine(std::string_view reason);

}  // namespace capture
