#include "platform/host/terminal/host_keyboard.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/program_end.h"
#include "platform/core/screen_presenter.h"
#include "platform/host/process/host_signals.h"

namespace host {

namespace {
constexpr uint64_t kNsPerMs = 1'000'000;
}  // namespace

HostKeyboard::HostKeyboard(int fd, TerminalFamily family, Clock clock)
    : fd_(fd),
      decoder_(family),
      clock_(clock ? clock : MonotonicNs),
      lookClock_(clock),
      lastNoteMs_(NowMs()) {}

uint64_t HostKeyboard::NowMs() const { return clock_() / kNsPerMs; }

uint64_t HostKeyboard::LookNowNs() const {
  return lookClock_ != nullptr ? lookClock_() : CoarseMonotonicNs();
}

uint8_t HostKeyboard::ReadChar() {
  platform::PresentScreen();
  for (;;) {
    ActOnSignals();
    if (decoder_.HasOutput()) return decoder_.TakeByte();
    NoteTimePassed();
    if (decoder_.HasOutput()) continue;
    if (TerminalWatchedDuringWaits(this)) {  // the waits read the terminal and the devices
      WaitFor(kNoDeadlineNs, kEndOnKey);
      continue;
    }
    int timeout = -1;
    if (decoder_.Pending()) timeout = static_cast<int>(decoder_.MsUntilDecided()) + 1;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {SignalPipeFd(), POLLIN, 0}};
    int n = poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      EndOnHangUp();
    }
    if (n > 1 || (n == 1 && fds[1].revents != 0)) {
      DrainSignalPipe();
      ActOnSignals();
      platform::PresentScreen();  // a new window size
    }
    if (fds[0].revents != 0 && !ReadAvailable()) EndOnHangUp();
  }
}

bool HostKeyboard::KeyWaiting() {
  ActOnSignals();
  if (decoder_.HasOutput()) return true;
  if (decoder_.Pending()) {  // an Esc read earlier may have waited its delay by now
    NoteTimePassed();
    if (decoder_.HasOutput()) return true;
  }
  // An Esc not yet told from the start of a sequence is a key waiting all the same: the read
  // that follows waits out the rest of its delay to decide which key it is. (Else an Esc typed
  // in the last moments of a pause would be seen only by the look after the next one.)
  if (decoder_.EscapePending()) return true;
  uint64_t now = LookNowNs();
  if (now < nextLookNs_) return false;
  nextLookNs_ = now + kLookIntervalNs;
  NoteTimePassed();
  if (decoder_.HasOutput()) return true;
  pollfd fd = {fd_, POLLIN, 0};
  if (poll(&fd, 1, 0) == 1 && !ReadAvailable()) EndOnHangUp();
  return decoder_.HasOutput() || decoder_.EscapePending();
}

bool HostKeyboard::ReadAvailable() {
  char buffer[256];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      NoteTimePassed();  // what waited before these bytes came is decided first
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

void HostKeyboard::TerminalReadable() {
  if (!ReadAvailable()) EndOnHangUp();
}

void HostKeyboard::TerminalPolled() { nextLookNs_ = LookNowNs() + kLookIntervalNs; }

bool HostKeyboard::KeyDecided() {
  if (decoder_.HasOutput()) return true;
  if (!decoder_.Pending()) return false;
  NoteTimePassed();
  return decoder_.HasOutput();
}

uint64_t HostKeyboard::KeyDecidedAtNs() {
  if (!decoder_.Pending()) return kNoDeadlineNs;
  return clock_() + (uint64_t{decoder_.MsUntilDecided()} + 1) * kNsPerMs;
}

void HostKeyboard::NoteTimePassed() {
  uint64_t now = NowMs();
  uint64_t passed = now > lastNoteMs_ ? now - lastNoteMs_ : 0;
  decoder_.TimePassed(passed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(passed));
  lastNoteMs_ = now;
}

void HostKeyboard::EndOnHangUp() {
  // The terminal is gone: the program ends as it does when the terminal hangs up.
  platform::Halt(128 + SIGHUP);
}

}  // namespace host
