// Framing, handshake values, UTF-8, URLs and cookies: the pure parts of the
// network kit, checked without any connection.
#include "platform/netkit/wsframe.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "platform/netkit/cookiejar.h"
#include "platform/netkit/endpoint.h"
#include "platform/netkit/url.h"
#include "platform/netkit/utf8.h"
#include "platform/netkit/wshandshake.h"

using namespace platform;

namespace {

std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ' ') {
            --i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Collects what a reader delivers, as "T:text", "B:<size>", "ping:data",
// "pong:data" and "close:<code>:reason".
struct Collect : CWsFrameReader::Sink {
    std::vector<std::string> events;
    bool OnWsMessage(uint8_t opcode, std::vector<uint8_t>& payload) override {
        events.push_back((opcode == WS_OP_TEXT ? "T:" : "B:") + std::string(payload.begin(), payload.end()));
        return true;
    }
    bool OnWsControl(uint8_t opcode, uint16_t code, const std::vector<uint8_t>& payload) override {
        const std::string data(payload.begin(), payload.end());
        if (opcode == WS_OP_CLOSE)
            events.push_back("close:" + std::to_string(code) + ":" + data);
        else
            events.push_back((opcode == WS_OP_PING ? "ping:" : "pong:") + data);
        return true;
    }
};

}  // namespace

TEST(Utf8, AcceptsWellFormedAndRefusesTheRest) {
    struct Case {
        const char* hex;
        bool valid;
    } cases[] = {
        {"", true},
        {"48656c6c6f", true},     // ASCII
        {"c3a9", true},           // U+00E9
        {"e4b8ad e69687", true},  // CJK
        {"f09f9880", true},       // U+1F600
        {"f48fbfbf", true},       // U+10FFFF
        {"ff", false},            // never valid
        {"80", false},            // lone continuation
        {"c0af", false},          // overlong "/"
        {"e08080", false},        // overlong
        {"eda080", false},        // surrogate U+D800
        {"f4908080", false},      // above U+10FFFF
        {"e4b8", false},          // cut off
        {"c3 41", false},         // missing continuation
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = Hex(c.hex);
        EXPECT_EQ(IsValidUtf8(b.data(), b.size()), c.valid) << c.hex;
    }
}

TEST(WsFrameWriter, HeaderLengthFormsAndMaskedPayload) {
    const uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
    for (size_t length : {size_t{0}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}}) {
        std::vector<uint8_t> payload(length);
        for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(i * 7);
        std::vector<uint8_t> frame;
        AppendWsFrame(frame, true, 0, WS_OP_BINARY, mask, payload.data(), payload.size());
        ASSERT_GE(frame.size(), 6u);
        EXPECT_EQ(frame[0], 0x82);
        EXPECT_TRUE(frame[1] & 0x80) << "client frames are masked";
        size_t header = 2;
        uint64_t announced = frame[1] & 0x7F;
        if (length < 126) {
            EXPECT_EQ(announced, length);
        } else if (length <= 65535) {
            EXPECT_EQ(announced, 126u);
            announced = (frame[2] << 8) | frame[3];
            header = 4;
        } else {
            EXPECT_EQ(announced, 127u);
            announced = 0;
            for (int i = 2; i < 10; ++i) announced = (announced << 8) | frame[i];
            header = 10;
        }
        EXPECT_EQ(announced, length);
        ASSERT_EQ(frame.size(), header + 4 + length);
        EXPECT_TRUE(std::equal(mask, mask + 4, frame.begin() + header));
        for (size_t i = 0; i < length; ++i) {
            ASSERT_EQ(static_cast<uint8_t>(frame[header + 4 + i] ^ mask[i % 4]), payload[i]) << "byte " << i;
        }
    }
    std::vector<uint8_t> frame;
    AppendWsFrame(frame, false, 0, WS_OP_TEXT, mask, nullptr, 0);
    EXPECT_EQ(frame[0], 0x01) << "FIN clear on a non-final fragment";
}

