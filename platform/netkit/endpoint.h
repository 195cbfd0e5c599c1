// Where a WebSocket client connects to, read from a ws:// or wss:// URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// information, an empty host, a port outside 1..65535, or anything that
// ParseUrl (url.h) refuses.
std::optional<TEndpoint> ParseWebSocketUrl(std::string_view url);

// "host" or "host:port" (IPv6 in brackets) as the Host header wants it: the
// port is left out when it is the scheme's default.
std::string HostHeaderValue(const TEndpoint& endpoint);

// Where a connection to host:port really goes, by entries in the form of
// libcurl's CONNECT_TO, "host:port:connect-host:connect-port" (IPv6 in
// brackets; host compared without case).  An empty host or port of an entry
// matches any; an empty connect-host or connect-port keeps the original.  The
// first matching entry wins; malformed entries are skipped.  Answers true and
// sets *connectHost / *connectPort when an entry matched.
bool ApplyConnectTo(const std::vector<std::string>& entries, std::string_view host, uint16_t port,
                    std::string* connectHost, uint16_t* connectPort);

}  // namespace platform
