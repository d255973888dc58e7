// Which COM ports are network ports: the composition root names them at start, with their
// addresses resolved; the port io asks at each opening whether COMn is one.
#pragma once

#include "platform/host/process/net_endpoint.h"

namespace host {

void NameNetPort(int com, const NetEndpoint& endpoint);
// Nullptr: COMn is a device path.
const NetEndpoint* NetPortOf(int com);
// For tests: COM1 and COM2 are device paths again.
void ForgetNetPorts();

}  // namespace host
