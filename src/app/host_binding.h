// The program's composition root on the Linux host: binds the host's implementations of the
// seams and starts the console.
#pragma once

#include "app/options.h"

namespace app {

// The devices the options name win over the environment's (before the outputs are checked
// against them).
void NameComDevices(const ProgramOptions& options);

// The paths and the capture file the status line shows, and the echo removal of the adapters.
void ConfigureHostPorts(const ProgramOptions& options);

// The status line shows the port and the line settings in force, and the capture file of
// --capture.
[[noreturn]] void RunHostConsole(const ProgramOptions& options);

}  // namespace app
