// Signals of the terminal session: window size changes (SIGWINCH), a stop (SIGTSTP) and the
// return from a stop (SIGCONT), and every signal whose default is to end the process: the requests
// to end (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
// SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT and the realtime signals) and the crashes (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP). SIGPIPE is ignored: a write to a closed pipe fails
// with EPIPE where it happens.
//
// The handlers of the requests to end and of SIGWINCH, SIGTSTP and SIGCONT only note the signal
// and write a byte to a self-pipe, which wakes the key source's poll; the real work happens outside
// the handler, at the next key read, key look, pause or present. A second request to end that
// arrives before the first was acted on gives the devices and the terminal back from the handler
// itself and ends at once. A crash does the same from its handler, then ends with the same
// signal's default action, so that a core is still left.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace host {

// Installs the handlers and the self-pipe.
void InstallSignalHandlers();

// The read end of the self-pipe (-1 before InstallSignalHandlers), and emptying it.
int SignalPipeFd();
void DrainSignalPipe();

// The terminal window changed size since the last call.
bool TakeResizeRequest();
// The process was continued after a stop since the last call: the terminal may have been
// changed meanwhile and is to be taken again and redrawn.
bool TakeContinueRequest();

// The request to end that arrived (its signal number), or 0.
int PendingTerminationSignal();

// What ends the program on a request to end; it does not return.
using TerminationHandler = void (*)(int signal);
void SetTerminationHandler(TerminationHandler handler);
// What gives the terminal back, stops the process (StopProcess) and takes the terminal again,
// when a stop was asked for (SIGTSTP); without one, the process just stops.
using StopHandler = void (*)();
void SetStopHandler(StopHandler handler);
// Runs the termination handler when a request to end is pending (once), then the stop handler
// when a stop is pending.
void ActOnSignals();

// Stops the process as SIGTSTP's default action does, and returns once it is continued (at
// once where nothing could continue it: a process group without a shell, where the system does
// not stop it).
void StopProcess();

// What the handler-side restore applies to the terminal on `fd`: its modes from before the
// program took it, and the bytes that give back the screen, colours and cursor.
void SetEmergencyRestore(int fd, const termios& modes, std::string_view resetBytes);
// What the handler-side end gives back before the terminal (async-signal-safe): the devices.
void SetEmergencyRelease(void (*release)());

}  // namespace host
