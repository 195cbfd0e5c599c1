// The HTTP/1.1 pieces of the client that need no connection: checking and
// composing a request head, and collecting the parts of a reply head that
// decide a WebSocket upgrade.  Pure functions and plain data, so that the
// connection code only moves bytes and the rules can be tested alone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/netkit/httpclient.h"

namespace platform {

// True when the comma-separated header value lists token (any case, blanks
// around items ignored), e.g. HasHeaderToken("keep-alive, Upgrade", "upgrade").
bool HasHeaderToken(std::string_view value, std::string_view token);

// A request head ready for the wire, with what the connection must remember.
struct THttpRequestHead {
    std::string text;            // request line and headers, up to and with the blank line
    std::string target;          // the request target as sent (a "/" put in front)
    bool upgrade = false;        // the request asks for a WebSocket upgrade
    std::string expectedAccept;  // the Sec-WebSocket-Accept the server must answer (upgrade only)
};

// Composes the head of a request whose body has bodyLength bytes.
// - method must be an HTTP token other than HEAD (a HEAD reply carries no
//   body, which the reply reader does not expect); the target may not hold
//   blanks or control bytes; header names must be tokens and values free of
//   line breaks and control bytes.  Anything else gives nullopt.
// - hostHeader is sent as Host unless the caller passes its own.
// - Content-Length is always ours: sent when there is a body or the method
//   is POST or PUT, and a caller's copy is dropped.
// - An "Upgrade: websocket" header makes it an opening handshake: a fresh
//   Sec-WebSocket-Key and version 13 replace the caller's Sec-WebSocket-Key,
//   -Version and -Extensions (no extension is ever offered).
// - cookiesFor, when set and the caller sends no Cookie, is asked for the
//   Cookie value of the target; an empty answer sends none.
std::optional<THttpRequestHead> ComposeHttpRequest(
    std::string_view method, std::string_view path, const std::vector<THeader>& headers, size_t bodyLength,
    std::string_view hostHeader, const std::function<std::string(std::string_view target)>& cookiesFor);

// The headers of one reply that decide a WebSocket upgrade.  Note() is fed
// every complete header; a repeated Connection header adds to the list.
struct TUpgradeReplyHeaders {
    std::string upgrade;
    std::string connection;
    std::string accept;
    bool extensions = false;  // the server named an extension (none was offered)

    void Note(std::string_view name, std::string_view value);
    // True for a valid acceptance of a request that expects expectedAccept:
    // "Upgrade: websocket", "Connection" listing "upgrade", the exact accept
    // value and no extension.  An empty expectation is never met.
    bool Accepts(std::string_view expectedAccept) const;
};

}  // namespace platform
