#include "platform/netkit/endpoint.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {

std::optional<TEndpoint> ParseWebSocketUrl(std::string_view url) {
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
        return std::nullopt;
    }
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string scheme(url.substr(0, sep));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    TEndpoint ep;
    if (scheme == "wss") {
        ep.secure = true;
        ep.port = 443;
    } else if (scheme == "ws") {
        ep.secure = false;
        ep.port = 80;
    } else {
        return std::nullopt;
    }
    std::string_view rest = url.substr(sep + 3);
    const size_t pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    std::string_view path = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return std::nullopt;
    } else {
        const size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (host.find_first_of(":[]") != std::string_view::npos) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    if (!port.empty()) {
        unsigned value = 0;
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        ep.port = static_cast<uint16_t>(value);
    }
    ep.host.assign(host);
    for (char& c : ep.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!path.empty() && path.front() == '#') path = {};
    if (const size_t hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    ep.path = path.empty() ? "/" : path.front() == '/' ? std::string(path) : "/" + std::string(path);
    return ep;
}

std::string HostHeaderValue(const TEndpoint& endpoint) {
    std::string out =
        endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
    if (endpoint.port != (endpoint.secure ? 443 : 80)) {
        out += ':';
        out += std::to_string(endpoint.port);
    }
    return out;
}

}  // namespace platform
