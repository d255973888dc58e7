#include "platform/host/process/net_ports.h"

#include <optional>

namespace host {

namespace {

std::optional<NetEndpoint> named[2];

}  // namespace

void NameNetPort(int com, const NetEndpoint& endpoint) { named[com == 2 ? 1 : 0] = endpoint; }

const NetEndpoint* NetPortOf(int com) {
  const std::optional<NetEndpoint>& endpoint = named[com == 2 ? 1 : 0];
  return endpoint ? &*endpoint : nullptr;
}

void ForgetNetPorts() {
  for (std::optional<NetEndpoint>& endpoint : named) endpoint.reset();
}

}  // namespace host
