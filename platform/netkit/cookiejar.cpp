/*
 * Keeps HTTP cookies in memory and picks those that go with a request. SetCookie parses one header
 * into a local Cookie, with ParseHttpDate for Expires and DomainMatches for Domain, and only then
 * takes mu_ to purge, replace, remove or add. CookieHeader checks host and path against the stored
 * cookies, sorts those that fit and joins them. Hosts and domains are lower-cased before they are
 * compared, and stored paths start with "/", which the helpers rely on. Reading skips expired
 * cookies and leaves their removal to a later SetCookie.
 */
#include "platform/netkit/cookiejar.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <ctime>

#include "platform/soui/core/sstrutil.h"

namespace platform {

namespace {

using SOUI::TrimSpacesAndTabs;

bool IsIpLiteral(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;  // IPv6
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return c == '.' || std::isdigit(static_cast<unsigned char>(c));
    });
}

bool DomainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    if (IsIpLiteral(host)) return false;
    // The character before the suffix must be a dot: for a.example.com and example.com it is index
    // 13 - 11 - 1 = 1, a dot, while badexample.com has "d" at index 2 and fails. The strict size
    // test keeps that index in range.
    return host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
           host[host.size() - domain.size() - 1] == '.';
}

// cookiePath must not be empty, since back() is called on it. "/foo" covers "/foo" and "/foo/bar"
// but not "/foobar". The size test comes first, so the last index stays inside requestPath.
bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
    if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
           requestPath[cookiePath.size()] == '/';
}

// The default path of a cookie: the request path up to, not including, its
// last "/", or "/".
std::string DefaultPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return "/";
    const size_t slash = path.rfind('/');
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

bool HasControlChars(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

int MonthIndex(std::string_view m) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = SOUI::ToLowerAscii(m);
    for (int i = 0; i < 12; ++i) {
        if (lower == kMonths[i]) return i;
    }
    return -1;
}

bool ParseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

bool ParseHttpDate(std::string_view text, std::chrono::system_clock::time_point& out) {
    // Split into tokens on spaces, commas and dashes; then recognise
    // day, month name, year and hh:mm:ss in whatever order the form has.
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '-')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '-') ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    // -1 marks a field not seen yet; the range check after the loop then refuses a date that lacks
    // one.
    int day = -1, month = -1, year = -1, hh = -1, mm = -1, ss = -1;
    for (std::string_view t : tokens) {
        if (t.find(':') != std::string_view::npos) {
            if (t.size() != 8 || t[2] != ':' || t[5] != ':') return false;
            if (!ParseInt(t.substr(0, 2), hh) || !ParseInt(t.substr(3, 2), mm) ||
                !ParseInt(t.substr(6, 2), ss)) {
                return false;
            }
        } else if (int m = MonthIndex(t); m >= 0) {
            month = m;
        } else if (std::isdigit(static_cast<unsigned char>(t.front()))) {
            int v = 0;
            if (!ParseInt(t, v)) return false;
            // The first number of at most two digits is the day, any other number the year.
            // "06-Nov-94" gives day 6 and year 1994, a two-digit year 69 becomes 2069, and a
            // number that fits neither place fails the parse.
            if (t.size() <= 2 && day < 0)
                day = v;
            else if (year < 0)
                year = t.size() == 2 ? (v < 70 ? 2000 + v : 1900 + v) : v;
            else
                return false;
        }
        // Week-day names and "GMT" carry nothing.
    }
    if (day < 1 || day > 31 || month < 0 || year < 1601 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 ||
        ss > 60) {
        return false;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    // timegm reads the fields as UTC, whatever the local time zone; it also carries a leap second
    // of 60 into the next minute.
    const time_t t = timegm(&tm);
    if (t == static_cast<time_t>(-1)) return false;
    out = std::chrono::system_clock::from_time_t(t);
    return true;
}