TEST(WsFrameReader, DeliversWholeMessagesAndRefusesProtocolFaults) {
    struct Case {
        const char* name;
        std::string hex;
        std::vector<std::string> events;
        uint16_t failure;
    } cases[] = {
        {"text", "81024869", {"T:Hi"}, 0},
        {"empty binary", "8200", {"B:"}, 0},
        {"fragments with a ping between", "01024869 8901 78 8001 21", {"ping:x", "T:Hi!"}, 0},
        {"stray continuation byte in the last fragment", "0102 c3 a9 8001 a9", {}, WS_CLOSE_INVALID_PAYLOAD},
        {"character split across fragments", "0101c3 8001a9", {"T:\xc3\xa9"}, 0},
        {"16-bit length", "827e0080" + std::string(256, '0'), {"B:" + std::string(128, '\0')}, 0},
        {"close with code and reason", "880503e8627965", {"close:1000:bye"}, 0},
        {"close without code", "8800", {"close:1005:"}, 0},
        {"pong", "8a0161", {"pong:a"}, 0},
        {"masked server frame", "818100000000 41", {}, WS_CLOSE_PROTOCOL_ERROR},
        {"reserved bit", "c10141", {}, WS_CLOSE_PROTOCOL_ERROR},
        {"reserved opcode", "830141", {}, WS_CLOSE_PROTOCOL_ERROR},
        {"fragmented ping", "090141", {}, WS_CLOSE_PROTOCOL_ERROR},
        {"ping over 125 bytes", "897e007e", {}, WS_CLOSE_PROTOCOL_ERROR},
        {"continuation without start", "800141", {}, WS_CLOSE_PROTOCOL_ERROR},
        {"new message inside a fragmented one", "010141 810142", {}, WS_CLOSE_PROTOCOL_ERROR},
        {"invalid UTF-8 text", "8101ff", {}, WS_CLOSE_INVALID_PAYLOAD},
        {"close with one byte", "880103", {}, WS_CLOSE_PROTOCOL_ERROR},
        {"close code 1005 on the wire", "880203ed", {}, WS_CLOSE_PROTOCOL_ERROR},
        {"close reason not UTF-8", "880303e8ff", {}, WS_CLOSE_INVALID_PAYLOAD},
        {"64-bit length with top bit", "827f8000000000000000", {}, WS_CLOSE_PROTOCOL_ERROR},
        {"frame over the limit", "827e0401", {}, WS_CLOSE_TOO_BIG},
        {"fragments over the limit", "027e0200" + std::string(1024, '0') + "807e0201", {}, WS_CLOSE_TOO_BIG},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = Hex(c.hex);
        // Once in one piece and once byte by byte: the split must not matter.
        for (bool split : {false, true}) {
            CWsFrameReader reader(1024);
            Collect sink;
            uint16_t failure = 0;
            if (split) {
                for (size_t i = 0; i < bytes.size() && failure == 0; ++i)
                    failure = reader.Feed(&bytes[i], 1, sink);
            } else {
                failure = reader.Feed(bytes.data(), bytes.size(), sink);
            }
            EXPECT_EQ(failure, c.failure) << c.name << (split ? " (split)" : "");
            if (c.failure == 0) {
                EXPECT_EQ(sink.events, c.events) << c.name << (split ? " (split)" : "");
            }
        }
    }
}

TEST(WsFrameReader, StaysFailedAfterAFault) {
    CWsFrameReader reader(1024);
    Collect sink;
    const std::vector<uint8_t> bad = Hex("c10141");
    const std::vector<uint8_t> good = Hex("81024869");
    EXPECT_EQ(reader.Feed(bad.data(), bad.size(), sink), WS_CLOSE_PROTOCOL_ERROR);
    EXPECT_EQ(reader.Feed(good.data(), good.size(), sink), WS_CLOSE_PROTOCOL_ERROR);
    EXPECT_TRUE(sink.events.empty());
}

TEST(WsHandshake, AcceptValueAndFreshKeys) {
    // The worked example of the WebSocket protocol's opening handshake.
    EXPECT_EQ(ComputeWebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const std::string a = MakeWebSocketKey();
    const std::string b = MakeWebSocketKey();
    ASSERT_EQ(a.size(), 24u);
    EXPECT_NE(a, b);
    unsigned char raw[32];
    const int n =
        EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size()));
    EXPECT_EQ(n - 2, 16) << "24 Base64 characters with two pad characters carry 16 bytes";
    EXPECT_EQ(a.substr(22), "==");
    EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>("foob"), 4), "Zm9vYg==");
}

