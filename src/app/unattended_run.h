// The front end without a terminal: a survey, a timed poll or a command check run on the host
// seams of a session that takes no terminal, its figures taken from the record of the line, its
// table on standard output, its progress on a terminal's standard error, its reports and metrics
// written whole, and its exit status by the pass rules.
#pragma once

#include <string_view>

#include "app/options.h"
#include "app/run_options.h"

namespace app {

// Never returns: the process ends with the run's exit status (2 for a settings or output that
// cannot be used, before anything is sent).
[[noreturn]] void RunUnattended(const ProgramOptions& options, RunRequest request,
                                std::string_view version);

}  // namespace app
