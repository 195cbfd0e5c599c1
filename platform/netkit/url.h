// The one reader of absolute URLs: scheme, user information, host, port and
// request target, for every layer that decides where a request goes or what
// it may carry (the WebSocket endpoint, the HTTP client's redirects, the
// cloud REST client's credential check, the sign-on's web pages, the
// spooler's device URIs).
//
// The credential-host rule rests on it: credentials given to one origin
// (scheme, host and port) go only to that same origin.  Hosts are compared
// in lower case, ports after the scheme's default is filled in, so that
// "https://api.example.test" and "https://API.example.test:443/" are one
// origin and "https://api.example.test:8443" another.
//
// The reader is strict where a looser reader elsewhere could see another
// host: it refuses spaces, control characters and backslashes anywhere, and
// host characters outside RFC 3986's reg-name set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct TUrl {
    std::string scheme;                         // lower case
    bool hasAuthority = false;                  // "//" follows the scheme's ":"
    std::string userInfo;                       // as written, before the last "@" of the authority
    size_t userInfoOffset = std::string::npos;  // where userInfo starts in the text
    std::string host;                           // lower case; IPv6 without its brackets; may be empty
    bool explicitPort = false;
    uint16_t port = 0;   // as written, else the scheme's default (0: none known)
    std::string target;  // path and query, "/" when the authority is followed by neither
};

// Reads "scheme:[//[userinfo@]host[:port]][path][?query][#fragment]"; the
// fragment is dropped.  Nothing for: no scheme (a letter, then letters,
// digits, "+", "-", "."), nothing after the ":", a space, control or
// backslash character anywhere, a host character outside the reg-name set
// (letters, digits, "-._~!$&'()*+,;=%") or a malformed IPv6 address in
// brackets, a port that is not 1 to 65535 in digits, or an authority
// without a host for a scheme that needs one (all but "file").
std::optional<TUrl> ParseUrl(std::string_view url);

// 80 for http and ws, 443 for https and wss, 631 for ipp and ipps; 0 for
// every other scheme.
uint16_t DefaultPort(std::string_view scheme);

// Scheme, host and port equal: the same origin.  False when either is not a
// URL with an authority.
bool SameOrigin(const TUrl& a, const TUrl& b);
bool SameOrigin(std::string_view a, std::string_view b);

// The credential-host rule: url goes to the origin "https://" + host (host
// may carry ":port"), over https.  False for any other scheme, host or port,
// and for anything that is not a URL.
bool IsOnHttpsHost(std::string_view url, std::string_view host);

}  // namespace platform
