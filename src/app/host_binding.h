// The program's composition root on the Linux host: binds the host's implementations of the
// seams and starts the console.
#pragma once

namespace app {

[[noreturn]] void RunHostConsole();

}  // namespace app
