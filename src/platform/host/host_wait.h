// The waits of the host. Every pause of the console sleeps here, in one poll on the signal
// pipe, the terminal (its input, and its output while a presentation waits for it to take more)
// and, for the waits for a byte, the serial port's notice of arriving bytes;
// the time-out is the wait's absolute deadline, so a wait woken on the way still ends when it
// was meant to.
//
// While it waits it acts on a request to end at once, presents after a change of the window's
// size, and hands the terminal's bytes to the key source as they come, so that each key is
// stamped with its arrival (a lone Esc typed during a pause is a key by the next look).
#pragma once

#include <cstdint>

namespace host {

// The key source's side of a wait: the terminal it reads, and reading what has come.
class TerminalWatch {
 public:
  virtual ~TerminalWatch() = default;
  virtual int TerminalFd() const = 0;
  // The terminal is readable: take what it has (or end the program when it is gone).
  virtual void TerminalReadable() = 0;
  // A poll of the terminal returned: what it had by then has been taken.
  virtual void TerminalPolled() = 0;
  // A key is decided and waiting.
  virtual bool KeyDecided() = 0;
  // When (monotonic ns) an Esc read without its continuation becomes a key by itself, or
  // kNoDeadlineNs when none waits.
  virtual uint64_t KeyDecidedAtNs() = 0;
};

// The serial port's side of a wait: the devices whose bytes the foreground reads itself while
// it waits (their receive threads are parked), and reading them.
class DeviceWatch {
 public:
  static constexpr int kMaxDevices = 2;
  virtual ~DeviceWatch() = default;
  // Fills `fds` with the devices to read now; returns how many.
  virtual int WatchedDevices(int (&fds)[kMaxDevices]) = 0;
  // Device `index` of the last WatchedDevices is readable or has hung up (`events`): take what
  // it has. True when bytes were handed over or the device has gone.
  virtual bool DeviceReadable(int index, short events) = 0;
};

// The terminal's output side of a wait: bytes a presentation wrote that the terminal has not
// taken yet wait for it to take more (POLLOUT), so that no write to the terminal ever blocks.
class OutputWatch {
 public:
  virtual ~OutputWatch() = default;
  // The descriptor written; polled only while OutputPending.
  virtual int OutputFd() const = 0;
  virtual bool OutputPending() const = 0;
  // The terminal takes more, or has failed: write what waits.
  virtual void OutputWritable() = 0;
};

constexpr uint64_t kNoDeadlineNs = UINT64_MAX;

// The key source that waits feed; nullptr: the waits leave the terminal alone.
void WatchTerminalDuringWaits(TerminalWatch* watch);
// Whether the waits feed this key source.
bool TerminalWatchedDuringWaits(const TerminalWatch* watch);
// The output that waits write what is left of; nullptr: none.
void WatchOutputDuringWaits(OutputWatch* watch);
// The serial port whose devices waits read; nullptr: none. StopWatchingDevices(watch) forgets
// it only when it is the one watched.
void WatchDevicesDuringWaits(DeviceWatch* watch);
void StopWatchingDevices(const DeviceWatch* watch);

// Sleeps until the monotonic clock reads `deadlineNs` (kNoDeadlineNs: no time-out). With
// `wakeFd` (>= 0), ends early when it becomes readable, or when bytes were read from a watched
// device, and returns true; the wake fd is left for the caller to empty.
bool WaitUntilNs(uint64_t deadlineNs, int wakeFd = -1);

// How a wait ended.
enum class WaitEnd : uint8_t { Deadline, WakeFd, Bytes, Key };
// WaitUntilNs with the reason it ended; with `orKey` it also ends once a key is decided, or
// when an undecided Esc becomes a key by itself.
WaitEnd WaitFor(uint64_t deadlineNs, int wakeFd, bool orKey);

}  // namespace host
