// Request heads and upgrade replies: the HTTP rules of the client, checked
// without a connection.
#include "platform/netkit/httpmessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/netkit/wshandshake.h"

using namespace platform;

namespace {

// The value of the first header called name in a composed head ("" if none).
std::string HeaderValue(const std::string& head, const std::string& name) {
    // The leading line end ties the match to the start of a header line, so "Host" is not found
    // inside "X-Host: a". The search is case-sensitive, which the checks on "host" and "cookie"
    // below rely on.
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    // If no line end follows, find gives npos and substr cuts the huge length down to the rest of
    // the text. An empty value and a missing header both come back as "", so tests that need true
    // absence use Count.
    return head.substr(start, head.find("\r\n", start) - start);
}

// Matches are case-sensitive and may overlap, since the search resumes one character on: "aa" in
// "aaa" counts 2. It looks at the whole text, not only at header names.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(HttpRequestHead, RefusesWhatCouldSplitOrConfuseTheRequest) {
    struct {
        const char* label;
        std::string method, path;
        std::vector<THeader> headers;
    } cases[] = {
        {"empty method", "", "/", {}},
        {"method with a blank", "GE T", "/", {}},
        {"HEAD has no body to read", "head", "/", {}},
        {"blank in the target", "GET", "/a b", {}},
        {"line end in the target", "GET", "/a\r\nX: 1", {}},
        {"DEL in the target", "GET", "/a\x7F", {}},
        {"header name with a colon", "GET", "/", {{"X:Y", "1"}}},
        {"line end in a header value", "GET", "/", {{"X-Id", "1\r\nEvil: 2"}}},
        {"bare CR in a header value", "GET", "/", {{"X-Id", "1\r2"}}},
    };
    // A refusal shows as a result that tests false. EXPECT rather than ASSERT lets the remaining
    // rows run after a failure, and the label tells which one failed.
    for (const auto& c : cases)
        EXPECT_FALSE(ComposeHttpRequest(c.method, c.path, c.headers, 0, "h", nullptr)) << c.label;
}

TEST(HttpRequestHead, HostLengthAndCookiesFollowTheirRules) {
    // Shared by all the requests in this test, so the count checked further down depends on their
    // order.
    int asked = 0;
    // Answers only for the exact target with its leading slash and query. The path below is given
    // without the slash, so getting "sid=abc" also shows that the callback sees the completed
    // target.
    auto cookies = [&](std::string_view target) {
        ++asked;
        return target == "/api/list?x=1" ? std::string("sid=abc") : std::string();
    };
    // The body length of 5 competes with the caller's 999. The tab in X-Tab must survive, although
    // other control characters such as CR are refused in a value.
    auto head = ComposeHttpRequest("POST", "api/list?x=1", {{"Content-Length", "999"}, {"X-Tab", "a\tb"}}, 5,
                                   "cloud.example:8443", cookies);
    // ASSERT ends the test here, because the lines below dereference the result.
    ASSERT_TRUE(head);
    EXPECT_EQ(head->target, "/api/list?x=1");
    EXPECT_EQ(head->text.substr(0, head->text.find("\r\n")), "POST /api/list?x=1 HTTP/1.1");
    EXPECT_EQ(HeaderValue(head->text, "Host"), "cloud.example:8443");
    EXPECT_EQ(HeaderValue(head->text, "Content-Length"), "5") << "the caller's length is dropped";
    // HeaderValue sees only the first match, so a second, conflicting length would show up only in
    // this count.
    EXPECT_EQ(Count(head->text, "Content-Length"), 1u);
    EXPECT_EQ(HeaderValue(head->text, "X-Tab"), "a\tb");
    EXPECT_EQ(HeaderValue(head->text, "Cookie"), "sid=abc");
    // One line end closes the last header and the next forms the blank line that ends the head.
    EXPECT_TRUE(head->text.ends_with("\r\n\r\n"));
    EXPECT_FALSE(head->upgrade);

    // The caller's own Host and Cookie win; an empty POST still says 0.
    head = ComposeHttpRequest("POST", "/", {{"host", "other"}, {"cookie", "mine=1"}}, 0, "cloud.example",
                              cookies);
    ASSERT_TRUE(head);
    // The caller's lower-case "host" does not match here, so zero means that no second Host was
    // added beside it.
    EXPECT_EQ(Count(head->text, "Host: "), 0u);
    EXPECT_EQ(HeaderValue(head->text, "host"), "other");
    EXPECT_EQ(HeaderValue(head->text, "Cookie"), "");
    EXPECT_EQ(HeaderValue(head->text, "Content-Length"), "0");
    // The single call came from the first request. Keep this check ahead of the next request,
    // which uses the same callback.
    EXPECT_EQ(asked, 1) << "not asked when the caller sends a Cookie";

    head = ComposeHttpRequest("GET", "/", {}, 0, "h", cookies);
    ASSERT_TRUE(head);
    EXPECT_EQ(Count(head->text, "Content-Length"), 0u) << "a GET without a body has no length";
    EXPECT_EQ(Count(head->text, "Cookie"), 0u) << "an empty answer sends no Cookie";
}

