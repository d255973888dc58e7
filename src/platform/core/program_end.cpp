/*
 * Ends the program by two routes. Halt and RuntimeError run the exit procedures and then terminate
 * through the bound terminator, or through std::exit when there is none.
 */
#include "platform/core/program_end.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
ExitProcedure exitProc = nullptr;
ProgramTerminator* boundTerminator = nullptr;

void RunExitProcedures() {
  // Each procedure may install its predecessor; stop when the chain is empty.
  while (exitProc) {
    ExitProcedure procedure = exitProc;
    // Emptied before the call, so a procedure that installs nothing ends the loop, and one that
    // itself calls Halt is not run again.
    exitProc = nullptr;
    procedure();
  }
}

[[noreturn]] void Terminate(int exitCode, const char* report) {
  // Does not return, so the lines below run only when no terminator is bound.
  if (boundTerminator) boundTerminator->Terminate(exitCode, report);
  if (report) std::fprintf(stderr, "%s\n", report);
  std::exit(exitCode);
}
}  // namespace

ExitProcedure GetExitProc() { return exitProc; }
void SetExitProc(ExitProcedure procedure) { exitProc = procedure; }
void BindProgramTerminator(ProgramTerminator* terminator) { boundTerminator = terminator; }

void Halt(int exitCode) {
  RunExitProcedures();
  Terminate(exitCode, nullptr);
}

void RuntimeError(int code, const char* place) {
  RunExitProcedures();
  static char report[160];
  std::snprintf(report, sizeof report, "Runtime error %d at %s.", code, place);
  Terminate(code, report);
}

// Aborts at once: neither the exit procedures nor the bound terminator run.
void FatalPlatformError(const char* what) {
  std::fprintf(stderr, "quillmar: internal error: %s\n", what);
  std::abort();
}

}  // namespace platform