bool CCookieJar::SetCookie(std::string_view header, std::string_view host, std::string_view path,
                           Clock::time_point now) {
    std::string_view rest = header;
    const size_t semi = rest.find(';');
    const std::string_view pair = TrimSpacesAndTabs(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);

    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return false;
    Cookie c;
    c.name = std::string(TrimSpacesAndTabs(pair.substr(0, eq)));
    c.value = std::string(TrimSpacesAndTabs(pair.substr(eq + 1)));
    // Control characters are refused so that a stored cookie cannot break the header line that
    // CookieHeader builds; the separator list applies to the name only.
    if (c.name.empty() || c.name.size() + c.value.size() > kMaxCookieBytes || HasControlChars(c.name) ||
        HasControlChars(c.value) || c.name.find_first_of(" \t\"(),/:;<=>?@[\\]{}") != std::string::npos) {
        return false;
    }
    const std::string lowerHost = SOUI::ToLowerAscii(host);
    c.domain = lowerHost;
    c.path = DefaultPath(path);
    c.created = now;

    bool haveMaxAge = false;
    while (!rest.empty()) {
        const size_t next = rest.find(';');
        const std::string_view attr = TrimSpacesAndTabs(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        const size_t aeq = attr.find('=');
        const std::string_view key = TrimSpacesAndTabs(attr.substr(0, aeq));
        const std::string_view val =
            aeq == std::string_view::npos ? std::string_view{} : TrimSpacesAndTabs(attr.substr(aeq + 1));
        if (SOUI::EqualsNoCaseAscii(key, "max-age")) {
            long long seconds = 0;
            auto [p, ec] = std::from_chars(val.data(), val.data() + val.size(), seconds);
            // On overflow from_chars leaves seconds unchanged at 0, so the sign in the text
            // decides between expiry and the longest lifetime.
            if (ec == std::errc::result_out_of_range) {
                seconds = val.starts_with('-') ? -1 : 400LL * 24 * 3600;  // clamp huge lifetimes
            } else if (ec != std::errc() || p != val.data() + val.size()) {
                continue;  // not a number: ignored
            }
            // The cap of 400 days, 34,560,000 seconds, is applied before the addition, which keeps
            // a huge lifetime from overflowing the clock's range.
            seconds = std::min(seconds, 400LL * 24 * 3600);
            c.persistent = true;
            // time_point::min() lies at or before any now, so the cookie counts as expired and
            // removes its stored twin further down.
            c.expires = seconds <= 0 ? Clock::time_point::min() : now + std::chrono::seconds(seconds);
            haveMaxAge = true;
        } else if (SOUI::EqualsNoCaseAscii(key, "expires")) {
            Clock::time_point when;
            // Max-Age wins in either order: seen earlier it blocks this branch, seen later it
            // overwrites expires.
            if (!haveMaxAge && ParseHttpDate(val, when)) {
                c.persistent = true;
                c.expires = when;
            }
        } else if (SOUI::EqualsNoCaseAscii(key, "domain")) {
            std::string_view d = val;
            if (!d.empty() && d.front() == '.') d.remove_prefix(1);
            if (d.empty()) continue;
            const std::string domain = SOUI::ToLowerAscii(d);
            // A domain must cover the host and name more than a top-level label.
            if (!DomainMatches(lowerHost, domain)) return false;
            // Host example.com cannot claim "com", yet a single-label host such as localhost may
            // name itself.
            if (domain != lowerHost && domain.find('.') == std::string::npos) return false;
            c.domain = domain;
            c.hostOnly = domain == lowerHost;
        } else if (SOUI::EqualsNoCaseAscii(key, "path")) {
            if (!val.empty() && val.front() == '/') c.path = std::string(val);
        } else if (SOUI::EqualsNoCaseAscii(key, "secure")) {
            c.secure = true;
        }
    }

    std::lock_guard<std::mutex> lock(mu_);
    // Purging first means that same never points at an expired cookie and that dead entries do not
    // use up the room checked below.
    PurgeExpiredNoLock(now);
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& o) {
        return o.name == c.name && o.domain == c.domain && o.path == c.path;
    });
    const bool expired = c.persistent && c.expires <= now;
    if (same != cookies_.end()) {
        if (expired) {
            cookies_.erase(same);
        } else {
            // A replacement keeps the first creation time, so its place in the header order and in
            // the eviction order stays the same.
            c.created = same->created;
            *same = std::move(c);
        }
        return true;
    }
    if (expired) return false;
    if (cookies_.size() >= kMaxCookies) {
        // Make room by dropping the oldest cookie.
        cookies_.erase(
            std::min_element(cookies_.begin(), cookies_.end(),
                             [](const Cookie& a, const Cookie& b) { return a.created < b.created; }));
    }
    cookies_.push_back(std::move(c));
    return true;
}

std::string CCookieJar::CookieHeader(std::string_view host, std::string_view path, bool secure,
                                     Clock::time_point now) const {
    const std::string lowerHost = SOUI::ToLowerAscii(host);
    const std::string_view requestPath = path.empty() || path.front() != '/' ? std::string_view("/") : path;
    // These pointers lead into cookies_, so mu_ stays held until the text has been built.
    std::vector<const Cookie*> chosen;
    std::lock_guard<std::mutex> lock(mu_);
    for (const Cookie& c : cookies_) {
        if (c.persistent && c.expires <= now) continue;
        if (c.secure && !secure) continue;
        if (c.hostOnly ? lowerHost != c.domain : !DomainMatches(lowerHost, c.domain)) continue;
        if (!PathMatches(requestPath, c.path)) continue;
        chosen.push_back(&c);
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
        return a->created < b->created;
    });
    std::string out;
    for (const Cookie* c : chosen) {
        if (!out.empty()) out += "; ";
        out += c->name;
        out += '=';
        out += c->value;
    }
    return out;
}

void CCookieJar::Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    cookies_.clear();
}

size_t CCookieJar::Size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return cookies_.size();
}

// The caller must already hold mu_, which is not recursive. Cookies without a lifetime are not
// persistent and stay until replaced, removed, evicted or cleared.
void CCookieJar::PurgeExpiredNoLock(Clock::time_point now) {
    std::erase_if(cookies_, [&](const Cookie& c) { return c.persistent && c.expires <= now; });
}

}  // namespace platform
