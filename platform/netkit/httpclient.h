// An HTTP client connection that can be upgraded to a WebSocket, with its
// I/O on a thread of its own and its events delivered to a listener.
//
//   CHttpClient client(&listener, options);
//   client.Start("wss://push.example.com");    // returns at once
//   // listener.OnHandShake: client.SendRequest("GET", "iot", upgradeHeaders)
//   // listener.OnUpgrade(HUT_WEB_SOCKET): client.SendWSMessage(...)
//   // listener.OnWSMessageHeader/Body/Complete: one whole message each
//   // listener.OnClose: the connection is over (exactly once per Start)
//
// Every listener callback runs on the client's I/O thread, one at a time.
// Sending and stopping may be called from any thread, including from inside
// a callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/netkit/wsframe.h"

namespace platform {

// What a callback tells the kit.  HR_OK and HR_IGNORE both let the
// connection go on; HR_ERROR makes the kit drop the connection.
enum EnHandleResult { HR_OK = 0, HR_IGNORE = 1, HR_ERROR = 2 };

enum EnHttpUpgradeType { HUT_NONE = 0, HUT_HTTP_TUNNEL = 1, HUT_WEB_SOCKET = 2, HUT_UNKNOWN = -1 };

// Why a connection ended, with the meaning of OnClose's errorCode:
//   SO_RESOLVE   the host name did not resolve; errorCode is the getaddrinfo code
//   SO_CONNECT   no TCP connection; errno (ETIMEDOUT after the connect time-out)
//   SO_TLS       the TLS handshake failed; the X509_V_ERR_* result when the
//                certificate or host name was refused, else -1 (ETIMEDOUT
//                after the connect time-out)
//   SO_SEND      writing failed; errno
//   SO_RECEIVE   reading failed; errno, ETIMEDOUT when a reply or data did
//                not come in time, EPROTO when the reply was not valid HTTP,
//                EMSGSIZE when a reply head or body was too large, and 0 when
//                the peer ended the connection without a WebSocket close
// A callback that returns HR_ERROR ends the connection with ECANCELED and
// the operation it belongs to (SO_CONNECT, SO_SEND or SO_RECEIVE).
//   SO_UPGRADE   a WebSocket upgrade was refused: the reply's HTTP status, or
//                101 when the status was right but the reply was not a valid
//                acceptance (wrong Sec-WebSocket-Accept, missing Upgrade or
//                Connection header, an extension that was not offered)
//   SO_WS_PROTOCOL the server broke the WebSocket protocol; errorCode is the
//                close code the kit sent (1002, 1007 or 1009)
//   SO_CLOSE     the close handshake ended the connection; errorCode is the
//                server's close code (1005 when its close frame had none,
//                1006 when it never answered our close in time)
enum EnSocketOperation {
    SO_UNKNOWN = 0,
    SO_RESOLVE,
    SO_CONNECT,
    SO_TLS,
    SO_SEND,
    SO_RECEIVE,
    SO_UPGRADE,
    SO_WS_PROTOCOL,
    SO_CLOSE,
};

const char* SocketOperationName(EnSocketOperation operation);

struct THeader {
    std::string name;
    std::string value;
};

class CHttpClient;

// The events of one client, HTTP side first, then the connection side.
// All run on the client's I/O thread.  sender is the client the event
// belongs to; it is valid during the call.
class IHttpClientListener {
public:
    virtual ~IHttpClientListener() = default;

    // HTTP replies to SendRequest, in the order the parser meets them.
    virtual EnHandleResult OnMessageBegin(CHttpClient* sender) = 0;
    virtual EnHandleResult OnStatusLine(CHttpClient* sender, int status, std::string_view reason) = 0;
    virtual EnHandleResult OnHeader(CHttpClient* sender, std::string_view name, std::string_view value) = 0;
    virtual EnHandleResult OnHeadersComplete(CHttpClient* sender) = 0;
    virtual EnHandleResult OnBody(CHttpClient* sender, const uint8_t* data, size_t length) = 0;
    virtual EnHandleResult OnChunkHeader(CHttpClient* sender, uint64_t length) = 0;
    virtual EnHandleResult OnChunkComplete(CHttpClient* sender) = 0;
    virtual EnHandleResult OnMessageComplete(CHttpClient* sender) = 0;
    // A valid WebSocket acceptance (status 101, Upgrade and Connection
    // headers, the right Sec-WebSocket-Accept) arrived: from here on the
    // connection carries WebSocket frames and SendWSMessage works.  Called
    // before any frame that came with the reply is delivered.
    virtual EnHandleResult OnUpgrade(CHttpClient* sender, EnHttpUpgradeType type) = 0;
    // The reply was not valid HTTP; the connection is dropped afterwards.
    virtual EnHandleResult OnParseError(CHttpClient* sender, int errorCode, std::string_view description) = 0;