TEST(HttpRequestHead, UpgradeGetsAFreshKeyInPlaceOfTheCallers) {
    auto head = ComposeHttpRequest("GET", "/ws",
                                   {{"Upgrade", "WebSocket"},
                                    {"Connection", "Upgrade"},
                                    {"Sec-WebSocket-Key", "stale"},
                                    {"Sec-WebSocket-Version", "8"},
                                    {"Sec-WebSocket-Extensions", "permessage-deflate"}},
                                   0, "h", nullptr);
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->upgrade);
    const std::string key = HeaderValue(head->text, "Sec-WebSocket-Key");
    // A WebSocket key is 16 bytes in base64: six groups of four characters, padding included, make
    // 24.
    EXPECT_EQ(key.size(), 24u);
    // The expected answer must come from the key actually sent, not from the caller's "stale", or
    // a correct server reply would be turned down.
    EXPECT_EQ(head->expectedAccept, ComputeWebSocketAccept(key));
    EXPECT_EQ(Count(head->text, "Sec-WebSocket-Key"), 1u);
    EXPECT_EQ(HeaderValue(head->text, "Sec-WebSocket-Version"), "13");
    EXPECT_EQ(Count(head->text, "Sec-WebSocket-Version"), 1u);
    EXPECT_EQ(Count(head->text, "Extensions"), 0u) << "no extension is offered";

    // The lower-case spelling is used this time, and the two keys must differ from one request to
    // the next.
    auto again = ComposeHttpRequest("GET", "/ws", {{"Upgrade", "websocket"}}, 0, "h", nullptr);
    ASSERT_TRUE(again);
    EXPECT_NE(HeaderValue(again->text, "Sec-WebSocket-Key"), key);
}

TEST(HttpUpgradeReply, AcceptsOnlyAWholeValidAcceptance) {
    // One fixed text serves as both the reply's header and the expected value, so these cases test
    // the comparison without computing anything.
    const std::string accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    struct {
        const char* label;
        std::vector<THeader> headers;
        std::string expected;
        bool accepted;
    } cases[] = {
        {"valid",
         {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", accept}},
         accept,
         true},
        {"any case, upgrade among other tokens",
         {{"upgrade", "WebSocket"}, {"connection", "keep-alive, upgrade"}, {"sec-websocket-accept", accept}},
         accept,
         true},
        {"Connection split over two headers",
         {{"Upgrade", "websocket"},
          {"Connection", "keep-alive"},
          {"Connection", "Upgrade"},
          {"Sec-WebSocket-Accept", accept}},
         accept,
         true},
        {"wrong accept",
         {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", "x"}},
         accept,
         false},
        {"accept differs in case",
         {{"Upgrade", "websocket"},
          {"Connection", "Upgrade"},
          {"Sec-WebSocket-Accept", "S3PPLMBITXAQ9KYGZZHZRBK+XOO="}},
         accept,
         false},
        {"nothing expected",
         {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", ""}},
         "",
         false},
        {"no Connection", {{"Upgrade", "websocket"}, {"Sec-WebSocket-Accept", accept}}, accept, false},
        {"other protocol",
         {{"Upgrade", "h2c"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", accept}},
         accept,
         false},
        {"an extension nobody offered",
         {{"Upgrade", "websocket"},
          {"Connection", "Upgrade"},
          {"Sec-WebSocket-Accept", accept},
          {"Sec-WebSocket-Extensions", "permessage-deflate"}},
         accept,
         false},
    };
    for (const auto& c : cases) {
        // A new object for each case, because Note gathers headers over several calls: the split
        // Connection case needs both of its values, and leftovers from an earlier case would spoil
        // the next.
        TUpgradeReplyHeaders reply;
        for (const THeader& h : c.headers) reply.Note(h.name, h.value);
        // Asked only after the last header is noted. Upgrade and Connection values match in any
        // case, but the accept text must match exactly. With "" expected, even an equal, empty
        // header is refused.
        EXPECT_EQ(reply.Accepts(c.expected), c.accepted) << c.label;
    }
}
