// Program end for tests: the exit code and report are recorded and the run unwinds to the
// test with ProgramEnded.
#pragma once

#include <string>

#include "platform/core/program_end.h"

namespace platform {

struct ProgramEnded {
  int exitCode;
  std::string report;
};

class CapturingTerminator : public ProgramTerminator {
 public:
  [[noreturn]] void Terminate(int exitCode, const char* report) override {
    throw ProgramEnded{exitCode, report ? report : ""};
  }
};

}  // namespace platform
