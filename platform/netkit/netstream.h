// Byte streams under the HTTP client: plain TCP and TLS over a connected,
// non-blocking socket.  Used only from the client's I/O thread.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class EnIoStatus { Ok, WantRead, WantWrite, Eof, Error };

struct TIoResult {
    EnIoStatus status = EnIoStatus::Ok;
    size_t bytes = 0;  // with Ok: bytes moved (never 0)
    int error = 0;     // with Error: errno, or -1 for a TLS failure
};

class INetStream {
public:
    virtual ~INetStream() = default;
    virtual TIoResult Read(uint8_t* buffer, size_t length) = 0;
    virtual TIoResult Write(const uint8_t* data, size_t length) = 0;
    // True when bytes already taken from the socket (decrypted, or read
    // ahead and not yet found incomplete) wait for Read, so poll() would not
    // show them.
    virtual bool HasPending() const { return false; }
};

// The socket is borrowed: the stream does not close it.
class CPlainStream : public INetStream {
public:
    explicit CPlainStream(int fd) : fd_(fd) {}
    TIoResult Read(uint8_t* buffer, size_t length) override;
    TIoResult Write(const uint8_t* data, size_t length) override;

private:
    int fd_;
};

struct TSslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, TSslCtxFree>;

// The folder of the system's trusted certificates when they can be read
// from it alone, one certificate at a time as a chain needs it: the folder
// (SSL_CERT_DIR, else OpenSSL's built-in one) holds certificates under their
// subject hashes, as Debian's /etc/ssl/certs does, and no certificate file
// is named in SSL_CERT_FILE.  Empty otherwise, when the system's certificate
// file is to be loaded whole.  Both are made from the same certificates by
// the system's CA tool; the folder spares each TLS store (one per context,
// one per libcurl transfer handle) the whole bundle parsed up front.
std::string HashedSystemCertFolder();

// A client TLS context that always verifies the server: TLS 1.2 or newer,
// the system's trusted certificates plus, when caFile is not empty, the PEM
// certificates in caFile.  Returns null with *error set when the context or
// the CA file cannot be set up.
SslCtxPtr CreateClientTlsContext(const std::string& caFile, std::string* error);

// The context CreateClientTlsContext makes for caFile, shared by the
// connections of the process: loading the system's trusted certificates
// costs tens of milliseconds, many times a handshake.  It is made anew when
// caFile, the system's certificate file or its certificate folder has
// changed since (another file, size, modification or change time), so a
// replaced CA file counts from the next connection on, and a CA file that
// has become unreadable fails as it would uncached.  It holds no host name:
// each connection verifies its own (CTlsStream::Init).  Thread-safe.
std::shared_ptr<SSL_CTX> SharedClientTlsContext(const std::string& caFile, std::string* error);

// TLS over a connected socket (borrowed, not closed).  The server's
// certificate must chain to a trusted CA and name host (DNS name, or IP
// address for an address literal); SNI carries host when it is a name.
class CTlsStream : public INetStream {
public:
    CTlsStream(SSL_CTX* ctx, int fd);
    ~CTlsStream() override;
    CTlsStream(const CTlsStream&) = delete;
    CTlsStream& operator=(const CTlsStream&) = delete;

    bool Init(const std::string& host, std::string* error);
    // Advances the handshake: Ok once it is complete, WantRead/WantWrite
    // while it waits on the socket, Error when it failed (see VerifyResult).
    TIoResult Handshake();
    // The certificate verification result (X509_V_OK when it passed).
    long VerifyResult() const;
    // A description of the last failure, for the log.
    const std::string& LastError() const { return lastError_; }
    // Sends close_notify without waiting for the peer's.
    void Shutdown();

    TIoResult Read(uint8_t* buffer, size_t length) override;
    TIoResult Write(const uint8_t* data, size_t length) override;
    bool HasPending() const override;

private:
    TIoResult Translate(int ret);

    SSL* ssl_ = nullptr;
    std::string lastError_;
    bool starved_ = false;  // the last Read got nothing
};

}  // namespace platform
