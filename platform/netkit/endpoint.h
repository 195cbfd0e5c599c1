// Where a WebSocket client connects to, read from a ws:// or wss:// URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct TEndpoint {
    bool secure = true;  // wss: TLS with the certificate and host name verified
    std::string host;    // name or address, IPv6 without brackets, lower case
    uint16_t port = 0;
    std::string path;  // request target, starting with "/"
};

// Reads "ws://host[:port][/path]" or "wss://host[:port][/path]" (scheme in
// any case; IPv6 addresses in brackets).  The port defaults to 80 for ws and
// 443 for wss, the path to "/".  Returns nothing for another scheme, user
// information, an empty host, a port outside 1..65535, or any space or
// control character.
std::optional<TEndpoint> ParseWebSocketUrl(std::string_view url);

// "host" or "host:port" (IPv6 in brackets) as the Host header wants it: the
// port is left out when it is the scheme's default.
std::string HostHeaderValue(const TEndpoint& endpoint);

}  // namespace platform
