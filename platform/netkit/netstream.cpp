#include "platform/netkit/netstream.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>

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

namespace {

// Where SSL_CTX_set_default_verify_paths looks: the environment first.
const char* SystemCertPath(const char* variable, const char* builtIn) {
    const char* fromEnv = std::getenv(variable);
    return fromEnv != nullptr ? fromEnv : builtIn;
}

// Whether folder holds certificates under the names OpenSSL looks them up
// by: their subject hash and a number ("1a2b3c4d.0").  A list of folders,
// or one that cannot be read, answers false.
bool HasHashedCertificates(const char* folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder), closedir);
    if (!dir) return false;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name.size() < 10 || name[8] != '.') continue;
        const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (std::all_of(name.begin(), name.begin() + 8, hex) &&
            std::all_of(name.begin() + 9, name.end(), digit))
            return true;
    }
    return false;
}

}  // namespace

std::string HashedSystemCertFolder() {
    if (std::getenv(X509_get_default_cert_file_env()) != nullptr) return std::string();
    const char* folder = SystemCertPath(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    return HasHashedCertificates(folder) ? std::string(folder) : std::string();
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
    // Read what the socket holds at once rather than each record's header
    // and body apart: one read per burst of small messages instead of two
    // per message.  What is read ahead shows in HasPending.
    SSL_CTX_set_read_ahead(ctx.get(), 1);
    // The system's trusted certificates: from their hashed folder when it
    // has one (Debian's /etc/ssl/certs), where a certificate is read only
    // when a chain needs it, rather than the whole bundle file parsed up
    // front, which keeps some 0.7 MiB of certificates for the life of the
    // process and costs tens of milliseconds.  A certificate file named in
    // the environment is loaded as the default paths would.
    const std::string systemDir = HashedSystemCertFolder();
    if (!systemDir.empty() ? SSL_CTX_load_verify_dir(ctx.get(), systemDir.c_str()) != 1
                           : SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
        *error = "cannot load the system's trusted certificates: " + OpenSslErrors();
        return nullptr;
    }
    if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) != 1) {
        *error = "cannot load the CA file " + caFile + ": " + OpenSslErrors();
        return nullptr;
    }
    return ctx;
}

namespace {

// What tells one version of a file (or folder) from another; all zero when
// it does not exist.
struct TFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0, changedNs = 0;
    bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const char* path) {
    TFileStamp stamp;
    struct stat st;
    if (path == nullptr || path[0] == '\0' || stat(path, &st) != 0) return stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.changedNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return stamp;
}

// The CA file is compared by its content, which a rewrite within the
// file system's timestamp granularity cannot hide; reading a few
// certificates costs little next to a handshake.  The system's store is
// large and replaced by renaming: its stamps suffice.
struct TTrustStamps {
    bool caReadable = false;
    std::string caContent;
    TFileStamp systemFile, systemDir;
    bool operator==(const TTrustStamps&) const = default;
};

TTrustStamps TrustStampsOf(const std::string& caFile) {
    TTrustStamps stamps;
    if (!caFile.empty()) {
        std::ifstream in(caFile, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        stamps.caReadable = in.good() || in.eof();
        stamps.caContent = content.str();
    }
    stamps.systemFile =
        StampOf(SystemCertPath(X509_get_default_cert_file_env(), X509_get_default_cert_file()));
    stamps.systemDir = StampOf(SystemCertPath(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()));
    return stamps;
}

struct TCachedContext {
    TTrustStamps stamps;
    std::shared_ptr<SSL_CTX> ctx;
};

}  // namespace

std::shared_ptr<SSL_CTX> SharedClientTlsContext(const std::string& caFile, std::string* error) {
    // Never destroyed: a connection may still hold a context at exit.
    static std::mutex* mutex = new std::mutex;
    static auto* cache = new std::map<std::string, TCachedContext>;
    const TTrustStamps stamps = TrustStampsOf(caFile);
    std::lock_guard<std::mutex> lock(*mutex);
    auto found = cache->find(caFile);
    if (found != cache->end() && (caFile.empty() || stamps.caReadable) && found->second.stamps == stamps)
        return found->second.ctx;
    SslCtxPtr made = CreateClientTlsContext(caFile, error);
    if (!made) {
        if (found != cache->end()) cache->erase(found);
        return nullptr;
    }
    std::shared_ptr<SSL_CTX> ctx(made.release(), TSslCtxFree());
    // A handful of CA files at most in a process; forget them all rather
    // than let a caller that varies the name grow the cache.
    if (cache->size() >= 16) cache->clear();
    (*cache)[caFile] = {stamps, ctx};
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
    starved_ = ret != 1;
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
    // Bytes read ahead that the last read could not use are an incomplete
    // record: only the socket can bring the rest.
    return !starved_ && SSL_has_pending(ssl_) == 1;
}

}  // namespace platform
