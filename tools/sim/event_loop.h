// The simulator's one thread: a poll() loop over the pseudo-terminal and the signals, with the
// timers of the sample bar codes, the outputs, the reply delay, the pacing and the adapter's
// latency timer as its time-outs.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "event_log.h"
#include "latency_timer.h"
#include "pty_line.h"
#include "simulator.h"

namespace qmsim {

class Stopwatch {
 public:
  Micros Now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct ServeSettings {
  bool pace = false;
  Micros latency = 0;            // the adapter's latency timer; 0: none
  std::vector<std::string> run;  // command and arguments; empty: serve until a signal
  std::string device;            // what QUILLMAR_COM1 names for the command
};

// Serves the line until SIGINT, SIGTERM or SIGHUP, or, with a command, until the command ends
// (those signals are then passed on to it). Returns the exit code: 0 after a signal; the
// command's exit code, or 128 + the signal that ended it; 1 when the command cannot be started.
int Serve(Simulator& sim, PtyLine& line, const ServeSettings& settings, const EventLog& log,
          const Stopwatch& clock);

}  // namespace qmsim
