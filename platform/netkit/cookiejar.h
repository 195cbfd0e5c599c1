// Cookies of one client connection: kept from Set-Cookie reply headers and
// sent back in the Cookie header of later requests to the same host.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class CCookieJar {
public:
    using Clock = std::chrono::system_clock;

    // Most cookies kept, and the longest name=value accepted, in bytes.
    static constexpr size_t kMaxCookies = 50;
    static constexpr size_t kMaxCookieBytes = 4096;

    // Takes one Set-Cookie header value received from host in reply to a
    // request for path.  A cookie whose Domain does not cover host, with an
    // empty name or an oversized value is dropped.  Max-Age (seconds) wins
    // over Expires; a lifetime of 0 or less, or an Expires in the past,
    // removes the cookie.  Returns whether the jar changed.
    bool SetCookie(std::string_view header, std::string_view host, std::string_view path,
                   Clock::time_point now = Clock::now());

    // The Cookie header value for a request to host and path ("a=1; b=2",
    // longer paths first), or empty.  Secure cookies only go over TLS.
    std::string CookieHeader(std::string_view host, std::string_view path, bool secure,
                             Clock::time_point now = Clock::now()) const;

    void Clear();
    size_t Size() const;

private:
    struct Cookie {
        std::string name, value, domain, path;
        bool hostOnly = true;
        bool secure = false;
        bool persistent = false;
        Clock::time_point expires{};
        Clock::time_point created{};
    };

    void PurgeExpiredNoLock(Clock::time_point now);

    mutable std::mutex mu_;
    std::vector<Cookie> cookies_;  // guarded by mu_
};

// Parses an HTTP date in the IMF-fixdate form ("Sun, 06 Nov 1994 08:49:37
// GMT") or the RFC 850 / asctime forms that cookies still use; false when
// the text is none of them.
bool ParseHttpDate(std::string_view text, std::chrono::system_clock::time_point& out);

}  // namespace platform
