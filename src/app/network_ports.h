// COM ports named by URL (port_url.h), found at start before the terminal is taken: a URL from
// $QUILLMAR_COM1 or $QUILLMAR_COM2 is checked as the options' are, and the host of every URL is
// resolved once, its addresses kept for every opening of the port.
#pragma once

#include "app/options.h"

namespace app {

// Called after NameComDevices (host_binding.h), so that the option wins over its variable. A URL
// that is not usable, or whose host does not resolve: one line on standard error (with the
// resolver's text) and false, the exit code then 2.
bool NameNetworkPorts(const ProgramOptions& options);

}  // namespace app
