/*
 * Turns COM ports named by URL into network endpoints with their addresses already looked up. Each
 * port's name is read back from the device table, checked if it came from the environment, parsed,
 * resolved and registered. A name that is no URL passes through untouched and counts as success.
 */
#include "app/network_ports.h"

#include <cstdio>
#include <string>

#include "app/port_url.h"
#include "platform/host/process/name_lookup.h"
#include "platform/host/process/net_ports.h"
#include "platform/host/serial/tty_device.h"

namespace app {

namespace {

bool NameOne(int com, const OptionValue& option) {
  const std::string name = host::ComDevicePath(com);  // the option's, else the environment's
  if (!LooksLikeUrl(name)) return true;
  if (!option.given) {  // the options' values were checked as they were read
    const std::string refused = PortNameRefusal(com == 2 ? "QUILLMAR_COM2" : "QUILLMAR_COM1", name);
    if (!refused.empty()) {
      std::fprintf(stderr, "quillmar: %s '%s' (try --help)\n", refused.c_str(),
                   ShowArgument(name).c_str());
      return false;
    }
  }
  // Used without a check of its own, which relies on the name having passed the checks above or
  // those of the options.
  const ParsedPortUrl parsed = ParsePortUrl(name);
  const host::NameLookup lookup = host::LookUpName(parsed.url.host, parsed.url.port);
  if (lookup.addresses.empty()) {
    std::fprintf(stderr, "quillmar: COM%d %s: cannot resolve '%s': %s\n", com,
                 ShowArgument(name).c_str(), ShowArgument(parsed.url.host).c_str(),
                 lookup.error.c_str());
    return false;
  }
  host::NetEndpoint endpoint;
  // Any scheme other than rfc2217 becomes raw TCP, so a further scheme needs its own case here.
  endpoint.protocol = parsed.url.scheme == UrlScheme::kRfc2217 ? host::NetProtocol::kRfc2217
                                                               : host::NetProtocol::kRawTcp;
  endpoint.url = name;
  endpoint.host = parsed.url.host;
  endpoint.port = parsed.url.port;
  endpoint.addresses = lookup.addresses;
  host::NameNetPort(com, endpoint);
  return true;
}

}  // namespace

bool NameNetworkPorts(const ProgramOptions& options) {
  // A failure on COM1 ends the start before COM2 is looked up, so one message at most is printed.
  return NameOne(1, options.com1) && NameOne(2, options.com2);
}

}  // namespace app
