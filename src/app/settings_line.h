// The line settings of the interface settings in force, as the status line and the reports of
// a run show them.
#pragma once

#include <optional>

#include "capture/line_settings.h"

namespace app {

// None while an index of the settings is out of range.
std::optional<capture::LineSettings> LineOfSettings();

}  // namespace app
