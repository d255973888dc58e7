#include "platform/host/host_session.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/host_clock.h"
#include "platform/host/host_keyboard.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_wait.h"
#include "platform/host/status_line.h"
#include "platform/host/terminal_renderer.h"
#include "platform/host/terminfo_keys.h"
#include "platform/host/tty_port_io.h"

namespace host {

namespace {

TerminalRenderer renderer;
HostClock hostClock;

// Presenting through the seam: first what the signals asked for (an end, the terminal back
// after a stop, a new size).
class HostPresenter : public platform::ScreenPresenter {
 public:
  void Present() override {
    ActOnSignals();
    if (TakeContinueRequest()) renderer.Resume();
    if (TakeResizeRequest()) renderer.RequestResize();
    renderer.Present();
  }
};
HostPresenter presenter;

// Every end of the program: the serial port and the terminal are given back, then the report
// (if any) and a line for each port that failed to open are written and the process ends with
// the code.
class HostTerminator : public platform::ProgramTerminator {
 public:
  [[noreturn]] void Terminate(int exitCode, const char* report) override {
    CloseTtyPortIo();
    renderer.Close();
    if (report != nullptr) std::fprintf(stderr, "%s\n", report);
    ReportPortFailures(stderr);
    std::fflush(stderr);
    std::exit(exitCode);
  }
};
HostTerminator terminator;

[[noreturn]] void EndOnSignal(int signal) { platform::Halt(128 + signal); }

// A stop: the terminal is given back as at the end, the process stops, and once it is continued
// the terminal is taken again and the next present redraws it whole.
void StopOnSignal() {
  renderer.Suspend();
  StopProcess();
  renderer.Resume();
}

// A name from the environment as it may be shown on the terminal: no control bytes, not long.
std::string Printable(std::string_view text) {
  constexpr size_t kShown = 64;
  std::string shown;
  for (char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte >= 0x20 && byte < 0x7F ? c : '?';
  }
  if (text.size() > kShown) shown += "...";
  return shown;
}

}  // namespace

HostSeams OpenHostSession() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "quillmar: needs a terminal as standard input and output\n");
    std::exit(1);
  }
  UseExactTimers();
  termios originalModes{};
  tcgetattr(STDOUT_FILENO, &originalModes);
  SetTerminationHandler(EndOnSignal);
  SetStopHandler(StopOnSignal);
  InstallSignalHandlers();
  const char* term = std::getenv("TERM");
  renderer.ShowStatusLine(&HostStatusLine());
  if (term == nullptr || !renderer.Open(stdout, stdin)) {
    std::fprintf(stderr, "quillmar: cannot use this terminal (TERM=%s)\n",
                 Printable(term ? term : "").c_str());
    std::exit(1);
  }
  SetEmergencyRelease(CloseTtyPortIoFromSignal);
  SetEmergencyRestore(STDOUT_FILENO, originalModes, renderer.ResetBytes());

  static HostKeyboard keyboard(STDIN_FILENO, FamilyOfTerm(term));
  AddTerminfoKeys(keyboard.Decoder(), renderer.Entry());
  WatchTerminalDuringWaits(&keyboard);

  return HostSeams{&hostClock, &keyboard, &presenter, &terminator, &HostTtyPortIo()};
}

}  // namespace host
