/*
 * Cuts an absolute URL into its parts and decides from those parts whether two URLs share an
 * origin. ParseUrl checks the characters, lowers the scheme and takes the port from DefaultPort
 * before it splits the authority, so a written port simply overwrites the default. The text form
 * of SameOrigin and IsOnHttpsHost parse first and compare the parsed fields, so a text that does
 * not parse matches nothing, not even itself. No state is kept between calls.
 */
#include "platform/netkit/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {

namespace {

// The cast matters: std::tolower is undefined for a negative char, which a byte above 0x7F is
// where char is signed.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string LowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// RFC 3986 reg-name: unreserved, sub-delims and percent signs.
bool IsHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("-._~!$&'()*+,;=%").find(c) != std::string_view::npos;
}

bool ParsePort(std::string_view text, uint16_t* port) {
    unsigned value = 0;
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // A number too large for unsigned is reported through ec, so a long run of digits cannot wrap
    // round into the valid range. Leading zeros pass: "0443" gives 443. *port is written on
    // success only.
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size() || value == 0 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

uint16_t DefaultPort(std::string_view scheme) {
    const std::string s = LowerText(scheme);
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    if (s == "ipp" || s == "ipps") return 631;
    return 0;
}

std::optional<TUrl> ParseUrl(std::string_view url) {
    // This runs over the whole text before the fragment is cut off, so a space in the fragment
    // refuses the URL too.
    if (std::any_of(url.begin(), url.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u == 0x7F || c == '\\';
        }))
        return std::nullopt;
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= url.size()) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(url[0])) ||
        !std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), IsSchemeChar))
        return std::nullopt;

    TUrl out;
    out.scheme = LowerText(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    out.port = DefaultPort(out.scheme);
    // Without "//" the rest is all target and the host stays empty: "file:/tmp/a" gives the target
    // "/tmp/a". As hasAuthority stays false, such a URL is never of the same origin as another.
    if (rest.substr(0, 2) != "//") {
        out.target = std::string(rest);
        return out;
    }

    out.hasAuthority = true;
    const size_t authorityStart = colon + 3;
    rest.remove_prefix(2);
    const size_t authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view target =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    out.target = target.empty()          ? "/"
                 : target.front() == '/' ? std::string(target)
                                         : "/" + std::string(target);

    // The authority already ends at the first "/" or "?", so an "@" in the path or query is not
    // seen here. With "a@b@c" the user information is "a@b" and the host "c".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        out.userInfo = std::string(authority.substr(0, at));
        out.userInfoOffset = authorityStart;
        authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
            host.find(':') == std::string_view::npos)
            return std::nullopt;
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else {
        // With several colons the last one starts the port, and the others stay in the host, where
        // IsHostChar refuses them: "a:b:80" yields the host "a:b" and fails.
        const size_t portColon = authority.rfind(':');
        host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos) {
            port = authority.substr(portColon + 1);
            if (port.empty()) return std::nullopt;
        }
        if (!std::all_of(host.begin(), host.end(), IsHostChar)) return std::nullopt;
    }
    if (host.empty() && out.scheme != "file") return std::nullopt;
    if (!port.empty()) {
        if (!ParsePort(port, &out.port)) return std::nullopt;
        out.explicitPort = true;
    }
    out.host = LowerText(host);
    return out;
}

bool SameOrigin(const TUrl& a, const TUrl& b) {
    return a.hasAuthority && b.hasAuthority && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool SameOrigin(std::string_view a, std::string_view b) {
    std::optional<TUrl> x = ParseUrl(a);
    std::optional<TUrl> y = ParseUrl(b);
    return x && y && SameOrigin(*x, *y);
}

bool IsOnHttpsHost(std::string_view url, std::string_view host) {
    std::optional<TUrl> u = ParseUrl(url);
    if (!u || u->scheme != "https" || host.empty()) return false;
    // Parsing host as a URL of its own fills in port 443 and lowers the case just as for url, so
    // "API.example.test" and "api.example.test:443" name the same origin.
    std::optional<TUrl> origin = ParseUrl("https://" + std::string(host) + "/");
    return origin && SameOrigin(*u, *origin);
}

}  // namespace platform