    // One whole text or binary message: fragments are reassembled first, so
    // final is always true and bodyLength is the message's full length.  The
    // body comes in a single OnWSMessageBody call (none for an empty
    // message).  Ping, pong and close frames are answered by the kit and not
    // delivered.
    virtual EnHandleResult OnWSMessageHeader(CHttpClient* sender, bool final, uint8_t rsv, uint8_t opcode,
                                             uint64_t bodyLength) = 0;
    virtual EnHandleResult OnWSMessageBody(CHttpClient* sender, const uint8_t* data, size_t length) = 0;
    virtual EnHandleResult OnWSMessageComplete(CHttpClient* sender) = 0;

    // Connection side.  OnPrepareConnect gets each socket before it
    // connects (for socket options); OnConnect follows the TCP connection;
    // OnHandShake follows the TLS handshake (for ws:// right after
    // OnConnect): the connection is ready for SendRequest.  OnSend reports
    // bytes written; a frame that a sending thread wrote straight to the
    // socket is reported later, on the I/O thread, possibly with others.
    virtual EnHandleResult OnPrepareConnect(CHttpClient* sender, int socket) = 0;
    virtual EnHandleResult OnConnect(CHttpClient* sender) = 0;
    virtual EnHandleResult OnHandShake(CHttpClient* sender) = 0;
    virtual EnHandleResult OnSend(CHttpClient* sender, size_t length) = 0;
    virtual EnHandleResult OnReceive(CHttpClient* sender, const uint8_t* data, size_t length) = 0;
    // The connection is over (see EnSocketOperation).  Called exactly once
    // for each successful Start, unless Stop came first; the result is not
    // used.  Start called meanwhile from another thread waits for this
    // call to return.
    virtual EnHandleResult OnClose(CHttpClient* sender, EnSocketOperation operation, int errorCode) = 0;
};

// A listener that accepts every event and does nothing: derive from it and
// override what you need.
class CHttpClientListener : public IHttpClientListener {
public:
    EnHandleResult OnMessageBegin(CHttpClient*) override { return HR_OK; }
    EnHandleResult OnStatusLine(CHttpClient*, int, std::string_view) override { return HR_OK; }
    EnHandleResult OnHeader(CHttpClient*, std::string_view, std::string_view) override { return HR_OK; }
    EnHandleResult OnHeadersComplete(CHttpClient*) override { return HR_OK; }
    EnHandleResult OnBody(CHttpClient*, const uint8_t*, size_t) override { return HR_OK; }
    EnHandleResult OnChunkHeader(CHttpClient*, uint64_t) override { return HR_OK; }
    EnHandleResult OnChunkComplete(CHttpClient*) override { return HR_OK; }
    EnHandleResult OnMessageComplete(CHttpClient*) override { return HR_OK; }
    EnHandleResult OnUpgrade(CHttpClient*, EnHttpUpgradeType) override { return HR_OK; }
    EnHandleResult OnParseError(CHttpClient*, int, std::string_view) override { return HR_OK; }
    EnHandleResult OnWSMessageHeader(CHttpClient*, bool, uint8_t, uint8_t, uint64_t) override {
        return HR_IGNORE;
    }
    EnHandleResult OnWSMessageBody(CHttpClient*, const uint8_t*, size_t) override { return HR_IGNORE; }
    EnHandleResult OnWSMessageComplete(CHttpClient*) override { return HR_IGNORE; }
    EnHandleResult OnPrepareConnect(CHttpClient*, int) override { return HR_IGNORE; }
    EnHandleResult OnConnect(CHttpClient*) override { return HR_OK; }
    EnHandleResult OnHandShake(CHttpClient*) override { return HR_OK; }
    EnHandleResult OnSend(CHttpClient*, size_t) override { return HR_IGNORE; }
    EnHandleResult OnReceive(CHttpClient*, const uint8_t*, size_t) override { return HR_IGNORE; }
    EnHandleResult OnClose(CHttpClient*, EnSocketOperation, int) override { return HR_OK; }
};

struct THttpClientOptions {
    // PEM file of CAs trusted on top of the system's store; empty for none.
    std::string caFile;
    // TCP connect and TLS handshake together, in ms, counted from the start
    // of the name lookup (which itself runs to the resolver's own limit).
    unsigned connectTimeoutMs = 10000;
    // An HTTP reply must be complete this long after its request went out.
    unsigned responseTimeoutMs = 30000;
    // The connection is dropped when nothing arrives for this long; 0 = never.
    unsigned idleTimeoutMs = 0;
    // How long to wait for the server's side of the close handshake.
    unsigned closeTimeoutMs = 3000;
    // Largest WebSocket message accepted (whole, after reassembly); larger
    // ones end the connection with close code 1009.
    size_t maxMessageBytes = 16 * 1024 * 1024;
    // Largest HTTP reply head (status line and headers) and body accepted.
    size_t maxHeaderBytes = 64 * 1024;
    size_t maxBodyBytes = 16 * 1024 * 1024;
    // Most bytes waiting to be sent; a send that would go beyond is refused.
    size_t maxQueuedBytes = 64 * 1024 * 1024;
    // Plain ws:// (no TLS) is refused unless this is set.  Only a test
    // setup that names a ws:// URL in its settings sets it.
    bool allowPlainWs = false;
    // Connection overrides in the form of libcurl's CONNECT_TO (see
    // ApplyConnectTo in endpoint.h): the TCP connection goes to the address
    // an entry names while TLS still verifies the URL's host name.  Tests and
    // the demo point the programs at the local cloud this way.
    std::vector<std::string> connectTo;
};

class CHttpClient {
public:
    // listener is not owned and must outlive the client (or its Stop).
    explicit CHttpClient(IHttpClientListener* listener, THttpClientOptions options = {});
    // Stops the connection like Stop.  May be called from inside one of
    // this client's callbacks: the I/O thread then finishes on its own and
    // calls nothing more.
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Keeps the cookies of Set-Cookie reply headers for this client and
    // sends them with its later requests.  Off by default.
    void SetUseCookie(bool use);
    bool IsUseCookie() const;

