/*
 * Waits for a FIFO's reader by calling LookAtOutput again every 20 ms, with the ending signals
 * blocked and taken by sigtimedwait between looks. The caller's file is replaced just when the
 * newly opened descriptor has the identity the caller passed in; otherwise Refuse closes it and
 * sets the reason. Every way out of the loop restores the signal mask.
 */
#include "platform/host/output/fifo_reader_wait.h"

#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/host/process/monotonic_time.h"

namespace host {

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kLookNs = 20 * kNsPerMs;  // how often the FIFO is looked at for its reader

bool Refuse(OutputFile& file, std::string reason) {
  CloseOutput(file);
  file.reason = std::move(reason);
  return false;
}

}  // namespace

bool WaitForReader(OutputFile& file, const FileIdentity& fifo, int timeoutMs, int& signal) {
  signal = 0;
  sigset_t ending, old;
  sigemptyset(&ending);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now {};
    if (sigaction(number, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
      sigaddset(&ending, number);
  }
  sigprocmask(SIG_BLOCK, &ending, &old);
  // A negative timeout counts as 0; converted to unsigned as it is, it would become an enormous
  // one.
  const uint64_t end = MonotonicNs() + uint64_t(timeoutMs > 0 ? timeoutMs : 0) * kNsPerMs;
  bool opened = false;
  for (;;) {
    OutputFile looked = LookAtOutput(file.path, file.use);
    if (!looked.needsReader) {
      if (looked.fd >= 0 && SameFile(IdentifyFile(looked.path, looked.fd), fifo)) {
        file = std::move(looked);
        opened = true;
      } else {
        Refuse(file, looked.reason.empty() ? "it changed while its reader was waited for"
                                           : looked.reason);
        // The look may have opened a different file at the path, and that descriptor must not
        // leak.
        CloseOutput(looked);
      }
      break;
    }
    const uint64_t now = MonotonicNs();
    // Compared before the subtraction below, which is unsigned and would wrap once the end has
    // passed.
    if (now >= end) {
      char reason[80];
      std::snprintf(reason, sizeof reason, "no process opened it for reading within %g s",
                    timeoutMs / 1000.0);
      Refuse(file, reason);
      break;
    }
    const uint64_t lookNs = end - now < kLookNs ? end - now : kLookNs;
    const timespec look{0, static_cast<long>(lookNs)};
    const int taken = sigtimedwait(&ending, nullptr, &look);
    if (taken > 0) {
      signal = taken;
      Refuse(file, strsignal(taken));
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return opened;
}

}  // namespace host
