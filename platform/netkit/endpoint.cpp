/*
 * Turns text about a connection into checked values: a WebSocket URL into a TEndpoint, that into a
 * Host header value, and a list of redirect entries into the address really dialled. The three
 * public functions share no state, and bad input is answered with nothing or by passing over the
 * entry.
 */
#include "platform/netkit/endpoint.h"

#include <charconv>

#include "platform/netkit/url.h"
#include "platform/soui/core/sstrutil.h"

namespace platform {

std::optional<TEndpoint> ParseWebSocketUrl(std::string_view url) {
    std::optional<TUrl> parts = ParseUrl(url);
    if (!parts || !parts->hasAuthority || parts->host.empty() || parts->userInfoOffset != std::string::npos ||
        (parts->scheme != "ws" && parts->scheme != "wss"))
        return std::nullopt;
    TEndpoint ep;
    ep.secure = parts->scheme == "wss";
    ep.host = std::move(parts->host);
    ep.port = parts->port;
    ep.path = std::move(parts->target);
    return ep;
}

std::string HostHeaderValue(const TEndpoint& endpoint) {
    // TEndpoint keeps IPv6 hosts bare, so a colon in the host calls for brackets: ::1 with TLS on
    // port 8443 gives [::1]:8443.
    std::string out =
        endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
    if (endpoint.port != (endpoint.secure ? 443 : 80)) {
        out += ':';
        out += std::to_string(endpoint.port);
    }
    return out;
}

namespace {

// Splits "a:b:c:d" into its four fields; a field may be an IPv6 address in
// brackets (kept without them).
bool SplitConnectTo(std::string_view entry, std::string_view fields[4]) {
    for (int i = 0; i < 4; ++i) {
        if (!entry.empty() && entry.front() == '[') {
            const size_t close = entry.find(']');
            if (close == std::string_view::npos) return false;
            fields[i] = entry.substr(1, close - 1);
            entry.remove_prefix(close + 1);
        } else {
            const size_t colon = entry.find(':');
            fields[i] = entry.substr(0, colon);
            // The colon stays in entry, so both branches stop before the separator that is checked
            // next; "::h:8443" gives two empty fields, h and 8443.
            entry.remove_prefix(colon == std::string_view::npos ? entry.size() : colon);
        }
        if (i < 3) {
            if (entry.empty() || entry.front() != ':') return false;
            entry.remove_prefix(1);
        }
    }
    return entry.empty();
}

// A port field: empty gives 0, else 1..65535; false when malformed.
bool ParsePortField(std::string_view text, uint16_t* port) {
    *port = 0;
    if (text.empty()) return true;
    unsigned value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size() || value == 0 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

bool ApplyConnectTo(const std::vector<std::string>& entries, std::string_view host, uint16_t port,
                    std::string* connectHost, uint16_t* connectPort) {
    for (const std::string& entry : entries) {
        std::string_view f[4];
        // 0 stands for an empty port field, meaning any port or the original one; it is
        // unambiguous because ParsePortField refuses a written 0.
        uint16_t fromPort = 0, toPort = 0;
        if (!SplitConnectTo(entry, f) || !ParsePortField(f[1], &fromPort) || !ParsePortField(f[3], &toPort))
            continue;
        if ((!f[0].empty() && !SOUI::EqualsNoCaseAscii(f[0], host)) || (fromPort != 0 && fromPort != port))
            continue;
        // The outputs are written only on a match, so they keep their old contents when false is
        // returned.
        connectHost->assign(f[2].empty() ? host : f[2]);
        *connectPort = toPort != 0 ? toPort : port;
        return true;
    }
    return false;
}

}  // namespace platform
