// The serial ports of the machine, as `quillmar --list` prints them.
//
// Everything comes from the file system alone: the tty class of sysfs, the stable names udev
// keeps in /dev/serial/by-id and /dev/serial/by-path, and /proc (the system console, file locks,
// the open descriptors of other processes). No device node is ever opened: opening a serial port
// raises its modem lines, which resets some devices and keys an RS485 transmitter. Device nodes
// are only named, lstat'ed and stat'ed; sysfs and proc text files are read with a bound.
//
// Every path is read below `root` ("/" on the machine itself, a fixture tree in the tests).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace host {

// Whether another process has the port open.
enum class PortUse {
  kFree,     // no lock and no descriptor of another process, and every process could be seen
  kHeld,     // a lock in /proc/locks or an open descriptor in /proc/PID/fd names the device
  kUnknown,  // nothing seen, but the descriptors of some process could not be read
};

struct PortInfo {
  std::string name;                 // the kernel's name: ttyUSB0
  std::string device;               // /dev/ttyUSB0
  std::vector<std::string> byId;    // /dev/serial/by-id/... links to the device, sorted
  std::vector<std::string> byPath;  // /dev/serial/by-path/... links to the device, sorted
  std::string driver;               // ftdi_sio, cdc_acm, serial8250...; empty when not known
  std::string usbId;                // vendor:product in hex, 0403:6001; empty when not USB
  std::string product;              // the USB product string; empty when none
  std::string serial;               // the USB serial number; empty when none
  bool console = false;             // a system console (/proc/consoles): never usable
  PortUse use = PortUse::kFree;
};

// The serial ports below `root`, in the natural order of their names (ttyS2 before ttyS10).
// Virtual terminals, pseudo-terminals and other ttys without a device behind them are not
// serial ports; neither are the legacy 8250 ports the kernel reports with no UART (type 0,
// PORT_UNKNOWN, or a UART clock of 0).
std::vector<PortInfo> ListSerialPorts(const std::string& root);

// The lines `--list` prints, each ended by a newline: one per port, or one line saying that
// there is none. Every byte that is not printable ASCII is written as \xNN, so names and USB
// strings (which a device chooses) never reach the terminal as controls.
std::string FormatPortList(const std::vector<PortInfo>& ports);

// `--list`: prints the ports below `root` to `out`; the exit code (0).
int RunPortList(std::FILE* out, const std::string& root);

}  // namespace host
