/*
 * Formats a socket address as numeric host and port, picking the layout by address family, without
 * a name lookup.
 */
#include "platform/host/process/net_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace host {

std::string ShowAddress(const NetAddress& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.address.ss_family == AF_INET6) {
    // IPv6 text has colons of its own, so brackets set the port apart: ::1 with port 23 gives
    // [::1]:23.
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address.address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    // Built by appending: gcc 12 takes "literal" + std::string&& for an overlapping copy.
    std::string shown = "[";
    shown += text;
    shown += "]:";
    shown += std::to_string(ntohs(v6.sin6_port));
    return shown;
  }
  if (address.address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address.address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  return "?";
}

}  // namespace host