TEST(WebSocketUrl, ParsesWsAndWssAndRefusesTheRest) {
    struct Case {
        const char* url;
        bool ok;
        bool secure;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"wss://push.example.com", true, true, "push.example.com", 443, "/"},
        {"ws://push.example.com", true, false, "push.example.com", 80, "/"},
        {"WSS://Push.Example.COM:8443/iot?x=1#frag", true, true, "push.example.com", 8443, "/iot?x=1"},
        {"ws://127.0.0.1:9000/a", true, false, "127.0.0.1", 9000, "/a"},
        {"wss://[::1]:4433/", true, true, "::1", 4433, "/"},
        {"https://push.example.com", false, false, "", 0, ""},
        {"wss://user@push.example.com", false, false, "", 0, ""},
        {"wss://:443", false, false, "", 0, ""},
        {"wss://host:0", false, false, "", 0, ""},
        {"wss://host:65536", false, false, "", 0, ""},
        {"wss://host:12ab", false, false, "", 0, ""},
        {"wss://host:", false, false, "", 0, ""},
        {"wss://ho st", false, false, "", 0, ""},
        {"wss://host\r\nX: y", false, false, "", 0, ""},
        {"push.example.com", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        const auto ep = ParseWebSocketUrl(c.url);
        ASSERT_EQ(ep.has_value(), c.ok) << c.url;
        if (!ep) continue;
        EXPECT_EQ(ep->secure, c.secure) << c.url;
        EXPECT_EQ(ep->host, c.host) << c.url;
        EXPECT_EQ(ep->port, c.port) << c.url;
        EXPECT_EQ(ep->path, c.path) << c.url;
    }
    EXPECT_EQ(HostHeaderValue(*ParseWebSocketUrl("wss://[::1]:4433")), "[::1]:4433");
    EXPECT_EQ(HostHeaderValue(*ParseWebSocketUrl("wss://h.example:443")), "h.example");
}

// The one URL reader: what decides where a request goes, including the
// forms where looser readers disagree about the host.
TEST(Url, PartsOriginsAndTheCredentialHostRule) {
    struct Case {
        const char* url;
        bool ok;
        const char* scheme;
        const char* host;
        int port;
        const char* target;
        const char* userInfo;
    } cases[] = {
        {"https://API.Example.test/a?b=1#f", true, "https", "api.example.test", 443, "/a?b=1", ""},
        {"http://h.test:8080", true, "http", "h.test", 8080, "/", ""},
        {"ipp://printer.local/printers/q", true, "ipp", "printer.local", 631, "/printers/q", ""},
        {"smb://user:secret@host/queue", true, "smb", "host", 0, "/queue", "user:secret"},
        {"https://a@b@h.test/", true, "https", "h.test", 443, "/", "a@b"},
        {"https://[::1]:8443/x", true, "https", "::1", 8443, "/x", ""},
        {"hp:/usb/LaserJet?serial=1", true, "hp", "", 0, "/usb/LaserJet?serial=1", ""},
        {"file:///tmp/out.pdf", true, "file", "", 0, "/tmp/out.pdf", ""},
        {"https://h.test:0/", false, "", "", 0, "", ""},
        {"https://h.test:65536/", false, "", "", 0, "", ""},
        {"https://h.test:/", false, "", "", 0, "", ""},
        {"https:///path", false, "", "", 0, "", ""},
        {"https://api.example.test\\@evil.test/", false, "", "", 0, "", ""},
        {"https://evil.test\\.api.example.test/", false, "", "", 0, "", ""},
        {"https://h.test/a b", false, "", "", 0, "", ""},
        {"https://h\ttest/", false, "", "", 0, "", ""},
        {"https://h^.test/", false, "", "", 0, "", ""},
        {"https://[::1/", false, "", "", 0, "", ""},
        {"1https://h.test/", false, "", "", 0, "", ""},
        {"COM1:", false, "", "", 0, "", ""},
        {"no scheme", false, "", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        const auto u = ParseUrl(c.url);
        ASSERT_EQ(u.has_value(), c.ok) << c.url;
        if (!u) continue;
        EXPECT_EQ(u->scheme, c.scheme) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->target, c.target) << c.url;
        EXPECT_EQ(u->userInfo, c.userInfo) << c.url;
    }
    EXPECT_EQ(ParseUrl("smb://user:secret@host/q")->userInfoOffset, 6u);

    struct Origin {
        const char* a;
        const char* b;
        bool same;
    } origins[] = {
        {"https://api.example.test/a", "https://API.example.test:443/b", true},
        {"https://api.example.test/", "https://api.example.test:8443/", false},
        {"https://api.example.test/", "http://api.example.test/", false},
        {"https://api.example.test/", "https://api.example.test.evil.test/", false},
        {"https://api.example.test/", "https://evil.test/?https://api.example.test/", false},
    };
    for (const Origin& o : origins) EXPECT_EQ(SameOrigin(o.a, o.b), o.same) << o.a << " " << o.b;

    EXPECT_TRUE(IsOnHttpsHost("https://api.example.test/x", "api.example.test"));
    EXPECT_TRUE(IsOnHttpsHost("https://api.example.test:8443/x", "api.example.test:8443"));
    EXPECT_FALSE(IsOnHttpsHost("https://api.example.test:8443/x", "api.example.test"));
    EXPECT_FALSE(IsOnHttpsHost("http://api.example.test/x", "api.example.test"));
    EXPECT_FALSE(IsOnHttpsHost("https://api.example.test@evil.test/x", "api.example.test"));
    EXPECT_FALSE(IsOnHttpsHost("https://api.example.test/x", ""));
}

