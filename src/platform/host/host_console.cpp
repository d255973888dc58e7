/*
 * Ends the process with code 1 after one line on standard error.
 */
#include "platform/host/host_console.h"

#include <cstdio>
#include <cstdlib>

namespace host {

void RunHostConsole() {
  std::fprintf(stderr, "quillmar: the terminal front end is not built yet\n");
  std::exit(1);
}

}  // namespace host
