// The host name of a port URL resolved to its addresses, once, before the terminal is taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/process/net_endpoint.h"

namespace host {

struct NameLookup {
  std::vector<NetAddress> addresses;  // empty when the name did not resolve
  std::string error;                  // the resolver's own text, for one that did not
};

// Every stream address of `name` (an IPv4 or IPv6 address is taken as it is) with `port`.
NameLookup LookUpName(const std::string& name, uint16_t port);

}  // namespace host
