// The console on the Linux host: binds the terminal renderer, the terminal key source, the
// clock, the tty port io and the program end, then runs the console.
#pragma once

namespace host {

[[noreturn]] void RunHostConsole();

// The serial port io of the host: bound once at start-up, given back at every end of the
// program (before the terminal is restored).
void BindHostPortIo();
void ReleaseHostPortIo();

}  // namespace host
