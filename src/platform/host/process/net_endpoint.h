// A COM port behind a device server: how it is spoken to, the URL as it was given, and the
// addresses its host name was resolved to once at start, which every opening reuses (a name
// is never looked up again, as a resolver cannot be interrupted on the console's one thread).
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class NetProtocol : uint8_t {
  kRawTcp,   // the bytes of the line and nothing else; settings and modem lines are the server's
  kRfc2217,  // Telnet with the COM-PORT-OPTION
};

struct NetAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

struct NetEndpoint {
  NetProtocol protocol = NetProtocol::kRawTcp;
  std::string url;   // as given: "rfc2217://reader-hall-3:2217"
  std::string host;  // as given, without an IPv6 address's brackets
  uint16_t port = 0;
  std::vector<NetAddress> addresses;  // in the resolver's order, tried one at a time
};

// "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6) of a socket address, as the capture and the
// status line show where a connection went.
std::string ShowAddress(const NetAddress& address);

}  // namespace host
