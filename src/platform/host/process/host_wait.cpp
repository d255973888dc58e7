#include "platform/host/process/host_wait.h"

#include <pthread.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/screen_presenter.h"
#include "platform/host/process/host_signals.h"
#include "platform/host/process/monotonic_time.h"

namespace host {

namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;

timespec Timespec(uint64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  t.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return t;
}

TerminalWatch* terminalWatch = nullptr;
OutputWatch* outputWatch = nullptr;
LoopSource* sources[kMaxLoopSources] = {};

// A poll's own time-out ends late by the kernel's estimate of its accuracy: a thousandth of the
// time (a fifth of a percent for a process of lower priority), 1 ms late for a wait of 1 s. A
// wait longer than this ends at a timer of its own instead, which ends on time to the timer
// slack (1 ns, UseExactTimers).
constexpr uint64_t kExactTimeoutNs = 4'000'000;

// The timer of the long waits: armed for a wait's absolute deadline, in the poll with no
// time-out. A forked child makes its own, as the parent's would be shared with it.
struct DeadlineTimer {
  int fd = -1;
  uint64_t armedNs = 0;  // the deadline it was armed for last

  // The descriptor to poll for a wait until `deadlineNs`, or -1 (then the poll's time-out). A
  // timer armed already for a time after `nowNs` and no later than the deadline is left as it is:
  // the wait it ends early goes on with the timer armed again, and the waits for one byte after
  // another (each later than the last) set it once.
  int ArmFor(uint64_t deadlineNs, uint64_t nowNs) {
    if (fd < 0) {
      fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
      if (fd < 0) return -1;
      pthread_atfork(nullptr, nullptr, [] { timer.Forget(); });
    }
    if (armedNs <= nowNs || armedNs > deadlineNs) {
      itimerspec at{};
      at.it_value = Timespec(deadlineNs);
      if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &at, nullptr) != 0) return -1;
      armedNs = deadlineNs;
    }
    return fd;
  }
  void Forget() {
    if (fd >= 0) close(fd);
    fd = -1;
    armedNs = 0;
  }
  static DeadlineTimer timer;
};
DeadlineTimer DeadlineTimer::timer;

// What a signal asked for: an end is acted on (it does not return), a new size presented.
void OnSignalPipe() {
  DrainSignalPipe();
  ActOnSignals();
  platform::PresentScreen();
}

void SleepOut(uint64_t deadlineNs) {
  if (deadlineNs == kNoDeadlineNs) {
    for (;;) {  // a signal only notes its request: it is acted on here, as in every wait
      pause();
      ActOnSignals();
    }
  }
  const timespec deadline = Timespec(deadlineNs);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
    ActOnSignals();
}

// The descriptors of one poll: the signal pipe, the terminal's input and output, those of every
// source, and the timer of a long wait.
struct PollSet {
  static constexpr int kRoom = 4 + kMaxLoopSources * LoopSource::kMaxDescriptors;
  pollfd fds[kRoom];
  nfds_t count = 0;
  int signalAt = -1;
  int terminalAt = -1;
  int outputAt = -1;
  int sourceAt[kMaxLoopSources] = {};
  int sourceCount[kMaxLoopSources] = {};
  uint64_t sourcesDueNs = kNoDeadlineNs;

  void Gather() {
    if (SignalPipeFd() >= 0) {
      signalAt = static_cast<int>(count);
      fds[count++] = {SignalPipeFd(), POLLIN, 0};
    }
    if (terminalWatch) {
      terminalAt = static_cast<int>(count);
      fds[count++] = {terminalWatch->TerminalFd(), POLLIN, 0};
    }
    if (outputWatch && outputWatch->OutputPending()) {
      outputAt = static_cast<int>(count);
      fds[count++] = {outputWatch->OutputFd(), POLLOUT, 0};
    }
    for (int i = 0; i < kMaxLoopSources; ++i) {
      if (sources[i] == nullptr) continue;
      pollfd own[LoopSource::kMaxDescriptors];
      const int n = sources[i]->Descriptors(own);
      sourceAt[i] = static_cast<int>(count);
      sourceCount[i] = n;
      for (int k = 0; k < n; ++k) fds[count++] = own[k];
      sourcesDueNs = std::min(sourcesDueNs, sources[i]->DeadlineNs());
    }
  }