    // Connects to url ("wss://..." TLS, verified; "ws://..." plain TCP only
    // with allowPlainWs) asynchronously: returns at once, the outcome comes
    // through the listener.  A client whose connection has ended (or was
    // stopped) may be started again.  Returns false, with no callback, when
    // the URL is invalid or plain ws:// is not allowed, the TLS context or CA
    // file cannot be set up, the connection is still open (Stop it first), or
    // it is called from this client's own I/O thread.
    bool Start(std::string_view url);

    // Ends the connection at once (no close handshake: send a close frame
    // first for that).  After Stop returns, no callback of this client runs
    // any more, except when Stop is called from inside a callback: then the
    // callback in progress is the last.  Stop waits for a callback in
    // progress, so do not call it holding a lock that a callback takes.
    // Returns false when not running.
    bool Stop();

    // True between OnHandShake and the end of the connection.
    bool IsConnected() const;
    // True between OnUpgrade and the start of the closing.
    bool IsUpgraded() const;

    // Queues an HTTP/1.1 request.  A path without a leading "/" gets one.
    // The Host header is added when missing, and with cookies on a Cookie
    // header from this client's cookies.  A request carrying "Upgrade:
    // websocket" becomes the WebSocket opening request: the kit puts in a
    // fresh random Sec-WebSocket-Key and version 13, and leaves out any
    // Sec-WebSocket-Extensions header, since it compresses nothing.  Returns
    // false when not connected, after an upgrade request, for HEAD (whose
    // reply has no body to frame), when the method or a header name is not
    // a token, a value or the path holds a line break or control character,
    // or when the send queue is full.
    bool SendRequest(std::string_view method, std::string_view path, const std::vector<THeader>& headers,
                     const uint8_t* body = nullptr, size_t bodyLength = 0);

    // Queues one WebSocket frame, masked with a fresh random key.  opcode
    // is WS_OP_TEXT, WS_OP_BINARY, WS_OP_CONTINUATION (with final false
    // for all but the last frame of a fragmented message), WS_OP_PING,
    // WS_OP_PONG or WS_OP_CLOSE.  For a close, data may hold a 2-byte
    // status code and a reason; after it no further frame is accepted and
    // the kit waits for the server's close.  Returns false when not upgraded
    // or closing, rsv is not 0, a control frame is not final or longer than
    // 125 bytes, a whole text message is not valid UTF-8, the send queue is
    // full (maxQueuedBytes), or the fragments would not follow each other
    // properly.
    // A fragmented message must not be interleaved with another data
    // message; control frames may come between its fragments.
    bool SendWSMessage(bool final, uint8_t rsv, uint8_t opcode, const uint8_t* data, size_t length);

    // Convenience: a whole text message; a close with code and reason.
    bool SendText(std::string_view text);
    bool SendClose(uint16_t code, std::string_view reason = {});

    // The cookies this client would send to its host on path (for checks).
    std::string CookieHeaderFor(std::string_view path) const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
