#include "platform/netkit/netstream.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform {

namespace {

std::string OpenSslErrors() {
    std::string out;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!out.empty()) out += "; ";
        out += buf;
    }
    return out;
}

bool IsAddressLiteral(const std::string& host) {
    unsigned char addr[16];
    return inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

}  // namespace

TIoResult CPlainStream::Read(uint8_t* buffer, size_t length) {
    for (;;) {
        const ssize_t n = recv(fd_, buffer, length, 0);
        if (n > 0) return {EnIoStatus::Ok, static_cast<size_t>(n), 0};
        if (n == 0) return {EnIoStatus::Eof, 0, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {EnIoStatus::WantRead, 0, 0};
        return {EnIoStatus::Error, 0, errno};
    }
}

TIoResult CPlainStream::Write(const uint8_t* data, size_t length) {
    for (;;) {
        const ssize_t n = send(fd_, data, length, MSG_NOSIGNAL);
        if (n >= 0) {
            if (n == 0) return {EnIoStatus::WantWrite, 0, 0};
            return {EnIoStatus::Ok, static_cast<size_t>(n), 0};
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {EnIoStatus::WantWrite, 0, 0};
        return {EnIoStatus::Error, 0, errno};
    }
}

SslCtxPtr CreateClientTlsContext(const std::string& caFile, std::string* error) {
    ERR_clear_error();
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) {
        *error = "SSL_CTX_new failed: " + OpenSslErrors();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    // WebSocket frames carry their own lengths, so a connection cut without
    // close_notify loses nothing unnoticed; treat it as an end of stream.
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
        *error = "cannot load the system's trusted certificates: " + OpenSslErrors();
        return nullptr;
    }
    if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) != 1) {
        *error = "cannot load the CA file " + caFile + ": " + OpenSslErrors();
        return nullptr;
    }
    return ctx;
}

CTlsStream::CTlsStream(SSL_CTX* ctx, int fd) {
    ssl_ = SSL_new(ctx);
    if (ssl_) SSL_set_fd(ssl_, fd);
}

CTlsStream::~CTlsStream() {
    if (ssl_) SSL_free(ssl_);
}

bool CTlsStream::Init(const std::string& host, std::string* error) {
    ERR_clear_error();
    if (!ssl_) {
        *error = "SSL_new failed";
        return false;
    }
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    if (IsAddressLiteral(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) {
            *error = "cannot set the address to verify";
            return false;
        }
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
            SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(host.c_str())) != 1) {
            *error = "cannot set the host name to verify";
            return false;
        }
    }
    SSL_set_connect_state(ssl_);
    return true;
}

TIoResult CTlsStream::Translate(int ret) {
    const int err = SSL_get_error(ssl_, ret);
    switch (err) {
        case SSL_ERROR_WANT_READ:
            return {EnIoStatus::WantRead, 0, 0};
        case SSL_ERROR_WANT_WRITE:
            return {EnIoStatus::WantWrite, 0, 0};
        case SSL_ERROR_ZERO_RETURN:
            return {EnIoStatus::Eof, 0, 0};
        case SSL_ERROR_SYSCALL: {
            const int e = errno;
            lastError_ = OpenSslErrors();
            if (e == 0 && lastError_.empty()) return {EnIoStatus::Eof, 0, 0};
            return {EnIoStatus::Error, 0, e != 0 ? e : -1};
        }
        default:
            lastError_ = OpenSslErrors();
            return {EnIoStatus::Error, 0, -1};
    }
}

TIoResult CTlsStream::Handshake() {
    ERR_clear_error();
    errno = 0;
    const int ret = SSL_do_handshake(ssl_);
    if (ret == 1) return {EnIoStatus::Ok, 0, 0};
    TIoResult r = Translate(ret);
    if (r.status == EnIoStatus::Eof) r = {EnIoStatus::Error, 0, ECONNRESET};
    if (r.status == EnIoStatus::Error && SSL_get_verify_result(ssl_) != X509_V_OK) {
        lastError_ = X509_verify_cert_error_string(SSL_get_verify_result(ssl_));
    }
    return r;
}

long CTlsStream::VerifyResult() const {
    return SSL_get_verify_result(ssl_);
}

void CTlsStream::Shutdown() {
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

TIoResult CTlsStream::Read(uint8_t* buffer, size_t length) {
    ERR_clear_error();
    errno = 0;
    size_t n = 0;
    const int ret = SSL_read_ex(ssl_, buffer, length, &n);
    if (ret == 1) return {EnIoStatus::Ok, n, 0};
    return Translate(ret);
}

TIoResult CTlsStream::Write(const uint8_t* data, size_t length) {
    ERR_clear_error();
    errno = 0;
    size_t n = 0;
    const int ret = SSL_write_ex(ssl_, data, length, &n);
    if (ret == 1) return {EnIoStatus::Ok, n, 0};
    return Translate(ret);
}

bool CTlsStream::HasPending() const {
    return SSL_pending(ssl_) > 0;
}

}  // namespace platform
