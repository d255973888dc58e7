// Finding and taking the serial device of COM1 or COM2: the path the environment names, the
// checks before it is opened (a character device of a tty driver, not the system console, not
// the console's own terminal, not the pseudo-terminal multiplexer, not an output file of the
// console), its exclusive use (refused when another program holds it exclusively, then taken
// with flock and TIOCEXCL), and giving it back with the modes it was found in. A refusal says
// why.
#pragma once

#include <termios.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/process/port_failure.h"

namespace host {

// The device path of COM1 or COM2: the one the command line named, else $QUILLMAR_COM1 or
// $QUILLMAR_COM2 as the environment names it now, by default /dev/ttyS0 and /dev/ttyS1.
std::string ComDevicePath(int com);
// The path the command line names for COM1 or COM2 (empty: none, the environment's holds).
void NameComDevice(int com, std::string_view path);

// The device's modes as it was taken, put back when it is given back. `saved` is atomic so that
// a signal handler gives them back at most once.
struct FoundModes {
  termios modes{};
  std::atomic<bool> saved{false};
};

// The console's output files that are character devices (--capture /dev/pts/5, say): a port that
// comes to name one of them at an opening is refused with the cause "it is the capture file".
struct OutputDevice {
  dev_t device = 0;
  std::string what;  // "capture file", "statistics file"
};
void KeepPortsOffOutputs(std::vector<OutputDevice> outputs);

// Opens a tty for exclusive use (non-blocking, not as a controlling terminal) and keeps its
// modes in `found`, or returns -1 with the cause in `failure`. The path is looked at before it
// is opened, so that nothing but a character device of a tty driver that passes the checks is
// ever opened; no setting is changed and nothing is written before the exclusive use is taken.
// The process holding a busy device is looked for in /proc only when `nameHolder`.
int OpenExclusive(const std::string& path, FoundModes& found, PortFailure& failure,
                  bool nameHolder = true);

// The path as given, not followed, is a pseudo-terminal slave (/dev/pts/N): once its far end has
// closed, another program's new pseudo-terminal may get the same number, so it is never looked
// for again. A link to one is (it goes with the device that made it).
bool NamesPtySlaveDirectly(const std::string& path);

// Puts the device's modes back, ends the exclusive use, frees the lock and closes the device.
void GiveBack(int fd, FoundModes& found);
// The same from a signal handler (async-signal-safe; the lock goes with the close).
void GiveBackFromSignal(int fd, FoundModes& found);

}  // namespace host