  // Every source sees what the poll found on its descriptors; true when bytes came in.
  bool Serve() {
    bool bytes = false;
    for (int i = 0; i < kMaxLoopSources; ++i) {
      if (sources[i] != nullptr) bytes |= sources[i]->Serve(fds + sourceAt[i], sourceCount[i]);
    }
    return bytes;
  }
};

WaitEnd Wait(uint64_t deadlineNs, unsigned endOn) {
  for (;;) {
    ActOnSignals();
    uint64_t until = deadlineNs;
    if ((endOn & kEndOnKey) && terminalWatch) {
      if (terminalWatch->KeyDecided()) return WaitEnd::Key;
      until = std::min(until, terminalWatch->KeyDecidedAtNs());
    }
    PollSet set;
    set.Gather();
    const uint64_t wake = std::min(until, set.sourcesDueNs);
    // Without a deadline (the wait of an idle turn) the clock has nothing to say.
    const uint64_t now = wake == kNoDeadlineNs ? 0 : MonotonicNs();
    if (until != kNoDeadlineNs && now >= until && set.sourcesDueNs > now)
      return until != deadlineNs ? WaitEnd::Key : WaitEnd::Deadline;
    const uint64_t span = wake == kNoDeadlineNs || wake <= now ? 0 : wake - now;
    const timespec left = Timespec(span);
    const timespec* timeout = wake == kNoDeadlineNs ? nullptr : &left;
    if (span > kExactTimeoutNs) {
      const int timerFd = DeadlineTimer::timer.ArmFor(wake, now);
      if (timerFd >= 0) {
        set.fds[set.count++] = {timerFd, POLLIN, 0};
        timeout = nullptr;
      }
    }
    const int ready = ppoll(set.fds, set.count, timeout, nullptr);
    if (ready < 0 && errno != EINTR) {  // nothing to wait on: sleep out the time
      SleepOut(until);
      return until != deadlineNs ? WaitEnd::Key : WaitEnd::Deadline;
    }
    if (ready >= 0 && set.terminalAt >= 0) terminalWatch->TerminalPolled();
    if (ready > 0 && set.signalAt >= 0 && set.fds[set.signalAt].revents != 0) OnSignalPipe();
    if (ready > 0 && set.terminalAt >= 0 && set.fds[set.terminalAt].revents != 0)
      terminalWatch->TerminalReadable();
    if (ready > 0 && set.outputAt >= 0 && set.fds[set.outputAt].revents != 0)
      outputWatch->OutputWritable();
    if (set.Serve() && (endOn & kEndOnBytes)) return WaitEnd::Bytes;
  }
}

}  // namespace

void WatchTerminalDuringWaits(TerminalWatch* watch) { terminalWatch = watch; }

bool TerminalWatchedDuringWaits(const TerminalWatch* watch) {
  return watch != nullptr && terminalWatch == watch;
}

void WatchOutputDuringWaits(OutputWatch* watch) { outputWatch = watch; }

bool AddLoopSource(LoopSource* source) {
  LoopSource** free = nullptr;
  for (LoopSource*& slot : sources) {
    if (slot == source) return true;
    if (slot == nullptr && free == nullptr) free = &slot;
  }
  if (free == nullptr) return false;
  *free = source;
  return true;
}

void RemoveLoopSource(const LoopSource* source) {
  for (LoopSource*& slot : sources)
    if (slot == source) slot = nullptr;
}

WaitEnd WaitFor(uint64_t deadlineNs, unsigned endOn) { return Wait(deadlineNs, endOn); }

}  // namespace host
