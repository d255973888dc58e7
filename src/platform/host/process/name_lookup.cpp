/*
 * Resolves a name with getaddrinfo and copies the results out of the resolver's list, so the
 * caller gets addresses or an error text and has nothing to free.
 */
#include "platform/host/process/name_lookup.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace host {

NameLookup LookUpName(const std::string& name, uint16_t port) {
  NameLookup lookup;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int error = getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  if (error != 0) {
    // EAI_SYSTEM only says that errno holds the cause, so errno is read before another call can
    // change it.
    lookup.error = error == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(error);
    return lookup;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    // A longer address would overrun the storage copied into below.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    NetAddress address;
    std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    lookup.addresses.push_back(address);
  }
  freeaddrinfo(found);
  if (lookup.addresses.empty()) lookup.error = "no address to connect to";
  return lookup;
}

}  // namespace host