TEST(CookieJar, KeepsMatchesAndExpires) {
    using namespace std::chrono;
    const auto t0 = system_clock::from_time_t(1'700'000'000);
    CCookieJar jar;
    EXPECT_TRUE(jar.SetCookie("sid=abc; Path=/", "push.example.com", "/iot", t0));
    EXPECT_TRUE(jar.SetCookie("lang=zh", "push.example.com", "/api/v1/x", t0));  // default path /api/v1
    EXPECT_TRUE(jar.SetCookie("tok=1; Secure; HttpOnly", "push.example.com", "/", t0));
    EXPECT_TRUE(jar.SetCookie("wide=1; Domain=.example.com", "push.example.com", "/", t0));
    EXPECT_TRUE(jar.SetCookie("short=1; Max-Age=10", "push.example.com", "/", t0));
    EXPECT_FALSE(jar.SetCookie("evil=1; Domain=other.com", "push.example.com", "/", t0));
    EXPECT_FALSE(jar.SetCookie("tld=1; Domain=com", "push.example.com", "/", t0));
    EXPECT_FALSE(jar.SetCookie("novalue", "push.example.com", "/", t0));
    EXPECT_FALSE(jar.SetCookie("=x", "push.example.com", "/", t0));

    EXPECT_EQ(jar.CookieHeader("push.example.com", "/iot", true, t0), "sid=abc; tok=1; wide=1; short=1");
    EXPECT_EQ(jar.CookieHeader("push.example.com", "/iot", false, t0), "sid=abc; wide=1; short=1")
        << "Secure cookies stay off plain connections";
    EXPECT_EQ(jar.CookieHeader("push.example.com", "/api/v1/y", false, t0),
              "lang=zh; sid=abc; wide=1; short=1")
        << "longer paths first";
    EXPECT_EQ(jar.CookieHeader("push.example.com", "/api/v10", false, t0), "sid=abc; wide=1; short=1")
        << "a path prefix must end at a slash";
    EXPECT_EQ(jar.CookieHeader("other.example.com", "/", true, t0), "wide=1")
        << "host-only cookies stay home";
    EXPECT_EQ(jar.CookieHeader("push.example.com", "/", false, t0 + seconds(11)), "sid=abc; wide=1")
        << "Max-Age ran out";

    EXPECT_TRUE(jar.SetCookie("sid=new; Path=/", "push.example.com", "/", t0));
    EXPECT_TRUE(jar.SetCookie("wide=0; Domain=example.com; Max-Age=0", "push.example.com", "/", t0));
    EXPECT_TRUE(jar.SetCookie("lang=x; Path=/api/v1; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
                              "push.example.com", "/", t0));
    EXPECT_EQ(jar.CookieHeader("push.example.com", "/api/v1", false, t0), "sid=new; short=1")
        << "replaced by name, domain and path; removed by Max-Age=0 and a past Expires";
}

TEST(CookieJar, ParsesHttpDates) {
    using namespace std::chrono;
    struct Case {
        const char* text;
        bool ok;
        time_t when;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", true, 784111777},
        {"Sun Nov  6 08:49:37 1994", true, 784111777},
        {"06 Nov 1994", false, 0},
        {"Sun, 32 Nov 1994 08:49:37 GMT", false, 0},
        {"Sun, 06 Foo 1994 08:49:37 GMT", false, 0},
        {"Sun, 06 Nov 1994 25:49:37 GMT", false, 0},
    };
    for (const Case& c : cases) {
        system_clock::time_point t;
        EXPECT_EQ(ParseHttpDate(c.text, t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(system_clock::to_time_t(t), c.when) << c.text;
        }
    }
}
