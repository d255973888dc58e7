/*
 * Recognises a serial port named by a URL and splits it into scheme, host and port. ParsePortUrl
 * checks the whole name, then the scheme, then passes the remaining view to TakeHost, which
 * removes what it used, and to TakePort, which must account for all that is left. Both return an
 * empty view on success and otherwise the reason that ends up in the refusal.
 */
#include "app/port_url.h"

#include <arpa/inet.h>

#include <cctype>
#include <climits>

namespace app {

namespace {

constexpr std::string_view kSeparator = "://";
constexpr size_t kLongestHostName = 253;

struct SchemeRow {
  std::string_view name;
  UrlScheme scheme;
};
constexpr SchemeRow kSchemes[] = {
    {"tcp", UrlScheme::kRawTcp},
    {"rfc2217", UrlScheme::kRfc2217},
};

bool SchemeByte(char c) {
  // The character functions are undefined for negative values other than EOF, hence the cast.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool HostNameByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

ParsedPortUrl Refused(std::string why) {
  ParsedPortUrl parsed;
  parsed.why = std::move(why);
  return parsed;
}

// "HOST" or "[IPv6]" up to the port's colon; the reason when it is not a usable host.
std::string_view TakeHost(std::string_view& rest, std::string& host) {
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return "no ']' after the IPv6 address";
    const std::string_view address = rest.substr(1, close - 1);
    // Tested before inet_pton so that a zone id gets its own reason.
    if (address.find('%') != std::string_view::npos) return "an IPv6 zone id is not supported";
    host = std::string(address);
    in6_addr parsed{};
    if (inet_pton(AF_INET6, host.c_str(), &parsed) != 1) return "not an IPv6 address";
    // Drops the address with both brackets: [::1]:4001 leaves :4001 for TakePort.
    rest.remove_prefix(close + 1);
    return {};
  }
  // Without a colon the whole rest is the name, and TakePort then reports the missing port. An
  // IPv6 address without brackets, such as ::1, has an empty name here.
  const size_t colon = rest.find(':');
  const std::string_view name = rest.substr(0, colon);
  if (name.empty()) return "no host";
  if (name.size() > kLongestHostName) return "host name too long";
  if (name.front() == '-' || name.front() == '.') return "not a host name";
  for (char c : name)
    if (!HostNameByte(c)) return "not a host name";
  host = std::string(name);
  rest.remove_prefix(name.size());
  return {};
}

// ":PORT" and nothing after it.
std::string_view TakePort(std::string_view rest, uint16_t& port) {
  if (rest.empty() || rest.front() != ':') return "no port";
  rest.remove_prefix(1);
  if (rest.empty()) return "no port";
  uint32_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return "the port is not a number from 1 to 65535";
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Testing after each digit keeps value at 655359 or less, so a long run of digits cannot wrap
    // around into the range.
    if (value > 65535) return "the port is not a number from 1 to 65535";
  }
  if (value == 0) return "the port is not a number from 1 to 65535";
  port = static_cast<uint16_t>(value);
  return {};
}

}  // namespace

bool LooksLikeUrl(std::string_view name) {
  const size_t separator = name.find(kSeparator);
  // Refusing position 0 also ensures that front() below has a character to read.
  if (separator == std::string_view::npos || separator == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(name.front()))) return false;
  for (char c : name.substr(0, separator))
    if (!SchemeByte(c)) return false;
  return true;
}

ParsedPortUrl ParsePortUrl(std::string_view name) {
  if (name.size() >= PATH_MAX) return Refused("longer than PATH_MAX");
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return Refused("control bytes");
  }
  if (!LooksLikeUrl(name)) return Refused("not a URL");
  const size_t separator = name.find(kSeparator);
  const std::string_view schemeName = name.substr(0, separator);
  ParsedPortUrl parsed;
  bool known = false;
  for (const SchemeRow& row : kSchemes) {
    if (schemeName != row.name) continue;
    parsed.url.scheme = row.scheme;
    known = true;
  }
  if (!known) return Refused("unknown scheme: tcp:// or rfc2217://");
  std::string_view rest = name.substr(separator + kSeparator.size());
  // Has to come before TakePort, which expects rest to begin at the port's colon.
  if (const std::string_view why = TakeHost(rest, parsed.url.host); !why.empty())
    return Refused(std::string(why));
  if (const std::string_view why = TakePort(rest, parsed.url.port); !why.empty())
    return Refused(std::string(why));
  parsed.ok = true;
  return parsed;
}

}  // namespace app
