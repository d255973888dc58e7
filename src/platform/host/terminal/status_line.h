// The status line: one line about the serial port that a terminal taller than the console's
// 80 x 25 screen shows below it, on row 26, its fields always in this order:
//
//   COM1 PATH -> DEVICE  9600 8N1  rs485: adapter  echo: off  latency: 1 ms  capture: FILE
//     cmd a=005: reply 06 after 12 ms  warning: address 200 goes out as 0x48
//
// A port behind a device server shows its URL, the address it is connected to, and what the
// server said after the latency:
//
//   COM1 rfc2217://hall-3:2217 -> 10.0.0.7:2217  9600 8N1  rs485: server  echo: auto
//     latency: -  network: acknowledged 9600 8N1, round trip 0.4 ms  capture: FILE
//
// the port the settings in force name, the path that names its device and the device that path
// resolves to, the line settings, while that port is open its RS485 direction, its echo
// removal, its latency and the capture file, in a mode that sends commands the last one sent
// and its reply, a warning while the unit address is no address (above 127), and last a note
// of an output file given up ("pcapng stopped: Broken pipe"). A field not known shows as "-".
// When the port's last opening failed, its cause stands in place of the arrow and the device:
//
//   COM1 /dev/ttyUSB0: Permission denied  9600 8N1  warning: address 200 goes out as 0x48
//
// A terminal of 27 rows or more shows on row 27 whichever of the port's failure and the address
// warning came up last, in full: the failure with its hint, the warning in more words (Notice).
//
// The composition root sets the port, the line settings, the unit address, the paths and the
// capture file, and passes on the commands the logic reports; the serial layer tells (through
// its adapter's events) when a port opens and closes and, while it is open, its RS485, echo and
// latency state. The renderer asks for the text when the version has changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/line_settings.h"
#include "platform/core/command_events.h"
#include "platform/host/process/port_failure.h"

namespace host {

// What one COM port shows while it is open.
struct OpenPortState {
  std::string rs485;   // how the direction is switched: "kernel", "adapter", "off"; "" not known
  std::string echo;    // the echo removal: "on", "off", "auto"; "" not known
  int latencyMs = -1;  // the adapter's latency; < 0 not known
  // A line behind a device server: what the server acknowledged, the round trip, "kicked?";
  // "" for a tty.
  std::string network;
};

// Every field of the line; empty texts, a port of 0 and no line settings are not known.
struct StatusFields {
  int com = 0;                                // 1 or 2
  std::string path;                           // the path that names the port's device
  std::string device;                         // the device the path resolves to
  std::optional<capture::LineSettings> line;  // the line settings in force
  bool open = false;                          // the port is open
  OpenPortState state;                        // shown only while the port is open
  std::string capture;                        // the capture file, shown only while open
  std::string failure;                        // the cause of the failed opening; "" none
  std::string command;                        // the last command and its reply ("": none)
  std::string warning;                        // of the unit address ("": none)
  std::string outputNote;                     // an output given up, shown last ("": none)
};

// The last command as the status line shows it: "cmd a=005: reply 06 after 12 ms",
// "cmd a=005: no reply", "cmd: sent (plain form)".
std::string CommandText(const platform::CommandOutcome& outcome);
// The warning of a unit address above 127, short for row 26 and whole for row 27; "" for an
// address that is one. Its address byte is 0x80 plus the address, in eight bits: 200 goes out as
// 0x48, which is no address byte, 300 as 0xAC, the address byte of 044.
std::string AddressWarning(int address);
std::string AddressNotice(int address);

// The line of these fields. Texts from outside (paths, device names, states) are shown with
// every byte that is not printable ASCII written \xHH and a backslash doubled, so no byte of a
// path ever reaches the terminal as a control.
std::string FormatStatusLine(const StatusFields& fields);

class StatusLine {
 public:
  // The port the settings in force name (1 or 2) and their line settings (none: not known).
  void ShowPort(int com, const std::optional<capture::LineSettings>& line);
  // The path that names COMn's device, and the capture file ("" for none).
  void SetPath(int com, std::string_view path);
  void SetCapture(std::string_view file);
  // The unit address of the settings in force.
  void ShowUnitAddress(int address);
  // The last command sent, shown until ForgetCommand (the end of the mode that sent it).
  void ShowCommand(const platform::CommandOutcome& outcome);
  void ForgetCommand();
  // A line about an output file given up ("pcapng stopped: Broken pipe"), shown at the end of
  // the status line, open or not; "" for none.
  void SetOutputNote(std::string_view text);

  // From the serial layer: COMn's device was opened or closed. Either resolves the path to the
  // device it names now; closing forgets the port's RS485, echo and latency state.
  void SetOpen(int com, bool open);
  // From the serial layer: COMn's opening failed (an opening clears it). Row 26 shows its
  // cause, row 27 the cause with its hint.
  void SetFailure(int com, const PortFailure& failure);
  // From the serial layer, while COMn is open ("" or a negative latency: not known).
  void SetRs485(int com, std::string_view state);
  void SetEcho(int com, std::string_view state);
  void SetLatency(int com, int milliseconds);
  // From the serial layer, for a port behind a device server: the address it is connected to
  // (shown as its device) and what the server said ("" none).
  void SetDevice(int com, std::string_view device);
  void SetNetwork(int com, std::string_view state);

  // A number that changes whenever the text may have, and the text.
  uint64_t Version() const;
  std::string Text() const;
  StatusFields Fields() const;
  // Row 27: the latest of the port's failure and the address warning that still holds, whole
  // ("" for none). The failure is that of the port in force, shown while it is not open.
  std::string Notice() const;

 private:
  struct Port {
    std::string path;
    std::string device;
    bool open = false;
    OpenPortState state;
    PortFailure failure;        // of its last opening, until one succeeds
    uint64_t failureStamp = 0;  // when it came up
  };
  Port& At(int com) { return ports_[com == 2 ? 1 : 0]; }
  void Resolve(int com);
  template <typename T>
  void Change(T& field, T value);

  uint64_t version_ = 1;
  int com_ = 0;
  std::optional<capture::LineSettings> line_;
  std::string capture_;
  std::string command_;
  int unitAddress_ = 0;
  uint64_t noticeStamps_ = 0;  // the count of failures and warnings that came up
  uint64_t addressStamp_ = 0;  // when the unit address's warning came up
  std::string outputNote_;
  Port ports_[2];
};

// The program's status line.
StatusLine& HostStatusLine();

}  // namespace host
