// The console on the Linux host: binds the terminal renderer, the terminal key source, the
// clock, the tty port io and the program end, then runs the console.
#pragma once

namespace host {

[[noreturn]] void RunHostConsole();

}  // namespace host
