#include "event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace qmsim {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void OnSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
  errno = saved;
}

bool InstallSignals(std::string& error) {
  if (pipe(signalPipe) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  for (int fd : signalPipe) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaction(s, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

// Starts the command with QUILLMAR_COM1 naming the reader's device. QUILLMAR_COM2 is pointed at
// a device that cannot exist unless the caller chose one, so the command never reaches for a
// real serial port.
pid_t StartCommand(const ServeSettings& settings, const std::string& absentDevice,
                   const EventLog& log, const Stopwatch& clock) {
  setenv("QUILLMAR_COM1", settings.device.c_str(), 1);
  setenv("QUILLMAR_COM2", absentDevice.c_str(), 0);
  std::vector<char*> argv;
  for (const std::string& a : settings.run) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    execvp(argv[0], argv.data());
    const char* reason = std::strerror(errno);
    const std::string message =
        "quillmar-sim: cannot run " + settings.run[0] + ": " + reason + "\n";
    [[maybe_unused]] const ssize_t n = write(2, message.data(), message.size());
    _exit(127);
  }
  if (pid < 0) {
    log.At(clock.Now(), std::string("cannot start the command: ") + std::strerror(errno));
    return -1;
  }
  log.At(clock.Now(), "started " + settings.run[0] + " (pid " + std::to_string(pid) +
                          ") with QUILLMAR_COM1=" + settings.device);
  return pid;
}

// "12.7 ms": a duration to a tenth of a millisecond.
std::string Milliseconds(Micros t) {
  return std::to_string(t / kMicrosPerMs) + "." + std::to_string(t % kMicrosPerMs / 100) + " ms";
}

// Writes the transmissions of the simulator when they are due, paced when asked. With a latency
// timer the bytes put on the line wait in the adapter, and each tick writes what it released.
class Transmitter {
 public:
  Transmitter(Simulator& sim, PtyLine& line, const ServeSettings& settings, const EventLog& log)
      : sim_(sim), line_(line), pace_(settings.pace), log_(log) {
    if (settings.latency > 0) adapter_.emplace(settings.latency);
  }

  void SendDue(Micros now) {
    if (adapter_) Deliver(now);
    PutDue(now);
  }

  // The time at which SendDue has something to do; kNever while waiting for the line to take
  // bytes (then Blocked() is true) or with nothing to send.
  Micros Deadline() const {
    Micros due = kNever;
    const bool wireWaits = adapter_ ? adapterFull_ : blocked_;
    if (!wireWaits) {
      if (current_) {
        due = 0;
      } else if (!sim_.Outbox().empty()) {
        due = sim_.Outbox().front().due;
      }
      if (due != kNever && pace_) due = std::max(due, nextByteAt_);
    }
    if (adapter_) due = std::min(due, adapter_->NextTick());
    return due;
  }
  bool Blocked() const { return blocked_; }

 private:
  // Puts the bytes that are due on the line: straight to the console, or into the adapter.
  void PutDue(Micros now) {
    while (true) {
      if (!current_) {
        if (sim_.Outbox().empty() || sim_.Outbox().front().due > now) return;
        current_ = sim_.TakeNext();
        offset_ = 0;
      }
      if (pace_ && now < nextByteAt_) return;
      const std::string_view rest =
          std::string_view(current_->bytes).substr(offset_, pace_ ? 1 : std::string_view::npos);
      std::size_t count = 0;
      if (adapter_) {
        count = adapter_->Hold(rest, now);
        adapterFull_ = count == 0;
      } else if (!Write(rest, count)) {
        log_.At(now, std::string("write to the line failed: ") + std::strerror(errno) +
                         ", transmission dropped");
        current_.reset();
        return;
      }
      if (count == 0) return;
      offset_ += count;
      if (pace_) nextByteAt_ = now + line_.CharacterTime();
      if (offset_ == current_->bytes.size()) {
        sim_.Sent(*current_, now);
        current_.reset();
      }
    }
  }

  // At a tick, the bytes waiting in the adapter are released; written as far as the line takes
  // them.
  void Deliver(Micros now) {
    const LatencyTimer::Chunk chunk = adapter_->Release(now);
    if (!chunk.bytes.empty()) {
      log_.At(now, "latency tick at " + Timestamp(chunk.tick) + ": " +
                       std::to_string(chunk.bytes.size()) + " bytes to the console, held " +
                       Milliseconds(chunk.held) + ": " + QuotedHead(chunk.bytes, kLoggedBytes));
    }
    while (!adapter_->Ready().empty()) {
      std::size_t count = 0;
      if (!Write(adapter_->Ready(), count)) {
        log_.At(now, std::string("write to the line failed: ") + std::strerror(errno) + ", " +
                         std::to_string(adapter_->Ready().size()) + " bytes dropped");
        adapter_->Written(adapter_->Ready().size());
        return;
      }
      if (count == 0) return;
      adapter_->Written(count);
    }
  }

  // Writes to the console; count is what the line took, 0 while it takes nothing (Blocked() is
  // then true). False when the write failed (errno tells why).
  bool Write(std::string_view bytes, std::size_t& count) {
    count = 0;
    while (true) {
      const ssize_t n = write(line_.Master(), bytes.data(), bytes.size());
      if (n >= 0) {
        count = static_cast<std::size_t>(n);
        blocked_ = count == 0;
        return true;
      }
      if (errno == EINTR) continue;
      blocked_ = errno == EAGAIN || errno == EWOULDBLOCK;
      return blocked_;
    }
  }

  Simulator& sim_;
  PtyLine& line_;
  bool pace_;
  const EventLog& log_;
  std::optional<LatencyTimer> adapter_;
  bool adapterFull_ = false;
  std::optional<Transmission> current_;
  std::size_t offset_ = 0;
  Micros nextByteAt_ = 0;
  bool blocked_ = false;
};

// Sleeps in poll() until the deadline or an event; the last part of a millisecond is slept with
// nanosleep, since poll() counts in whole milliseconds.
void WaitForEvents(pollfd* fds, nfds_t count, Micros deadline, const Stopwatch& clock) {
  int timeoutMs = -1;
  if (deadline != kNever) {
    const Micros wait = deadline - clock.Now();
    if (wait <= 0) {
      timeoutMs = 0;
    } else if (wait < kMicrosPerMs) {
      const timespec pause{0, static_cast<long>(wait * 1000)};
      nanosleep(&pause, nullptr);
      timeoutMs = 0;
    } else {
      timeoutMs = static_cast<int>(std::min<Micros>(wait / kMicrosPerMs, INT_MAX));
    }
  }
  if (poll(fds, count, timeoutMs) < 0 && errno != EINTR) {
    // Nothing sensible is left to wait on; do not spin.
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

const char* SignalName(int s) {
  switch (s) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal";
  }
}

}  // namespace

int Serve(Simulator& sim, PtyLine& line, const ServeSettings& settings, const EventLog& log,
          const Stopwatch& clock) {
  std::string error;
  if (!InstallSignals(error)) {
    log.At(clock.Now(), error);
    return 1;
  }
  pid_t child = -1;
  if (!settings.run.empty()) {
    child = StartCommand(settings, line.DevicePath() + ".absent", log, clock);
    if (child < 0) return 1;
  }
  Transmitter transmitter(sim, line, settings, log);
  Micros readPausedUntil = 0;  // after a read error, so that a broken line is not spun on
  while (true) {
    Micros now = clock.Now();
    sim.Advance(now);
    transmitter.SendDue(now);

    const bool reading = now >= readPausedUntil;
    pollfd fds[2] = {};
    fds[0].fd = line.Master();
    fds[0].events =
        static_cast<short>((reading ? POLLIN : 0) | (transmitter.Blocked() ? POLLOUT : 0));
    fds[1].fd = signalPipe[0];
    fds[1].events = POLLIN;
    Micros deadline = std::min(sim.NextDeadline(), transmitter.Deadline());
    if (!reading) deadline = std::min(deadline, readPausedUntil);
    WaitForEvents(fds, 2, deadline, clock);

    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && reading) {
      char buffer[4096];
      const ssize_t n = read(line.Master(), buffer, sizeof buffer);
      now = clock.Now();
      if (n > 0) {
        sim.Receive(std::string_view(buffer, static_cast<std::size_t>(n)), now);
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        readPausedUntil = now + 100 * kMicrosPerMs;
      }
    }
    if ((fds[1].revents & POLLIN) == 0) continue;
    unsigned char signals[64];
    const ssize_t count = read(signalPipe[0], signals, sizeof signals);
    for (ssize_t i = 0; i < count; ++i) {
      const int s = signals[i];
      if (s == SIGCHLD) {
        if (child < 0) continue;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) != child) continue;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        log.At(clock.Now(), settings.run[0] + " ended, exit code " + std::to_string(code));
        return code;
      }
      if (child < 0) {
        log.At(clock.Now(), std::string(SignalName(s)) + ": stopping");
        return 0;
      }
      log.At(clock.Now(), std::string(SignalName(s)) + ": passed on to " + settings.run[0]);
      kill(child, s);
    }
  }
}

}  // namespace qmsim
