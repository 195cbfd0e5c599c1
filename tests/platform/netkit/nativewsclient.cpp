/*
 * Runs one WebSocket connection over OpenSSL, from the TCP connect to whole messages. Connect
 * builds the socket, the TLS session and the HTTP upgrade in that order; bytes that arrive behind
 * the reply head stay in in_, where ReadMessage finds them. Reading goes through Fill, sending
 * through SendFrame and WriteAll, and both end in TlsCall, which either lets the call block or
 * retries it around a wait. Steps that go through Fail leave their reason in error_.
 */
#include "nativewsclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/netkit/utf8.h"
#include "platform/netkit/wshandshake.h"

namespace nktest {

NativeWsClient::NativeWsClient(Options options) : options_(std::move(options)) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) {
        error_ = "SSL_CTX_new failed";
        return;
    }
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // Both sources must load. Otherwise ctx_ goes back to null, which makes ok() false and lets
    // Connect return false before it opens a socket.
    if (SSL_CTX_set_default_verify_paths(ctx_) != 1 ||
        SSL_CTX_load_verify_locations(ctx_, options_.caFile.c_str(), nullptr) != 1) {
        error_ = "cannot load the trusted certificates";
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

NativeWsClient::~NativeWsClient() {
    Close();
    if (ctx_) SSL_CTX_free(ctx_);
}

// Takes the oldest entry of this thread's OpenSSL error queue as the detail and drops the rest,
// since a leftover entry would be blamed for a later failure. Returns false in every case, so that
// callers can return its result directly.
bool NativeWsClient::Fail(const std::string& what) {
    char buf[256] = "";
    if (unsigned long e = ERR_get_error()) ERR_error_string_n(e, buf, sizeof buf);
    error_ = what + (buf[0] ? std::string(": ") + buf : std::string());
    ERR_clear_error();
    return false;
}

void NativeWsClient::Interrupt() {
    // Shuts the socket down but keeps the descriptor open, so its number cannot be reused while a
    // reader still polls it; the reader wakes and its next TLS call fails.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

void NativeWsClient::Close() {
    if (ssl_) {
        static const uint8_t normal[2] = {0x03, 0xE8};
        SendFrame(0x8, normal, sizeof normal);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    // Unread bytes belong to the old connection and would be parsed as the next one's reply head.
    in_.clear();
    inPos_ = 0;
}

bool NativeWsClient::Connect() {
    Close();
    if (!ctx_) return false;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd_ < 0) return Fail("socket failed");
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    if (inet_pton(AF_INET, options_.connectAddress.c_str(), &addr.sin_addr) != 1 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return Fail("connect failed");

    ssl_ = SSL_new(ctx_);
    if (!ssl_) return Fail("SSL_new failed");
    SSL_set_fd(ssl_, fd_);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    unsigned char ip[16];
    // An IP literal is matched against the certificate's IP entries and gets no SNI, which carries
    // DNS names only; any other host is matched as a name and sent in SNI.
    if (inet_pton(AF_INET, options_.host.c_str(), ip) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(param, options_.host.c_str());
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, options_.host.c_str(), options_.host.size());
        SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(options_.host.c_str()));
    }
    if (SSL_connect(ssl_) != 1) return Fail("TLS handshake failed");
    if (SSL_get_verify_result(ssl_) != X509_V_OK) return Fail("certificate refused");

    const std::string key = platform::MakeWebSocketKey();
    std::string request = "GET " + options_.path + " HTTP/1.1\r\nHost: " + options_.host + ":" +
                          std::to_string(options_.port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!WriteAll(reinterpret_cast<const uint8_t*>(request.data()), request.size()))
        return Fail("sending the opening request failed");
    // The reply head, byte by byte into in_ until the blank line.
    std::string head;
    for (;;) {
        if (!Fill(1)) return Fail("no reply to the opening request");
        // Fill may have read past the head, so only inPos_ moves on: a frame sent right behind the
        // blank line stays in in_ for ReadMessage.
        head += static_cast<char>(in_[inPos_++]);
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
        if (head.size() > 16384) return Fail("reply head too long");
    }
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string accept = "sec-websocket-accept: " + platform::ComputeWebSocketAccept(key);
    std::string acceptLower = accept;
    std::transform(acceptLower.begin(), acceptLower.end(), acceptLower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (head.compare(0, 12, "HTTP/1.1 101") != 0 || lower.find(acceptLower) == std::string::npos)
        return Fail("upgrade refused: " + head.substr(0, head.find('\r')));
    // Non-blocking mode comes last because SSL_connect above is called once with no retry, and on
    // such a socket would return before the handshake is done.
    if (options_.readerThread && fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK) != 0)
        return Fail("cannot make the socket non-blocking");
    return true;
}

bool NativeWsClient::WaitForSocket(int r) {
    const short events = r == SSL_ERROR_WANT_READ ? POLLIN : r == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0) return false;
    pollfd p{fd_, events, 0};
    for (;;) {
        // An interrupted poll is repeated. A hang-up or socket error also counts as ready, so the
        // repeated TLS call is what reports it.
        const int n = poll(&p, 1, -1);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

template <class Call>
bool NativeWsClient::TlsCall(Call call) {
    if (!options_.readerThread) return call() == 1;
    for (;;) {
        int r = SSL_ERROR_NONE;
        {
            std::lock_guard<std::mutex> lock(tlsMutex_);
            // SSL_get_error runs under the same lock as the call, before another thread can change
            // the state of ssl_. The wait is left outside, so an idle reader does not hold up a
            // sender.
            if (call() != 1) r = SSL_get_error(ssl_, 0);
        }
        if (r == SSL_ERROR_NONE) return true;
        if (!WaitForSocket(r)) return false;
    }
}

bool NativeWsClient::WriteAll(const uint8_t* data, size_t length) {
    while (length > 0) {
        size_t n = 0;
        // A retried SSL_write_ex must get the same buffer and length. Both move on only after
        // success, and sendMutex_ in SendFrame keeps frame_ unchanged meanwhile.
        if (!TlsCall([&] { return SSL_write_ex(ssl_, data, length, &n); })) return false;
        data += n;
        length -= n;
    }
    return true;
}

bool NativeWsClient::SendFrame(uint8_t opcode, const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    // Room for the longest head: 2 bytes, 8 of extended length and 4 of mask. A 300-byte text
    // gives 0x81, 0xFE, 0x01, 0x2C, the mask and the payload, 308 bytes in all; the rest of the
    // buffer is not sent.
    frame_.resize(14 + length);
    uint8_t* p = frame_.data();
    size_t h = 0;
    p[h++] = static_cast<uint8_t>(0x80 | opcode);
    if (length < 126) {
        p[h++] = static_cast<uint8_t>(0x80 | length);
    } else if (length <= 0xFFFF) {
        p[h++] = 0x80 | 126;
        p[h++] = static_cast<uint8_t>(length >> 8);
        p[h++] = static_cast<uint8_t>(length);
    } else {
        p[h++] = 0x80 | 127;
        for (int shift = 56; shift >= 0; shift -= 8) p[h++] = static_cast<uint8_t>(uint64_t{length} >> shift);
    }
    uint8_t* mask = p + h;
    if (RAND_bytes(mask, 4) != 1) return false;
    h += 4;
    for (size_t i = 0; i < length; ++i) p[h + i] = data[i] ^ mask[i & 3];
    return WriteAll(p, h + length);
}

bool NativeWsClient::SendText(std::string_view text) {
    if (!ssl_) return false;
    if (!SendFrame(0x1, reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        return Fail("sending failed");
    return true;
}

bool NativeWsClient::Fill(size_t n) {
    if (inPos_ > 0 && inPos_ == in_.size()) {
        in_.clear();
        inPos_ = 0;
    }
    while (in_.size() - inPos_ < n) {
        uint8_t buf[16384];
        size_t got = 0;
        if (!TlsCall([&] { return SSL_read_ex(ssl_, buf, sizeof buf, &got); })) return false;
        in_.insert(in_.end(), buf, buf + got);
    }
    return true;
}

bool NativeWsClient::ReadMessage(std::string* out) {
    if (!ssl_) return false;
    out->clear();
    uint8_t messageOpcode = 0;
    for (;;) {
        if (!Fill(2)) return Fail("receiving failed");
        const uint8_t b0 = in_[inPos_], b1 = in_[inPos_ + 1];
        // No extension was offered, so the reserved bits must be zero, and a server's frames must
        // not be masked.
        if ((b0 & 0x70) || (b1 & 0x80)) return Fail("protocol error");
        size_t header = 2;
        uint64_t length = b1 & 0x7F;
        if (length == 126) {
            header = 4;
        } else if (length == 127) {
            header = 10;
        }
        if (!Fill(header)) return Fail("receiving failed");
        if (header == 4) {
            length = (uint64_t{in_[inPos_ + 2]} << 8) | in_[inPos_ + 3];
        } else if (header == 10) {
            length = 0;
            for (size_t i = 2; i < 10; ++i) length = (length << 8) | in_[inPos_ + i];
        }
        // Checked before Fill, so an announced length over 64 MiB is refused before its payload is
        // buffered.
        if (length > (64u << 20)) return Fail("message too large");
        if (!Fill(header + length)) return Fail("receiving failed");
        // Taken after the last Fill, since inserting into in_ can move its storage. SendFrame
        // writes to frame_, so payload stays valid for the pong.
        const uint8_t* payload = in_.data() + inPos_ + header;
        inPos_ += header + length;
        const uint8_t opcode = b0 & 0x0F;
        if (opcode == 0x9) {
            if (!SendFrame(0xA, payload, length)) return Fail("sending a pong failed");
            continue;
        }
        if (opcode == 0xA) continue;
        if (opcode == 0x8) return Fail("the server closed the connection");
        // Continuation frames have opcode 0 and keep the type of the first fragment. Pings and
        // pongs between fragments were handled above without touching out or messageOpcode.
        if (opcode != 0x0) messageOpcode = opcode;
        out->append(reinterpret_cast<const char*>(payload), length);
        if (!(b0 & 0x80)) continue;
        // A text message that is not UTF-8 fails the connection.
        if (messageOpcode == 0x1 &&
            !platform::IsValidUtf8(reinterpret_cast<const uint8_t*>(out->data()), out->size()))
            return Fail("a text message is not UTF-8");
        return true;
    }
}

}  // namespace nktest
