// Program end: the chain of exit procedures that runs at every end of the program, the normal
// halt with an exit code, and the fatal run-time error with its one-line report.
#pragma once

namespace platform {

using ExitProcedure = void (*)();

// The installed exit procedure. A procedure that wants the chain to go on remembers the one
// it replaced and puts it back when it runs.
ExitProcedure GetExitProc();
void SetExitProc(ExitProcedure procedure);

// How the process really ends: the host restores the terminal, prints the report (if any)
// and exits; tests record the code and unwind to the test.
class ProgramTerminator {
 public:
  virtual ~ProgramTerminator() = default;
  [[noreturn]] virtual void Terminate(int exitCode, const char* report) = 0;
};

void BindProgramTerminator(ProgramTerminator* terminator);

// Ends the program: runs the exit procedures, then terminates with exitCode.
[[noreturn]] void Halt(int exitCode);
// Fatal run-time error: runs the exit procedures, then reports
// "Runtime error <code> at <place>." and terminates with the code as exit code.
[[noreturn]] void RuntimeError(int code, const char* place);
// A platform seam used before it was bound: a fault of the program itself.
[[noreturn]] void FatalPlatformError(const char* what);

}  // namespace platform
