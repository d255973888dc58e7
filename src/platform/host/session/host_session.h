// The console's session on the Linux host: the terminal taken for the whole run, and the host
// implementations of the seams for the composition root to bind: the terminal renderer's
// presenter, the terminal key source, the clock, the tty port io and the program end.
#pragma once

#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/port_io.h"
#include "platform/core/program_end.h"
#include "platform/core/screen_presenter.h"

namespace host {

struct HostSeams {
  platform::ClockDevice* clock;
  platform::KeySourceDevice* keys;
  platform::ScreenPresenter* presenter;
  platform::ProgramTerminator* terminator;
  platform::PortIoDevice* portIo;
};

// Takes the terminal: standard input and output must be one, the character set of the locale
// (UTF-8 or another) and NO_COLOR choose how it is drawn, the terminal's modes are kept for the
// restore at every end of the program, the signal handlers are installed, the renderer is opened
// (a terminal too small is asked to grow; a taller one shows the status line), the waits write
// what the terminal has not taken yet, and the keyboard reads the terminal's own key sequences.
// Ends the program with a message and exit code 1 when the terminal cannot be used: why, and
// how to get one that can.
HostSeams OpenHostSession();

}  // namespace host
