/*
 * Both public waits run one loop: act on signals, find the next moment that matters, poll the
 * registered descriptors until then, hand what is ready to its watcher, and go round again until
 * there is a reason to end. The watchers are shared by all waits, and one that is not set just
 * leaves its descriptors out. The deadline is absolute, so turns spent on signals or input do not
 * push it back.
 */
#include "platform/host/host_wait.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/screen_presenter.h"
#include "platform/host/host_signals.h"
#include "platform/host/monotonic_time.h"

namespace host {

namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;

// Not owned: a watcher must stay alive for as long as it is registered here.
TerminalWatch* terminalWatch = nullptr;
OutputWatch* outputWatch = nullptr;
DeviceWatch* deviceWatch = nullptr;

timespec Timespec(uint64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
  t.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  return t;
}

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
  // The call returns its error instead of setting errno, and with an absolute time a restart after
  // a signal needs no remainder.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
    ActOnSignals();
}

WaitEnd Wait(uint64_t deadlineNs, int wakeFd, bool endOnKey) {
  for (;;) {
    ActOnSignals();
    uint64_t until = deadlineNs;
    if (endOnKey && terminalWatch) {
      if (terminalWatch->KeyDecided()) return WaitEnd::Key;
      until = std::min(until, terminalWatch->KeyDecidedAtNs());
    }
    // Without a deadline (the wait of an idle turn) the clock has nothing to say.
    const uint64_t now = until == kNoDeadlineNs ? 0 : MonotonicNs();
    // A differing `until` means the Esc's moment came first: with the deadline at 500 ms and the
    // Esc due at 120, the wait ends at 120 as Key. On a tie it is Deadline.
    if (until != kNoDeadlineNs && now >= until)
      return until != deadlineNs ? WaitEnd::Key : WaitEnd::Deadline;
    // Four slots for the signal pipe, terminal, output and wake descriptor, then the devices;
    // another kind of descriptor needs another slot.
    pollfd fds[4 + DeviceWatch::kMaxDevices];
    nfds_t count = 0;
    const int signalAt = SignalPipeFd() >= 0 ? static_cast<int>(count++) : -1;
    if (signalAt >= 0) fds[signalAt] = {SignalPipeFd(), POLLIN, 0};
    const int terminalAt = terminalWatch ? static_cast<int>(count++) : -1;
    if (terminalAt >= 0) fds[terminalAt] = {terminalWatch->TerminalFd(), POLLIN, 0};
    const int outputAt =
        outputWatch && outputWatch->OutputPending() ? static_cast<int>(count++) : -1;
    if (outputAt >= 0) fds[outputAt] = {outputWatch->OutputFd(), POLLOUT, 0};
    const int wakeAt = wakeFd >= 0 ? static_cast<int>(count++) : -1;
    if (wakeAt >= 0) fds[wakeAt] = {wakeFd, POLLIN, 0};
    int devices[DeviceWatch::kMaxDevices];
    const int deviceCount = deviceWatch ? deviceWatch->WatchedDevices(devices) : 0;
    const int devicesAt = static_cast<int>(count);
    for (int i = 0; i < deviceCount; ++i) fds[count++] = {devices[i], POLLIN, 0};
    const timespec left = Timespec(until == kNoDeadlineNs ? 0 : until - now);
    const int ready = ppoll(fds, count, until == kNoDeadlineNs ? nullptr : &left, nullptr);
    if (ready < 0 && errno != EINTR) {  // nothing to wait on: sleep out the time
      SleepOut(until);
      return until != deadlineNs ? WaitEnd::Key : WaitEnd::Deadline;
    }
    // Told after a time-out too, but not after an interrupted poll, which says nothing about the
    // terminal.
    if (ready >= 0 && terminalAt >= 0) terminalWatch->TerminalPolled();
    if (ready <= 0) continue;
    if (signalAt >= 0 && fds[signalAt].revents != 0) OnSignalPipe();
    if (terminalAt >= 0 && fds[terminalAt].revents != 0) terminalWatch->TerminalReadable();
    if (outputAt >= 0 && fds[outputAt].revents != 0) outputWatch->OutputWritable();
    bool bytes = false;
    for (int i = 0; i < deviceCount; ++i) {
      // `|=` still makes the call once `bytes` is true, so a second ready device is read in the
      // same turn.
      if (fds[devicesAt + i].revents != 0)
        bytes |= deviceWatch->DeviceReadable(i, fds[devicesAt + i].revents);
    }
    if (wakeAt >= 0 && fds[wakeAt].revents != 0) return WaitEnd::WakeFd;
    // A plain pause reads the bytes and sleeps on; a key decided in this turn is found at the top
    // of the next.
    if (bytes && (wakeAt >= 0 || endOnKey)) return WaitEnd::Bytes;
  }
}

}  // namespace

void WatchTerminalDuringWaits(TerminalWatch* watch) { terminalWatch = watch; }

bool TerminalWatchedDuringWaits(const TerminalWatch* watch) {
  return watch != nullptr && terminalWatch == watch;
}

void WatchOutputDuringWaits(OutputWatch* watch) { outputWatch = watch; }

void WatchDevicesDuringWaits(DeviceWatch* watch) { deviceWatch = watch; }

void StopWatchingDevices(const DeviceWatch* watch) {
  if (deviceWatch == watch) deviceWatch = nullptr;
}

bool WaitUntilNs(uint64_t deadlineNs, int wakeFd) {
  // Keys are not asked for here, so true means the wake descriptor or device bytes.
  return Wait(deadlineNs, wakeFd, false) != WaitEnd::Deadline;
}

WaitEnd WaitFor(uint64_t deadlineNs, int wakeFd, bool orKey) {
  return Wait(deadlineNs, wakeFd, orKey);
}

}  // namespace host
