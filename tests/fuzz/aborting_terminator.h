// Program end for the fuzz targets that run the console's logic: a fatal error or a halt would
// end the program, which for the fuzz inputs it never may, so it aborts and libFuzzer keeps the
// input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/core/program_end.h"

class AbortingTerminator : public platform::ProgramTerminator {
 public:
  [[noreturn]] void Terminate(int exitCode, const char* report) override {
    std::fprintf(stderr, "program ended with %d: %s\n", exitCode, report ? report : "");
    std::abort();
  }
};
