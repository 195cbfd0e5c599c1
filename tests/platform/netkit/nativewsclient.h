// The floor the benchmarks hold the network kit to: a minimal blocking
// WebSocket client straight on OpenSSL, on one thread, one connection.  It
// does what any sound client must do and nothing more: TCP with
// TCP_NODELAY, TLS 1.2 or newer with the server's certificate verified
// against the system store and a CA file and the host name checked, the
// opening handshake with its Sec-WebSocket-Accept checked, and RFC 6455
// frames, masked with a fresh random key each, text messages received
// checked to be UTF-8 (as RFC 6455 asks of every client).  Pings are
// answered; a close or a protocol error ends the connection.
//
// With Options::readerThread one thread may read (ReadMessage) while others
// send, as a client that takes unasked messages must: the socket is
// non-blocking after the opening handshake, each TLS call runs under a lock
// and the waits for the socket happen outside it.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nktest {

class NativeWsClient {
public:
    struct Options {
        std::string host;  // verified against the certificate, sent in SNI and Host
        std::string connectAddress = "127.0.0.1";
        uint16_t port = 0;
        std::string path = "/";
        std::string caFile;
        bool readerThread = false;
    };

    // The TLS context is made once here, as a long-lived client would.
    explicit NativeWsClient(Options options);
    ~NativeWsClient();
    NativeWsClient(const NativeWsClient&) = delete;
    NativeWsClient& operator=(const NativeWsClient&) = delete;

    bool ok() const { return ctx_ != nullptr; }
    const Options& options() const { return options_; }
    const std::string& error() const { return error_; }

    // TCP, TLS and the opening handshake; closes a previous connection first.
    bool Connect();
    // One masked text frame.
    bool SendText(std::string_view text);
    // Blocks until a whole text or binary message arrives (fragments joined).
    bool ReadMessage(std::string* out);
    // Sends a close frame and drops the connection without waiting.  Not
    // while another thread reads: Interrupt first and wait for it.
    void Close();
    // Makes a ReadMessage in progress on another thread fail (shuts the
    // socket down); Close still follows.
    void Interrupt();

private:
    bool Fail(const std::string& what);
    bool WriteAll(const uint8_t* data, size_t length);
    // Makes at least n bytes available from in_[inPos_].
    bool Fill(size_t n);
    bool SendFrame(uint8_t opcode, const uint8_t* data, size_t length);
    // One TLS call (SSL_read_ex, SSL_write_ex); with readerThread under the
    // lock, repeated after each wait for the socket outside it.  False when
    // it failed for good.
    template <class Call>
    bool TlsCall(Call call);
    // Waits until the socket is ready for what a TLS call's error r wants;
    // false for any other error.
    bool WaitForSocket(int r);

    Options options_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    std::string error_;
    std::vector<uint8_t> in_;
    size_t inPos_ = 0;
    std::vector<uint8_t> frame_;
    std::mutex tlsMutex_;   // each TLS call, with readerThread
    std::mutex sendMutex_;  // frame_ and a frame's whole write, with readerThread
};

}  // namespace nktest
