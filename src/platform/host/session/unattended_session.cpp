#include "platform/host/session/unattended_session.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/program_end.h"
#include "platform/host/process/host_clock.h"
#include "platform/host/process/host_signals.h"
#include "platform/host/serial/uart_emulation.h"

namespace host {

namespace {

// Nothing is ever typed: no key waits, and a read (which no run makes) gets Esc at once rather
// than waiting for a key that cannot come.
class NoKeys : public platform::KeySourceDevice {
 public:
  uint8_t ReadChar() override { return 27; }
  bool KeyWaiting() override { return false; }
};

class NoPresenter : public platform::ScreenPresenter {
 public:
  void Present() override {}
};

class UnattendedTerminator : public platform::ProgramTerminator {
 public:
  [[noreturn]] void Terminate(int exitCode, const char* report) override {
    CloseHostPortIo();
    if (report != nullptr) std::fprintf(stderr, "%s\n", report);
    std::fputs(PortFailureLines().c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(exitCode);
  }
};

[[noreturn]] void EndOnSignal(int signal) { platform::Halt(128 + signal); }

HostClock hostClock;
NoKeys noKeys;
NoPresenter noPresenter;
UnattendedTerminator terminator;

}  // namespace

HostSeams OpenUnattendedSession() {
  UseExactTimers();
  SetTerminationHandler(EndOnSignal);
  InstallSignalHandlers();
  SetEmergencyRelease(CloseHostPortIoFromSignal);
  return HostSeams{&hostClock, &noKeys, &noPresenter, &terminator, &HostPortIo()};
}

}  // namespace host
