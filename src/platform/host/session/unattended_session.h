// A run without a terminal on the Linux host (the survey, the timed poll, the command check):
// no terminal is taken and nothing is presented, the key source never has a key, and every
// request to end (SIGTERM, SIGINT, SIGHUP, ...) ends the program through its exit procedures
// with 128 + the signal, so that the run's reports are still written. The serial port is given
// back at every end, from a signal handler too, and standard error gets the line of a port that
// failed to open, with its cause, as the console gives it.
#pragma once

#include "platform/host/session/host_session.h"

namespace host {

HostSeams OpenUnattendedSession();

}  // namespace host
