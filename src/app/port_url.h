// A COM port named by a URL instead of a device path: a reader behind a device server.
//
//   tcp://HOST:PORT        raw TCP: the bytes of the line and nothing else
//   rfc2217://HOST:PORT    Telnet with the COM-PORT-OPTION: the line settings and modem lines
//                          travel with the bytes
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets (no zone id); PORT is 1 to
// 65535 in decimal. Nothing may follow the port. Pure: no I/O, no name is looked up here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

enum class UrlScheme : uint8_t { kRawTcp, kRfc2217 };

struct PortUrl {
  UrlScheme scheme = UrlScheme::kRawTcp;
  std::string host;  // as given, without the brackets of an IPv6 address
  uint16_t port = 0;
};

struct ParsedPortUrl {
  bool ok = false;
  PortUrl url;
  std::string why;  // a few words, for a URL that is refused: "no port", "unknown scheme"
};

// The name looks like a URL (letters, digits, '+', '-' or '.' after a first letter, then
// "://"), whatever its scheme: such a name is never taken as a device path.
bool LooksLikeUrl(std::string_view name);

// A name that LooksLikeUrl, taken apart; `ok` false with the reason otherwise. The whole name
// must be shorter than PATH_MAX and hold no control bytes, as a device path.
ParsedPortUrl ParsePortUrl(std::string_view name);

}  // namespace app
