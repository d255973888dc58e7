#include "platform/host/process/host_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr int kEndSignals[] = {SIGTERM,   SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// The crash handlers run here, so that a stack overflow still gives the terminal back.
alignas(16) char alternateStack[64 * 1024];

int pipeFds[2] = {-1, -1};
std::atomic<bool> resizeRequested{false};
std::atomic<bool> continueRequested{false};
std::atomic<bool> stopRequested{false};
std::atomic<void (*)()> emergencyRelease{nullptr};
std::atomic<int> terminationSignal{0};
std::atomic<bool> acting{false};
TerminationHandler terminationHandler = nullptr;
StopHandler stopHandler = nullptr;

// The handler-side restore, prepared in advance so the handler only calls tcsetattr and write.
struct EmergencyRestore {
  std::atomic<bool> ready{false};
  int fd = -1;
  termios modes{};
  char bytes[512];
  size_t length = 0;
};
EmergencyRestore emergency;

void RestoreFromHandler() {
  if (void (*release)() = emergencyRelease.load()) release();
  if (!emergency.ready.load()) return;
  tcsetattr(emergency.fd, TCSANOW, &emergency.modes);
  // Written only as far as the terminal takes it at once: a terminal that is not read must not
  // keep the process from ending. Its description's flags are put back afterwards.
  const int flags = fcntl(emergency.fd, F_GETFL);
  const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  if (blocking) fcntl(emergency.fd, F_SETFL, flags | O_NONBLOCK);
  size_t done = 0;
  while (done < emergency.length) {
    ssize_t n = write(emergency.fd, emergency.bytes + done, emergency.length - done);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (blocking) fcntl(emergency.fd, F_SETFL, flags);
}

void WakeUp() {
  char byte = 's';
  [[maybe_unused]] ssize_t n = write(pipeFds[1], &byte, 1);
}

void OnSignal(int signal) {
  int savedErrno = errno;
  if (signal == SIGWINCH) {
    resizeRequested.store(true);
  } else if (signal == SIGCONT) {
    continueRequested.store(true);
  } else if (signal == SIGTSTP) {
    stopRequested.store(true);
  } else {
    int earlier = terminationSignal.exchange(signal);
    if (earlier != 0) {  // asked again before the first request was acted on
      RestoreFromHandler();
      _exit(128 + signal);
    }
  }
  WakeUp();
  errno = savedErrno;
}

// A crash: the terminal back first, then the signal again with its default action (at once:
// the handler is reset and the signal not held), which ends the process and leaves the core.
void OnCrash(int signal) {
  RestoreFromHandler();
  raise(signal);
}

void Install(int signal, void (*handler)(int) = OnSignal, int flags = 0) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // no SA_RESTART: a blocking call returns EINTR and looks at the flags
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  if (pipeFds[0] < 0 && pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) pipeFds[0] = pipeFds[1] = -1;
  Install(SIGWINCH);
  Install(SIGCONT);
  // A stop from the terminal is taken only where it would stop the process: a shell that
  // started the program with it ignored keeps it ignored.
  struct sigaction stop {};
  if (sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler == SIG_DFL) Install(SIGTSTP);
  for (int signal : kEndSignals) Install(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Install(signal);
  Install(SIGPIPE, SIG_IGN);
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  const bool haveStack = sigaltstack(&stack, nullptr) == 0;
  for (int signal : kCrashSignals)
    Install(signal, OnCrash, SA_RESETHAND | SA_NODEFER | (haveStack ? SA_ONSTACK : 0));
}

int SignalPipeFd() { return pipeFds[0]; }

void DrainSignalPipe() {
  char buffer[64];
  while (pipeFds[0] >= 0 && read(pipeFds[0], buffer, sizeof buffer) > 0) {
  }
}

namespace {

// A request is looked at first and taken only when it is there: the looks run on every turn of
// the busiest loops, and a plain load costs far less than an exchange. A request raised after
// the look is taken by the next one.
bool Take(std::atomic<bool>& request) {
  return request.load(std::memory_order_relaxed) && request.exchange(false);
}

}  // namespace

bool TakeResizeRequest() { return Take(resizeRequested); }

bool TakeContinueRequest() { return Take(continueRequested); }

int PendingTerminationSignal() { return terminationSignal.load(); }

void SetTerminationHandler(TerminationHandler handler) { terminationHandler = handler; }

void SetStopHandler(StopHandler handler) { stopHandler = handler; }

void ActOnSignals() {
  int signal = terminationSignal.load();
  if (signal != 0 && terminationHandler != nullptr && !acting.exchange(true))
    terminationHandler(signal);
  if (Take(stopRequested)) {
    if (stopHandler != nullptr)
      stopHandler();
    else
      StopProcess();
  }
}

void StopProcess() {
  Install(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t previous;
  pthread_sigmask(SIG_UNBLOCK, &stop, &previous);
  raise(SIGTSTP);  // stopped here, unless the process group has no shell to continue it
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  Install(SIGTSTP);
}

void SetEmergencyRestore(int fd, const termios& modes, std::string_view resetBytes) {
  emergency.ready.store(false);
  emergency.fd = fd;
  emergency.modes = modes;
  emergency.length = resetBytes.size() < sizeof emergency.bytes ? resetBytes.size() : 0;
  std::memcpy(emergency.bytes, resetBytes.data(), emergency.length);
  emergency.ready.store(true);
}

void SetEmergencyRelease(void (*release)()) { emergencyRelease.store(release); }

}  // namespace host
