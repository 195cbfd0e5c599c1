/*
 * Turns a method, path and headers into the text of a request head, and judges whether reply
 * headers accept a WebSocket upgrade. ComposeHttpRequest finishes its checks before it writes any
 * text. The expectedAccept it derives from a new key is the kind of value Accepts compares with
 * what Note has gathered from the reply.
 */
#include "platform/netkit/httpmessage.h"

#include <algorithm>
#include <cstring>

#include "platform/netkit/wshandshake.h"
#include "platform/soui/core/sstrutil.h"

namespace platform {

namespace {

using SOUI::EqualsNoCaseAscii;

bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // The range test comes first, which also keeps a zero byte from matching the terminator
        // that strchr would find.
        return c > 0x20 && c < 0x7F && !std::strchr("\"(),/:;<=>?@[\\]{}", c);
    });
}

bool IsFieldValue(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass, as does an empty value. CR and LF do not, so a value cannot
        // begin another header line.
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

}  // namespace

bool HasHeaderToken(std::string_view value, std::string_view token) {
    size_t pos = 0;
    // With <= an empty last item is examined too. For "a, b" the items start at 0 and 2, then pos
    // becomes 5 and the loop ends.
    while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        if (comma == std::string_view::npos) comma = value.size();
        if (EqualsNoCaseAscii(SOUI::TrimSpacesAndTabs(value.substr(pos, comma - pos)), token)) return true;
        pos = comma + 1;
    }
    return false;
}

std::optional<THttpRequestHead> ComposeHttpRequest(
    std::string_view method, std::string_view path, const std::vector<THeader>& headers, size_t bodyLength,
    std::string_view hostHeader, const std::function<std::string(std::string_view target)>& cookiesFor) {
    if (!IsToken(method) || EqualsNoCaseAscii(method, "HEAD")) return std::nullopt;
    THttpRequestHead head;
    // An empty path becomes "/", and "a?b=1" becomes "/a?b=1".
    head.target = !path.empty() && path.front() == '/' ? std::string(path) : "/" + std::string(path);
    if (std::any_of(head.target.begin(), head.target.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
        return std::nullopt;
    }
    bool haveHost = false, haveCookie = false;
    // This pass must finish before any header is written: the Upgrade header may come last, yet it
    // decides which earlier ones are dropped.
    for (const THeader& h : headers) {
        if (!IsToken(h.name) || !IsFieldValue(h.value)) return std::nullopt;
        if (EqualsNoCaseAscii(h.name, "Upgrade") && HasHeaderToken(h.value, "websocket")) head.upgrade = true;
        if (EqualsNoCaseAscii(h.name, "Host")) haveHost = true;
        if (EqualsNoCaseAscii(h.name, "Cookie")) haveCookie = true;
    }
    std::string key;
    if (head.upgrade) {
        key = MakeWebSocketKey();
        head.expectedAccept = ComputeWebSocketAccept(key);
        // An empty expectation could never be met by Accepts, so the request is refused here.
        if (key.empty() || head.expectedAccept.empty()) return std::nullopt;
    }
    std::string& text = head.text;
    text.reserve(256);
    text.append(method).append(" ").append(head.target).append(" HTTP/1.1\r\n");
    if (!haveHost) text.append("Host: ").append(hostHeader).append("\r\n");
    for (const THeader& h : headers) {
        if (EqualsNoCaseAscii(h.name, "Content-Length")) continue;
        if (head.upgrade && (EqualsNoCaseAscii(h.name, "Sec-WebSocket-Key") ||
                             EqualsNoCaseAscii(h.name, "Sec-WebSocket-Version") ||
                             EqualsNoCaseAscii(h.name, "Sec-WebSocket-Extensions"))) {
            continue;
        }
        text.append(h.name).append(": ").append(h.value).append("\r\n");
    }
    if (head.upgrade) {
        text.append("Sec-WebSocket-Key: ").append(key).append("\r\n");
        text.append("Sec-WebSocket-Version: 13\r\n");
    }
    if (cookiesFor && !haveCookie) {
        const std::string cookies = cookiesFor(head.target);
        if (!cookies.empty()) text.append("Cookie: ").append(cookies).append("\r\n");
    }
    // A POST without a body sends "Content-Length: 0"; a GET without one sends no length.
    if (bodyLength > 0 || EqualsNoCaseAscii(method, "POST") || EqualsNoCaseAscii(method, "PUT")) {
        text.append("Content-Length: ").append(std::to_string(bodyLength)).append("\r\n");
    }
    text.append("\r\n");
    return head;
}

void TUpgradeReplyHeaders::Note(std::string_view name, std::string_view value) {
    if (EqualsNoCaseAscii(name, "Upgrade")) {
        upgrade = value;
    } else if (EqualsNoCaseAscii(name, "Connection")) {
        // Replies with "keep-alive" and "Upgrade" in separate headers give "keep-alive, Upgrade",
        // which HasHeaderToken can search. For Upgrade and Sec-WebSocket-Accept the last value
        // wins.
        if (!connection.empty()) connection += ", ";
        connection += value;
    } else if (EqualsNoCaseAscii(name, "Sec-WebSocket-Accept")) {
        accept = value;
    } else if (EqualsNoCaseAscii(name, "Sec-WebSocket-Extensions")) {
        extensions = true;
    }
}

bool TUpgradeReplyHeaders::Accepts(std::string_view expectedAccept) const {
    // The accept value is base64, so unlike the other two it is compared with case.
    return EqualsNoCaseAscii(upgrade, "websocket") && HasHeaderToken(connection, "upgrade") &&
           !expectedAccept.empty() && accept == expectedAccept && !extensions;
}

}  // namespace platform
