// The one loop of the host. Every wait of the console (a pause, the pauses of a wait for a byte,
// terminal mode's empty turn, a key read) sleeps here, in one ppoll on the signal pipe, the
// terminal (its input, and its output while a presentation waits for it to take more) and the
// descriptors of the loop's sources (the open serial lines), until the wait's
// absolute deadline or the earliest deadline of a source (held echo bytes to decide, the next
// look for a device that went away, the capture's lines due), whichever comes first. After each
// poll every source is served: what arrived on a line enters the receive ring through the
// emulated interrupt, a deadline that has come is acted on. Nothing runs on another thread, so a
// wait woken on the way (a byte, a key, a source's deadline) still ends when it was meant to.
//
// While it waits it acts on a request to end at once, presents after a change of the window's
// size, and hands the terminal's bytes to the key source as they come, so that each key is
// stamped with its arrival (a lone Esc typed during a pause is a key by the next look).
#pragma once

#include <poll.h>

#include <cstdint>

namespace host {

constexpr uint64_t kNoDeadlineNs = UINT64_MAX;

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

// Something the loop serves besides the terminal: the descriptors it waits on, and a deadline.
class LoopSource {
 public:
  static constexpr int kMaxDescriptors = 3;
  virtual ~LoopSource() = default;
  // Fills `fds` with the descriptors to wait on now and their events (revents 0); how many.
  virtual int Descriptors(pollfd (&fds)[kMaxDescriptors]) = 0;
  // When the source is to be served even if none of its descriptors is ready (monotonic ns;
  // kNoDeadlineNs: none, so an idle source never wakes the process).
  virtual uint64_t DeadlineNs() = 0;
  // After a poll: the descriptors as Descriptors filled them, with what the poll found (every
  // revents 0 after a time-out). True when bytes entered the receive ring.
  virtual bool Serve(const pollfd* fds, int count) = 0;
};

// The key source that waits feed; nullptr: the waits leave the terminal alone.
void WatchTerminalDuringWaits(TerminalWatch* watch);
// Whether the waits feed this key source.
bool TerminalWatchedDuringWaits(const TerminalWatch* watch);
// The output that waits write what is left of; nullptr: none.
void WatchOutputDuringWaits(OutputWatch* watch);

// The sources the waits serve (at most kMaxLoopSources: the serial port io, the capture, a
// test's); adding one that is there already, or removing one that is not, does nothing.
constexpr int kMaxLoopSources = 4;
bool AddLoopSource(LoopSource* source);
void RemoveLoopSource(const LoopSource* source);

// How a wait ended, and what may end it before its deadline.
enum class WaitEnd : uint8_t { Deadline, Bytes, Key };
constexpr unsigned kEndOnBytes = 1;  // bytes entered the receive ring
constexpr unsigned kEndOnKey = 2;    // a key is decided, or an undecided Esc became one by itself

// Waits until the monotonic clock reads `deadlineNs` (kNoDeadlineNs: no time-out), or less for
// what `endOn` names.
WaitEnd WaitFor(uint64_t deadlineNs, unsigned endOn);
// The same, ending only at the deadline.
inline void WaitUntilNs(uint64_t deadlineNs) { WaitFor(deadlineNs, 0); }

}  // namespace host
