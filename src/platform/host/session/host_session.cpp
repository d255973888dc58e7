#include "platform/host/session/host_session.h"

#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/escaped_text.h"
#include "platform/host/process/host_clock.h"
#include "platform/host/process/host_signals.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/serial/uart_emulation.h"
#include "platform/host/terminal/host_keyboard.h"
#include "platform/host/terminal/status_line.h"
#include "platform/host/terminal/terminal_output.h"
#include "platform/host/terminal/terminal_renderer.h"
#include "platform/host/terminal/terminfo_entry.h"
#include "platform/host/terminal/terminfo_keys.h"

namespace host {

namespace {

// Of a terminal type that is refused (and of each place its description was looked for), as
// many bytes are shown.
constexpr size_t kShownTermBytes = 64;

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

// What an end has to say on standard error: the report and the lines of the ports that failed.
// On a terminal it waits for the terminal no longer than the renderer's last bytes do, so a
// terminal that is not read cannot keep the program from ending; a file or a pipe gets it whole.
void WriteEndLines(const std::string& lines) {
  if (lines.empty()) return;
  if (!isatty(STDERR_FILENO)) {
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
    return;
  }
  std::fflush(stderr);
  TerminalOutput out;
  out.Open(STDERR_FILENO);
  out.Write(lines);
  constexpr int kReportWaitMs = 500;
  out.Finish(kReportWaitMs);
}

// Every end of the program: the serial port and the terminal are given back, then the report
// (if any) and a line for each port that failed to open are written and the process ends with
// the code.
class HostTerminator : public platform::ProgramTerminator {
 public:
  [[noreturn]] void Terminate(int exitCode, const char* report) override {
    CloseHostPortIo();
    renderer.Close();
    std::string lines = report != nullptr ? std::string(report) + "\n" : std::string();
    lines += PortFailureLines();
    WriteEndLines(lines);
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

// The line that refuses a terminal: the type, why it cannot be used and how to get one that can.
std::string RefusalLine(const char* term, TerminalRefusal refusal) {
  std::string line = "quillmar: cannot use this terminal (TERM=" +
                     capture::ShownText(term ? term : "", kShownTermBytes) + ")";
  constexpr const char* kMoreTypes = "Debian's ncurses-term package describes most types";
  if (term == nullptr || term[0] == '\0') {
    line += ": TERM names no terminal type; set it to the type of this terminal";
    line += " (xterm-256color, screen-256color, tmux-256color, linux)";
  } else if (refusal == TerminalRefusal::kNoCursorAddressing) {
    line += ": its description cannot address the cursor, which a full-screen console needs;";
    line += " run it in a terminal that can, with TERM naming that terminal's type (";
    line += kMoreTypes;
    line += ")";
  } else {
    line += ": no description of that type in ";
    const std::vector<std::string> directories = TerminfoDirectories();
    for (size_t i = 0; i < directories.size(); ++i) {
      // A directory that two places name is looked in once, and named once.
      if (std::find(directories.begin(), directories.begin() + static_cast<std::ptrdiff_t>(i),
                    directories[i]) != directories.begin() + static_cast<std::ptrdiff_t>(i))
        continue;
      if (i > 0) line += ", ";
      line += capture::ShownText(directories[i], kShownTermBytes);
    }
    line += "; ";
    line += kMoreTypes;
    line += " (apt-get install ncurses-term), or set TERM to a type that is there";
  }
  return line;
}

// How the terminal may be drawn: in UTF-8 only where the locale's character set is UTF-8, and
// without colours when NO_COLOR has a value (no-color.org).
TerminalStyle StyleOfEnvironment() {
  TerminalStyle style;
  // Only the character type is taken from the environment, and only to be looked at: the
  // program itself goes on in the C locale.
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    style.utf8 = codeset != nullptr && std::string_view(codeset) == "UTF-8";
    std::setlocale(LC_CTYPE, "C");
  } else {
    style.utf8 = false;  // a locale that is not there: the C locale's ASCII
  }
  const char* noColour = std::getenv("NO_COLOR");
  style.colours = noColour == nullptr || noColour[0] == '\0';
  return style;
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
  renderer.UseStyle(StyleOfEnvironment());
  if (term == nullptr || !renderer.Open(stdout, stdin)) {
    std::fprintf(stderr, "%s\n", RefusalLine(term, renderer.Refusal()).c_str());
    std::exit(1);
  }
  SetEmergencyRelease(CloseHostPortIoFromSignal);
  SetEmergencyRestore(STDOUT_FILENO, originalModes, renderer.ResetBytes());
  WatchOutputDuringWaits(&renderer);

  static HostKeyboard keyboard(STDIN_FILENO, FamilyOfTerm(term));
  AddTerminfoKeys(keyboard.Decoder(), renderer.Entry());
  WatchTerminalDuringWaits(&keyboard);

  return HostSeams{&hostClock, &keyboard, &presenter, &terminator, &HostPortIo()};
}

}  // namespace host
