#include "platform/netkit/httpclient.h"

#include <arpa/inet.h>
#include <llhttp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/netkit/cookiejar.h"
#include "platform/netkit/endpoint.h"
#include "platform/netkit/netstream.h"
#include "platform/netkit/utf8.h"
#include "platform/netkit/wshandshake.h"
#include "platform/soui/core/slog.h"

namespace platform {

const char* SocketOperationName(EnSocketOperation operation) {
    switch (operation) {
        case SO_UNKNOWN:
            return "unknown";
        case SO_RESOLVE:
            return "resolve";
        case SO_CONNECT:
            return "connect";
        case SO_TLS:
            return "tls";
        case SO_SEND:
            return "send";
        case SO_RECEIVE:
            return "receive";
        case SO_UPGRADE:
            return "upgrade";
        case SO_WS_PROTOCOL:
            return "protocol";
        case SO_CLOSE:
            return "close";
    }
    return "unknown";
}

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

constexpr size_t kReadChunk = 64 * 1024;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

// True when the comma-separated header value lists token (any case).
bool HasToken(std::string_view value, std::string_view token) {
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        if (comma == std::string_view::npos) comma = value.size();
        std::string_view item = value.substr(pos, comma - pos);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (EqualsNoCase(item, token)) return true;
        pos = comma + 1;
    }
    return false;
}

bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        return c > 0x20 && c < 0x7F && !std::strchr("\"(),/:;<=>?@[\\]{}", c);
    });
}

bool IsFieldValue(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

int RemainingMs(TimePoint deadline, TimePoint now) {
    if (deadline <= now) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, 60 * 60 * 1000));
}

}  // namespace

class CHttpClient::Impl : public std::enable_shared_from_this<CHttpClient::Impl>,
                          private CWsFrameReader::Sink {
public:
    Impl(CHttpClient* owner, IHttpClientListener* listener, THttpClientOptions options)
        : owner_(owner),
          listener_(listener),
          options_(std::move(options)),
          reader_(options_.maxMessageBytes) {
        wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        llhttp_settings_init(&settings_);
        settings_.on_message_begin = &Impl::CbMessageBegin;
        settings_.on_status = &Impl::CbStatus;
        settings_.on_header_field = &Impl::CbHeaderField;
        settings_.on_header_value = &Impl::CbHeaderValue;
        settings_.on_header_value_complete = &Impl::CbHeaderValueComplete;
        settings_.on_headers_complete = &Impl::CbHeadersComplete;
        settings_.on_body = &Impl::CbBody;
        settings_.on_chunk_header = &Impl::CbChunkHeader;
        settings_.on_chunk_complete = &Impl::CbChunkComplete;
        settings_.on_message_complete = &Impl::CbMessageComplete;
    }

    ~Impl() override {
        if (thread_.joinable()) thread_.detach();  // only when destroyed on its own I/O thread
        if (wakeFd_ >= 0) close(wakeFd_);
    }

    bool Start(std::string_view url);
    bool Stop();
    void Destroy();

    bool IsConnected() const {
        std::lock_guard<std::mutex> lock(mu_);
        return phase_ == Phase::Connected || phase_ == Phase::Upgraded || phase_ == Phase::Closing;
    }
    bool IsUpgraded() const {
        std::lock_guard<std::mutex> lock(mu_);
        return phase_ == Phase::Upgraded;
    }
    bool SendRequest(std::string_view method, std::string_view path, const std::vector<THeader>& headers,
                     const uint8_t* body, size_t bodyLength);
    bool SendWSMessage(bool final, uint8_t rsv, uint8_t opcode, const uint8_t* data, size_t length);
    std::string CookieHeaderFor(std::string_view path) const;

    std::atomic<bool> useCookie_{false};

private:
    enum class Phase { Idle, Connecting, Connected, Upgraded, Closing, Closed };
    struct TRequest {
        std::string path;
        bool upgrade = false;
    };

    // Thread body and its steps (I/O thread only).
    void Run();
    bool Connect(TimePoint deadline);
    bool TlsHandshake(TimePoint deadline);
    void Loop();
    void Finish();
    void PullPending();
    bool FlushOut();
    void FlushBeforeClose();
    void ReadSome();
    void ProcessInput(const uint8_t* data, size_t length);
    void HandleEof();
    void FailProtocol(uint16_t code);
    void Fail(EnSocketOperation operation, int code);
    void QueueControl(uint8_t opcode, const uint8_t* data, size_t length);
    void QueueClose(uint16_t code);
    bool CheckUpgradeReply() const;
    int WaitFd(short events, TimePoint deadline);
    void DrainWake();
    void Wake();

    // Runs a listener callback unless the client is being stopped; an
    // HR_ERROR ends the connection with operation and ECANCELED.
    template <typename F>
    bool Call(EnSocketOperation operation, F&& f) {
        if (stop_.load()) return false;
        if (f() == HR_ERROR) {
            Fail(operation, ECANCELED);
            return false;
        }
        return !ending_;
    }

    bool OnWsMessage(uint8_t opcode, std::vector<uint8_t>& payload) override;
    bool OnWsControl(uint8_t opcode, uint16_t code, const std::vector<uint8_t>& payload) override;

    static Impl* Self(llhttp_t* p) { return static_cast<Impl*>(p->data); }
    static int CbMessageBegin(llhttp_t* p);
    static int CbStatus(llhttp_t* p, const char* at, size_t length);
    static int CbHeaderField(llhttp_t* p, const char* at, size_t length);
    static int CbHeaderValue(llhttp_t* p, const char* at, size_t length);
    static int CbHeaderValueComplete(llhttp_t* p);
    static int CbHeadersComplete(llhttp_t* p);
    static int CbBody(llhttp_t* p, const char* at, size_t length);
    static int CbChunkHeader(llhttp_t* p);
    static int CbChunkComplete(llhttp_t* p);
    static int CbMessageComplete(llhttp_t* p);
    bool CountHead(size_t length);

    CHttpClient* const owner_;
    IHttpClientListener* const listener_;
    const THttpClientOptions options_;
    int wakeFd_ = -1;
    CCookieJar jar_;

    // Start, Stop and destruction (not from the I/O thread).
    std::mutex lifeMu_;
    std::thread thread_;  // guarded by lifeMu_
    std::atomic<std::thread::id> ioThreadId_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};  // the connection is over; OnClose may still run

    // Shared between the callers and the I/O thread, guarded by mu_.
    mutable std::mutex mu_;
    Phase phase_ = Phase::Idle;
    TEndpoint endpoint_;            // fixed while running
    std::vector<uint8_t> pending_;  // bytes queued for sending
    std::deque<TRequest> queuedRequests_;
    bool upgradeRequested_ = false;
    std::string expectedAccept_;
    bool fragmentOpen_ = false;  // a fragmented message is being sent
    bool closeQueued_ = false;   // a close frame is in pending_
    std::shared_ptr<SSL_CTX> ctx_;
    // A data frame may be written straight from the sending thread while
    // the connection is upgraded and nothing is queued before it: this
    // saves waking the I/O thread for every message.
    bool directOk_ = false;
    bool ioWriteBusy_ = false;  // the I/O thread holds unsent bytes
    size_t directSent_ = 0;     // written directly, not yet reported by OnSend
    int directError_ = 0;       // a direct write failed (errno)

    // Guards every use of stream_ once the connection is established, so
    // that a sending thread and the I/O thread never drive it at once.
    // Taken after mu_, never before it.
    std::mutex streamMu_;

    // I/O thread only.
    int fd_ = -1;
    std::unique_ptr<INetStream> stream_;
    CTlsStream* tls_ = nullptr;
    bool ending_ = false;
    EnSocketOperation endOperation_ = SO_UNKNOWN;
    int endCode_ = 0;
    std::vector<uint8_t> out_;
    size_t outPos_ = 0;
    bool readWantsWrite_ = false;
    bool writeWantsRead_ = false;
    llhttp_t parser_{};
    llhttp_settings_t settings_{};
    std::deque<TRequest> requests_;  // sent, waiting for their replies
    std::optional<TimePoint> responseDeadline_;
    std::optional<TimePoint> closeDeadline_;
    TimePoint lastReceive_{};
    bool upgraded_ = false;
    bool closeSent_ = false;
    bool closeReceived_ = false;
    uint16_t peerCloseCode_ = WS_CLOSE_NO_STATUS;
    CWsFrameReader reader_;
    // The reply being parsed.
    int status_ = 0;
    std::string field_, value_;
    bool inValue_ = false;
    size_t headBytes_ = 0;
    size_t bodyBytes_ = 0;
    std::string replyUpgrade_, replyConnection_, replyAccept_;
    bool replyExtensions_ = false;
};

// ---------------------------------------------------------------- lifecycle

bool CHttpClient::Impl::Start(std::string_view url) {
    if (ioThreadId_.load() == std::this_thread::get_id()) return false;
    std::lock_guard<std::mutex> life(lifeMu_);
    if (thread_.joinable()) {
        // A connection that has ended is only delivering OnClose, and a
        // stopped one is finishing: wait for the thread.  An open one stays.
        if (running_.load() && !ended_.load() && !stop_.load()) return false;
        thread_.join();
    }
    std::optional<TEndpoint> endpoint = ParseWebSocketUrl(url);
    if (!endpoint) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "invalid WebSocket URL");
        return false;
    }
    if (!endpoint->secure && !options_.allowPlainWs) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "plain ws:// refused: the options do not allow it");
        return false;
    }
    std::shared_ptr<SSL_CTX> ctx;
    if (endpoint->secure) {
        std::string error;
        ctx = SharedClientTlsContext(options_.caFile, &error);
        if (!ctx) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "TLS setup failed: %s", error.c_str());
            return false;
        }
    }
    if (wakeFd_ < 0) return false;
    DrainWake();
    {
        std::lock_guard<std::mutex> lock(mu_);
        phase_ = Phase::Connecting;
        endpoint_ = std::move(*endpoint);
        pending_.clear();
        queuedRequests_.clear();
        upgradeRequested_ = false;
        expectedAccept_.clear();
        fragmentOpen_ = false;
        closeQueued_ = false;
        directOk_ = ioWriteBusy_ = false;
        directSent_ = 0;
        directError_ = 0;
        ctx_ = std::move(ctx);
    }
    stop_ = false;
    ended_ = false;
    running_ = true;
    thread_ = std::thread([self = shared_from_this()] {
        self->ioThreadId_ = std::this_thread::get_id();
        self->Run();
    });
    return true;
}

bool CHttpClient::Impl::Stop() {
    if (ioThreadId_.load() == std::this_thread::get_id()) {
        // Inside a callback: the loop notices once the callback returns.
        stop_ = true;
        Wake();
        return true;
    }
    std::lock_guard<std::mutex> life(lifeMu_);
    if (!thread_.joinable()) return false;
    const bool wasRunning = running_.load();
    stop_ = true;
    Wake();
    thread_.join();
    return wasRunning;
}

void CHttpClient::Impl::Destroy() {
    if (ioThreadId_.load() == std::this_thread::get_id()) {
        // Destroyed from its own callback: the thread holds a reference to
        // this object and finishes by itself without calling anything.
        stop_ = true;
        std::lock_guard<std::mutex> life(lifeMu_);
        if (thread_.joinable()) thread_.detach();
        return;
    }
    Stop();
}

void CHttpClient::Impl::Wake() {
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = write(wakeFd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void CHttpClient::Impl::DrainWake() {
    uint64_t value;
    while (read(wakeFd_, &value, sizeof value) > 0) {
    }
}

// ---------------------------------------------------------------- sending

bool CHttpClient::Impl::SendRequest(std::string_view method, std::string_view path,
                                    const std::vector<THeader>& headers, const uint8_t* body,
                                    size_t bodyLength) {
    if (!IsToken(method) || EqualsNoCase(method, "HEAD") || (bodyLength > 0 && body == nullptr)) return false;
    std::string target = !path.empty() && path.front() == '/' ? std::string(path) : "/" + std::string(path);
    if (std::any_of(target.begin(), target.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
        return false;
    }
    bool upgrade = false, haveHost = false, haveCookie = false;
    for (const THeader& h : headers) {
        if (!IsToken(h.name) || !IsFieldValue(h.value)) return false;
        if (EqualsNoCase(h.name, "Upgrade") && HasToken(h.value, "websocket")) upgrade = true;
        if (EqualsNoCase(h.name, "Host")) haveHost = true;
        if (EqualsNoCase(h.name, "Cookie")) haveCookie = true;
    }
    std::string key, accept;
    if (upgrade) {
        key = MakeWebSocketKey();
        accept = ComputeWebSocketAccept(key);
        if (key.empty() || accept.empty()) return false;
    }
    std::string text;
    text.reserve(256 + bodyLength);
    text.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!haveHost) text.append("Host: ").append(HostHeaderValue(endpoint_)).append("\r\n");
    }
    for (const THeader& h : headers) {
        if (EqualsNoCase(h.name, "Content-Length")) continue;
        if (upgrade &&
            (EqualsNoCase(h.name, "Sec-WebSocket-Key") || EqualsNoCase(h.name, "Sec-WebSocket-Version") ||
             EqualsNoCase(h.name, "Sec-WebSocket-Extensions"))) {
            continue;
        }
        text.append(h.name).append(": ").append(h.value).append("\r\n");
    }
    if (upgrade) {
        text.append("Sec-WebSocket-Key: ").append(key).append("\r\n");
        text.append("Sec-WebSocket-Version: 13\r\n");
    }
    if (useCookie_.load() && !haveCookie) {
        const std::string cookies = CookieHeaderFor(target);
        if (!cookies.empty()) text.append("Cookie: ").append(cookies).append("\r\n");
    }
    if (bodyLength > 0 || EqualsNoCase(method, "POST") || EqualsNoCase(method, "PUT")) {
        text.append("Content-Length: ").append(std::to_string(bodyLength)).append("\r\n");
    }
    text.append("\r\n");
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (phase_ != Phase::Connected || upgradeRequested_) return false;
        if (pending_.size() + text.size() + bodyLength > options_.maxQueuedBytes) return false;
        if (upgrade) {
            upgradeRequested_ = true;
            expectedAccept_ = accept;
        }
        pending_.insert(pending_.end(), text.begin(), text.end());
        if (bodyLength > 0) pending_.insert(pending_.end(), body, body + bodyLength);
        queuedRequests_.push_back({target, upgrade});
    }
    Wake();
    return true;
}

bool CHttpClient::Impl::SendWSMessage(bool final, uint8_t rsv, uint8_t opcode, const uint8_t* data,
                                      size_t length) {
    if (rsv != 0 || (length > 0 && data == nullptr)) return false;
    const bool control = opcode >= WS_OP_CLOSE;
    switch (opcode) {
        case WS_OP_CONTINUATION:
        case WS_OP_BINARY:
            break;
        case WS_OP_TEXT:
            if (final && !IsValidUtf8(data, length)) return false;
            break;
        case WS_OP_PING:
        case WS_OP_PONG:
            break;
        case WS_OP_CLOSE:
            if (length == 1) return false;
            if (length >= 2 && (!IsValidWsCloseCode(static_cast<uint16_t>((data[0] << 8) | data[1])) ||
                                !IsValidUtf8(data + 2, length - 2))) {
                return false;
            }
            break;
        default:
            return false;
    }
    if (control && (!final || length > kWsMaxControlPayload)) return false;
    uint8_t mask[4];
    if (!NextMaskingKey(mask)) return false;
    std::vector<uint8_t> frame;
    frame.reserve(length + 14);
    AppendWsFrame(frame, final, 0, opcode, mask, data, length);
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (phase_ != Phase::Upgraded) return false;
        if (pending_.size() + frame.size() > options_.maxQueuedBytes) return false;
        if (!control) {
            if ((opcode == WS_OP_CONTINUATION) != fragmentOpen_) return false;
            fragmentOpen_ = !final;
        }
        if (!control && directOk_ && pending_.empty() && !ioWriteBusy_ && directError_ == 0) {
            size_t done = 0;
            {
                std::lock_guard<std::mutex> io(streamMu_);
                while (done < frame.size() && stream_) {
                    const TIoResult r = stream_->Write(frame.data() + done, frame.size() - done);
                    if (r.status == EnIoStatus::Ok) {
                        done += r.bytes;
                    } else {
                        if (r.status == EnIoStatus::Error || r.status == EnIoStatus::Eof) {
                            directError_ = r.error > 0 ? r.error : EPIPE;
                        }
                        break;
                    }
                }
            }
            directSent_ += done;
            if (directError_ != 0) {
                Wake();  // the I/O thread ends the connection
                return false;
            }
            if (done == frame.size()) return true;
            // The socket is full: the rest goes first in the queue, and the
            // I/O thread resumes it with the same bytes, as TLS requires.
            frame.erase(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(done));
        }
        if (pending_.empty()) {
            pending_.swap(frame);
        } else {
            pending_.insert(pending_.end(), frame.begin(), frame.end());
        }
        if (opcode == WS_OP_CLOSE) {
            closeQueued_ = true;
            phase_ = Phase::Closing;
            directOk_ = false;
        }
    }
    Wake();
    return true;
}

std::string CHttpClient::Impl::CookieHeaderFor(std::string_view path) const {
    TEndpoint endpoint;
    {
        std::lock_guard<std::mutex> lock(mu_);
        endpoint = endpoint_;
    }
    return jar_.CookieHeader(endpoint.host, path, endpoint.secure);
}

// Queues a frame from the I/O thread (pong, close answer).
void CHttpClient::Impl::QueueControl(uint8_t opcode, const uint8_t* data, size_t length) {
    uint8_t mask[4] = {0, 0, 0, 0};
    NextMaskingKey(mask);  // on failure the zero key still frames correctly
    std::lock_guard<std::mutex> lock(mu_);
    AppendWsFrame(pending_, true, 0, opcode, mask, data, length);
    if (opcode == WS_OP_CLOSE) {
        closeQueued_ = true;
        phase_ = Phase::Closing;
        directOk_ = false;
    }
}

void CHttpClient::Impl::QueueClose(uint16_t code) {
    const uint8_t payload[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    QueueControl(WS_OP_CLOSE, payload, code == WS_CLOSE_NO_STATUS ? 0 : 2);
    closeSent_ = true;
}

// ---------------------------------------------------------------- I/O thread

void CHttpClient::Impl::Fail(EnSocketOperation operation, int code) {
    if (ending_) return;
    ending_ = true;
    endOperation_ = operation;
    endCode_ = code;
}

void CHttpClient::Impl::Run() {
    // TLS writes go through write(2); a peer that went away must not kill
    // the process with SIGPIPE.  Blocked here, the signal stays pending on
    // this thread and is discarded with it.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    ending_ = false;
    endOperation_ = SO_UNKNOWN;
    endCode_ = 0;
    out_.clear();
    outPos_ = 0;
    readWantsWrite_ = writeWantsRead_ = false;
    requests_.clear();
    responseDeadline_.reset();
    closeDeadline_.reset();
    upgraded_ = closeSent_ = closeReceived_ = false;
    peerCloseCode_ = WS_CLOSE_NO_STATUS;
    reader_ = CWsFrameReader(options_.maxMessageBytes);
    llhttp_init(&parser_, HTTP_RESPONSE, &settings_);
    parser_.data = this;

    const TimePoint deadline = SteadyClock::now() + std::chrono::milliseconds(options_.connectTimeoutMs);
    if (Connect(deadline) && (!ctx_ || TlsHandshake(deadline))) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            phase_ = Phase::Connected;
        }
        lastReceive_ = SteadyClock::now();
        if (Call(SO_CONNECT, [&] { return listener_->OnHandShake(owner_); })) Loop();
    }
    Finish();
}

int CHttpClient::Impl::WaitFd(short events, TimePoint deadline) {
    for (;;) {
        if (stop_.load()) return -1;
        const TimePoint now = SteadyClock::now();
        if (now >= deadline) return 0;
        pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        const int n = poll(fds, 2, RemainingMs(deadline, now));
        if (n < 0 && errno != EINTR) return 1;  // let the caller's next call report it
        if (fds[1].revents) DrainWake();
        if (stop_.load()) return -1;
        if (n > 0 && fds[0].revents) return 1;
    }
}

bool CHttpClient::Impl::Connect(TimePoint deadline) {
    std::string host, port;
    {
        std::lock_guard<std::mutex> lock(mu_);
        host = endpoint_.host;
        uint16_t portNumber = endpoint_.port;
        std::string connectHost;
        if (ApplyConnectTo(options_.connectTo, endpoint_.host, endpoint_.port, &connectHost, &portNumber))
            host = connectHost;
        port = std::to_string(portNumber);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (stop_.load()) {
        if (list) freeaddrinfo(list);
        return false;
    }
    if (rc != 0) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "cannot resolve %s: %s", host.c_str(), gai_strerror(rc));
        Fail(SO_RESOLVE, rc);
        return false;
    }
    int lastError = ECONNREFUSED;
    bool timedOut = false;
    for (addrinfo* ai = list; ai && fd_ < 0 && !timedOut; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // small frames go out at once
        fd_ = fd;
        if (!Call(SO_CONNECT, [&] { return listener_->OnPrepareConnect(owner_, fd); })) break;
        int err = 0;
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS || err == EINTR) {
                const int w = WaitFd(POLLOUT, deadline);
                if (w < 0) break;
                if (w == 0) {
                    timedOut = true;
                    err = ETIMEDOUT;
                } else {
                    socklen_t len = sizeof err;
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                }
            }
        }
        if (err != 0) {
            lastError = err;
            close(fd);
            fd_ = -1;
        }
    }
    freeaddrinfo(list);
    if (stop_.load() || ending_) return false;
    if (fd_ < 0) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "cannot connect to %s port %s: %s", host.c_str(), port.c_str(),
             strerror(lastError));
        Fail(SO_CONNECT, lastError);
        return false;
    }
    return Call(SO_CONNECT, [&] { return listener_->OnConnect(owner_); });
}

bool CHttpClient::Impl::TlsHandshake(TimePoint deadline) {
    std::string host;
    {
        std::lock_guard<std::mutex> lock(mu_);
        host = endpoint_.host;
    }
    auto tls = std::make_unique<CTlsStream>(ctx_.get(), fd_);
    std::string error;
    if (!tls->Init(host, &error)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "TLS setup failed: %s", error.c_str());
        Fail(SO_TLS, -1);
        return false;
    }
    for (;;) {
        const TIoResult r = tls->Handshake();
        if (r.status == EnIoStatus::Ok) break;
        if (r.status == EnIoStatus::WantRead || r.status == EnIoStatus::WantWrite) {
            const int w = WaitFd(r.status == EnIoStatus::WantRead ? POLLIN : POLLOUT, deadline);
            if (w < 0) return false;
            if (w == 0) {
                ZLOG(SOUI::LOG_LEVEL_WARN, "TLS handshake with %s timed out", host.c_str());
                Fail(SO_TLS, ETIMEDOUT);
                return false;
            }
            continue;
        }
        const long verify = tls->VerifyResult();
        ZLOG(SOUI::LOG_LEVEL_WARN, "TLS handshake with %s failed: %s", host.c_str(),
             tls->LastError().c_str());
        Fail(SO_TLS, verify != X509_V_OK ? static_cast<int>(verify) : -1);
        return false;
    }
    tls_ = tls.get();
    std::lock_guard<std::mutex> io(streamMu_);
    stream_ = std::move(tls);
    return true;
}

void CHttpClient::Impl::Loop() {
    {
        std::lock_guard<std::mutex> io(streamMu_);
        if (!stream_) stream_ = std::make_unique<CPlainStream>(fd_);
    }
    auto hasPending = [this] {
        std::lock_guard<std::mutex> io(streamMu_);
        return stream_->HasPending();
    };
    // epoll rather than poll: both descriptors stay registered, so a wait,
    // once per message, neither registers them anew nor scans them again.
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wakeFd_;
    if (ep < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, wakeFd_, &ev) != 0 ||
        (ev.data.fd = fd_, epoll_ctl(ep, EPOLL_CTL_ADD, fd_, &ev)) != 0) {
        Fail(SO_RECEIVE, errno);
        if (ep >= 0) close(ep);
        return;
    }
    uint32_t registered = EPOLLIN;
    while (!ending_ && !stop_.load()) {
        PullPending();
        if (!FlushOut() || ending_) break;

        TimePoint now = SteadyClock::now();
        std::optional<TimePoint> deadline = responseDeadline_;
        auto earliest = [&](std::optional<TimePoint> t) {
            if (t && (!deadline || *t < *deadline)) deadline = t;
        };
        earliest(closeDeadline_);
        if (options_.idleTimeoutMs > 0)
            earliest(lastReceive_ + std::chrono::milliseconds(options_.idleTimeoutMs));
        if (deadline && *deadline <= now) {
            if (closeDeadline_ && *closeDeadline_ <= now) {
                Fail(SO_CLOSE, closeReceived_ ? int{peerCloseCode_} : int{WS_CLOSE_ABNORMAL});
            } else {
                ZLOG(SOUI::LOG_LEVEL_WARN, "no data from the server in time");
                Fail(SO_RECEIVE, ETIMEDOUT);
            }
            break;
        }
        int timeout = deadline ? RemainingMs(*deadline, now) : -1;
        if (hasPending()) timeout = 0;

        uint32_t wanted = EPOLLIN;
        if ((outPos_ < out_.size() && !writeWantsRead_) || readWantsWrite_) wanted |= EPOLLOUT;
        if (wanted != registered) {
            ev.events = wanted;
            ev.data.fd = fd_;
            if (epoll_ctl(ep, EPOLL_CTL_MOD, fd_, &ev) != 0) {
                Fail(SO_RECEIVE, errno);
                break;
            }
            registered = wanted;
        }
        epoll_event ready[2];
        const int n = epoll_wait(ep, ready, 2, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(SO_RECEIVE, errno);
            break;
        }
        uint32_t socketEvents = 0;
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            if (ready[i].data.fd == fd_) {
                socketEvents = ready[i].events;
            } else {
                woken = true;
            }
        }
        if (woken) DrainWake();
        if (stop_.load()) break;
        if (socketEvents & (EPOLLIN | EPOLLERR | EPOLLHUP) || hasPending() ||
            (readWantsWrite_ && (socketEvents & EPOLLOUT))) {
            ReadSome();
        }
    }
    close(ep);
}

void CHttpClient::Impl::PullPending() {
    bool closeNow = false;
    size_t sent = 0;
    int sendError = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        sent = directSent_;
        directSent_ = 0;
        sendError = directError_;
        if (!pending_.empty()) {
            if (outPos_ == out_.size()) {
                out_.clear();
                outPos_ = 0;
                out_.swap(pending_);
            } else {
                out_.insert(out_.end(), pending_.begin(), pending_.end());
                pending_.clear();
            }
        }
        while (!queuedRequests_.empty()) {
            requests_.push_back(std::move(queuedRequests_.front()));
            queuedRequests_.pop_front();
            if (!responseDeadline_) {
                responseDeadline_ =
                    SteadyClock::now() + std::chrono::milliseconds(options_.responseTimeoutMs);
            }
        }
        closeNow = closeQueued_;
        ioWriteBusy_ = outPos_ < out_.size();
    }
    if (sent > 0) Call(SO_SEND, [&] { return listener_->OnSend(owner_, sent); });
    if (sendError != 0) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "sending failed: %s", strerror(sendError));
        Fail(SO_SEND, sendError);
    }
    if (closeNow && !closeSent_) closeSent_ = true;
    if (closeSent_ && !closeDeadline_) {
        closeDeadline_ = SteadyClock::now() + std::chrono::milliseconds(options_.closeTimeoutMs);
    }
}

bool CHttpClient::Impl::FlushOut() {
    writeWantsRead_ = false;
    const bool hadBytes = outPos_ < out_.size();
    while (outPos_ < out_.size()) {
        TIoResult r;
        {
            std::lock_guard<std::mutex> io(streamMu_);
            r = stream_->Write(out_.data() + outPos_, out_.size() - outPos_);
        }
        if (r.status == EnIoStatus::Ok) {
            outPos_ += r.bytes;
            if (!Call(SO_SEND, [&] { return listener_->OnSend(owner_, r.bytes); })) return false;
            continue;
        }
        if (r.status == EnIoStatus::WantWrite) return true;
        if (r.status == EnIoStatus::WantRead) {
            writeWantsRead_ = true;
            return true;
        }
        ZLOG(SOUI::LOG_LEVEL_WARN, "sending failed: %s", strerror(r.error > 0 ? r.error : EPIPE));
        Fail(SO_SEND, r.error > 0 ? r.error : EPIPE);
        return false;
    }
    out_.clear();
    outPos_ = 0;
    if (hadBytes) {
        std::lock_guard<std::mutex> lock(mu_);
        ioWriteBusy_ = false;
    }
    return true;
}

// Tries for a short while to get everything queued (a close frame in
// particular) onto the wire before the connection is dropped.
void CHttpClient::Impl::FlushBeforeClose() {
    const TimePoint deadline =
        SteadyClock::now() + std::chrono::milliseconds(std::min(options_.closeTimeoutMs, 1000u));
    const bool wasEnding = ending_;
    ending_ = false;  // let FlushOut report a failure without losing the first cause
    const EnSocketOperation operation = endOperation_;
    const int code = endCode_;
    for (;;) {
        PullPending();
        if (!FlushOut() || outPos_ >= out_.size()) break;
        if (WaitFd(writeWantsRead_ ? POLLIN : POLLOUT, deadline) <= 0) break;
    }
    ending_ = wasEnding;
    endOperation_ = operation;
    endCode_ = code;
}

void CHttpClient::Impl::ReadSome() {
    readWantsWrite_ = false;
    uint8_t buffer[kReadChunk];
    for (int round = 0; round < 16 && !ending_ && !stop_.load(); ++round) {
        TIoResult r;
        {
            std::lock_guard<std::mutex> io(streamMu_);
            r = stream_->Read(buffer, sizeof buffer);
        }
        if (r.status == EnIoStatus::Ok) {
            lastReceive_ = SteadyClock::now();
            if (!Call(SO_RECEIVE, [&] { return listener_->OnReceive(owner_, buffer, r.bytes); })) return;
            ProcessInput(buffer, r.bytes);
            // A read short of the buffer has as good as drained the socket:
            // the wait tells whether more came, which saves a read that
            // finds nothing after every message.  Bytes TLS already took
            // from the socket are not seen by the wait, so they are read on.
            if (r.bytes < sizeof buffer) {
                std::lock_guard<std::mutex> io(streamMu_);
                if (!stream_->HasPending()) return;
            }
            continue;
        }
        if (r.status == EnIoStatus::WantRead) return;
        if (r.status == EnIoStatus::WantWrite) {
            readWantsWrite_ = true;
            return;
        }
        if (r.status == EnIoStatus::Eof) {
            HandleEof();
            return;
        }
        ZLOG(SOUI::LOG_LEVEL_WARN, "receiving failed: %s", strerror(r.error > 0 ? r.error : EIO));
        Fail(SO_RECEIVE, r.error > 0 ? r.error : EIO);
        return;
    }
}

void CHttpClient::Impl::HandleEof() {
    if (closeReceived_) {
        Fail(SO_CLOSE, peerCloseCode_);
        return;
    }
    if (closeSent_) {
        Fail(SO_CLOSE, WS_CLOSE_ABNORMAL);
        return;
    }
    if (!upgraded_) {
        // A reply without a length ends with the connection.
        const llhttp_errno_t err = llhttp_finish(&parser_);
        if (ending_ || stop_.load()) return;
        if (err != HPE_OK) {
            Fail(SO_RECEIVE, EPROTO);
            return;
        }
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "the server ended the connection");
    Fail(SO_RECEIVE, 0);
}

void CHttpClient::Impl::ProcessInput(const uint8_t* data, size_t length) {
    if (upgraded_) {
        if (closeReceived_) return;  // nothing after the server's close counts
        if (const uint16_t code = reader_.Feed(data, length, *this); code != 0) FailProtocol(code);
        return;
    }
    const char* begin = reinterpret_cast<const char*>(data);
    const llhttp_errno_t err = llhttp_execute(&parser_, begin, length);
    if (ending_ || stop_.load()) return;
    if (err == HPE_OK) return;
    if (err == HPE_PAUSED_UPGRADE) {
        const bool wanted = !requests_.empty() && requests_.front().upgrade;
        if (!wanted) {
            Fail(SO_RECEIVE, EPROTO);
            return;
        }
        if (status_ != 101) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "WebSocket upgrade refused with status %d", status_);
            Fail(SO_UPGRADE, status_);
            return;
        }
        if (!CheckUpgradeReply()) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "WebSocket upgrade reply is not a valid acceptance");
            Fail(SO_UPGRADE, 101);
            return;
        }
        requests_.pop_front();
        responseDeadline_.reset();
        upgraded_ = true;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (phase_ == Phase::Connected) {
                phase_ = Phase::Upgraded;
                directOk_ = true;
            }
        }
        if (!Call(SO_RECEIVE, [&] { return listener_->OnUpgrade(owner_, HUT_WEB_SOCKET); })) return;
        const char* pos = llhttp_get_error_pos(&parser_);
        const size_t used =
            pos && pos >= begin && pos <= begin + length ? static_cast<size_t>(pos - begin) : length;
        if (used < length) ProcessInput(data + used, length - used);
        return;
    }
    const char* reason = llhttp_get_error_reason(&parser_);
    ZLOG(SOUI::LOG_LEVEL_WARN, "invalid HTTP reply: %s", reason ? reason : llhttp_errno_name(err));
    if (Call(SO_RECEIVE, [&] { return listener_->OnParseError(owner_, err, reason ? reason : ""); })) {
        Fail(SO_RECEIVE, EPROTO);
    }
}

bool CHttpClient::Impl::CheckUpgradeReply() const {
    std::string expected;
    {
        std::lock_guard<std::mutex> lock(mu_);
        expected = expectedAccept_;
    }
    return EqualsNoCase(replyUpgrade_, "websocket") && HasToken(replyConnection_, "upgrade") &&
           !expected.empty() && replyAccept_ == expected && !replyExtensions_;
}

void CHttpClient::Impl::FailProtocol(uint16_t code) {
    ZLOG(SOUI::LOG_LEVEL_WARN, "WebSocket protocol error, closing with %u", static_cast<unsigned>(code));
    if (!closeSent_) QueueClose(code);
    Fail(SO_WS_PROTOCOL, code);
    FlushBeforeClose();
}

bool CHttpClient::Impl::OnWsMessage(uint8_t opcode, std::vector<uint8_t>& payload) {
    if (!Call(SO_RECEIVE,
              [&] { return listener_->OnWSMessageHeader(owner_, true, 0, opcode, payload.size()); })) {
        return false;
    }
    if (!payload.empty() && !Call(SO_RECEIVE, [&] {
            return listener_->OnWSMessageBody(owner_, payload.data(), payload.size());
        })) {
        return false;
    }
    return Call(SO_RECEIVE, [&] { return listener_->OnWSMessageComplete(owner_); });
}

bool CHttpClient::Impl::OnWsControl(uint8_t opcode, uint16_t code, const std::vector<uint8_t>& payload) {
    if (opcode == WS_OP_PING) {
        if (!closeSent_) QueueControl(WS_OP_PONG, payload.data(), payload.size());
        return true;
    }
    if (opcode != WS_OP_CLOSE) return true;  // unsolicited pongs need no answer
    closeReceived_ = true;
    peerCloseCode_ = code;
    if (!closeSent_) QueueClose(code);  // echo the status, as the close handshake asks
    // Now wait (bounded) for the server to end the TCP connection.
    const TimePoint deadline = SteadyClock::now() + std::chrono::milliseconds(options_.closeTimeoutMs);
    if (!closeDeadline_ || *closeDeadline_ > deadline) closeDeadline_ = deadline;
    return false;
}

void CHttpClient::Impl::Finish() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        phase_ = Phase::Closed;
        pending_.clear();
        queuedRequests_.clear();
        fragmentOpen_ = false;
        directOk_ = false;
        ioWriteBusy_ = false;
        directSent_ = 0;
        directError_ = 0;
        std::lock_guard<std::mutex> io(streamMu_);
        if (ending_ && stream_ && tls_ && endOperation_ == SO_CLOSE) tls_->Shutdown();
        stream_.reset();
        tls_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    ended_ = true;
    if (ending_ && !stop_.load()) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "connection closed (%s, %d)", SocketOperationName(endOperation_),
             endCode_);
        listener_->OnClose(owner_, endOperation_, endCode_);
    }
    ioThreadId_ = std::thread::id();
    running_ = false;
}

// ---------------------------------------------------------------- llhttp

bool CHttpClient::Impl::CountHead(size_t length) {
    headBytes_ += length;
    if (headBytes_ <= options_.maxHeaderBytes) return true;
    ZLOG(SOUI::LOG_LEVEL_WARN, "HTTP reply head larger than %zu bytes", options_.maxHeaderBytes);
    Fail(SO_RECEIVE, EMSGSIZE);
    return false;
}

int CHttpClient::Impl::CbMessageBegin(llhttp_t* p) {
    Impl* self = Self(p);
    if (self->requests_.empty()) {
        self->Fail(SO_RECEIVE, EPROTO);  // a reply nobody asked for
        return -1;
    }
    self->status_ = 0;
    self->field_.clear();
    self->value_.clear();
    self->inValue_ = false;
    self->headBytes_ = self->bodyBytes_ = 0;
    self->replyUpgrade_.clear();
    self->replyConnection_.clear();
    self->replyAccept_.clear();
    self->replyExtensions_ = false;
    return self->Call(SO_RECEIVE, [&] { return self->listener_->OnMessageBegin(self->owner_); }) ? 0 : -1;
}

int CHttpClient::Impl::CbStatus(llhttp_t* p, const char* at, size_t length) {
    Impl* self = Self(p);
    if (!self->CountHead(length)) return -1;
    self->value_.append(at, length);
    return 0;
}

int CHttpClient::Impl::CbHeaderField(llhttp_t* p, const char* at, size_t length) {
    Impl* self = Self(p);
    if (!self->CountHead(length)) return -1;
    if (self->status_ == 0) {
        // The status line is complete once the first header starts.
        self->status_ = p->status_code;
        const std::string reason = std::move(self->value_);
        self->value_.clear();
        if (!self->Call(SO_RECEIVE,
                        [&] { return self->listener_->OnStatusLine(self->owner_, self->status_, reason); })) {
            return -1;
        }
    }
    if (self->inValue_) {
        self->field_.clear();
        self->value_.clear();
        self->inValue_ = false;
    }
    self->field_.append(at, length);
    return 0;
}

int CHttpClient::Impl::CbHeaderValue(llhttp_t* p, const char* at, size_t length) {
    Impl* self = Self(p);
    if (!self->CountHead(length)) return -1;
    self->inValue_ = true;
    self->value_.append(at, length);
    return 0;
}

int CHttpClient::Impl::CbHeaderValueComplete(llhttp_t* p) {
    Impl* self = Self(p);
    const std::string& name = self->field_;
    const std::string& value = self->value_;
    if (EqualsNoCase(name, "Upgrade")) {
        self->replyUpgrade_ = value;
    } else if (EqualsNoCase(name, "Connection")) {
        if (!self->replyConnection_.empty()) self->replyConnection_ += ", ";
        self->replyConnection_ += value;
    } else if (EqualsNoCase(name, "Sec-WebSocket-Accept")) {
        self->replyAccept_ = value;
    } else if (EqualsNoCase(name, "Sec-WebSocket-Extensions")) {
        self->replyExtensions_ = true;  // none was offered
    } else if (EqualsNoCase(name, "Set-Cookie") && self->useCookie_.load()) {
        std::string host;
        {
            std::lock_guard<std::mutex> lock(self->mu_);
            host = self->endpoint_.host;
        }
        self->jar_.SetCookie(value, host, self->requests_.front().path);
    }
    const bool ok =
        self->Call(SO_RECEIVE, [&] { return self->listener_->OnHeader(self->owner_, name, value); });
    self->inValue_ = true;  // the next field starts afresh
    return ok ? 0 : -1;
}

int CHttpClient::Impl::CbHeadersComplete(llhttp_t* p) {
    Impl* self = Self(p);
    if (self->status_ == 0) {
        // A reply without any header: the status line ends here.
        self->status_ = p->status_code;
        const std::string reason = std::move(self->value_);
        self->value_.clear();
        if (!self->Call(SO_RECEIVE,
                        [&] { return self->listener_->OnStatusLine(self->owner_, self->status_, reason); })) {
            return -1;
        }
    }
    return self->Call(SO_RECEIVE, [&] { return self->listener_->OnHeadersComplete(self->owner_); }) ? 0 : -1;
}

int CHttpClient::Impl::CbBody(llhttp_t* p, const char* at, size_t length) {
    Impl* self = Self(p);
    self->bodyBytes_ += length;
    if (self->bodyBytes_ > self->options_.maxBodyBytes) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "HTTP reply body larger than %zu bytes", self->options_.maxBodyBytes);
        self->Fail(SO_RECEIVE, EMSGSIZE);
        return -1;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(at);
    return self->Call(SO_RECEIVE, [&] { return self->listener_->OnBody(self->owner_, data, length); }) ? 0
                                                                                                       : -1;
}

int CHttpClient::Impl::CbChunkHeader(llhttp_t* p) {
    Impl* self = Self(p);
    const uint64_t length = p->content_length;
    return self->Call(SO_RECEIVE, [&] { return self->listener_->OnChunkHeader(self->owner_, length); }) ? 0
                                                                                                        : -1;
}

int CHttpClient::Impl::CbChunkComplete(llhttp_t* p) {
    Impl* self = Self(p);
    return self->Call(SO_RECEIVE, [&] { return self->listener_->OnChunkComplete(self->owner_); }) ? 0 : -1;
}

int CHttpClient::Impl::CbMessageComplete(llhttp_t* p) {
    Impl* self = Self(p);
    if (!self->Call(SO_RECEIVE, [&] { return self->listener_->OnMessageComplete(self->owner_); })) return -1;
    if (self->requests_.empty()) return 0;
    if (self->requests_.front().upgrade) {
        // A 101 with Upgrade and Connection headers pauses the parser after
        // this call and is checked there; any other complete reply to the
        // opening request (a 101 without them included) refuses the upgrade.
        if (self->status_ == 101 && p->upgrade) return 0;
        ZLOG(SOUI::LOG_LEVEL_WARN, "WebSocket upgrade refused with status %d", self->status_);
        self->Fail(SO_UPGRADE, self->status_);
        return -1;
    }
    self->requests_.pop_front();
    self->responseDeadline_.reset();
    if (!self->requests_.empty()) {
        self->responseDeadline_ =
            SteadyClock::now() + std::chrono::milliseconds(self->options_.responseTimeoutMs);
    }
    return 0;
}

// ---------------------------------------------------------------- facade

CHttpClient::CHttpClient(IHttpClientListener* listener, THttpClientOptions options)
    : impl_(std::make_shared<Impl>(this, listener, std::move(options))) {}

CHttpClient::~CHttpClient() {
    impl_->Destroy();
}

void CHttpClient::SetUseCookie(bool use) {
    impl_->useCookie_ = use;
}

bool CHttpClient::IsUseCookie() const {
    return impl_->useCookie_.load();
}

bool CHttpClient::Start(std::string_view url) {
    return impl_->Start(url);
}

bool CHttpClient::Stop() {
    return impl_->Stop();
}

bool CHttpClient::IsConnected() const {
    return impl_->IsConnected();
}

bool CHttpClient::IsUpgraded() const {
    return impl_->IsUpgraded();
}

bool CHttpClient::SendRequest(std::string_view method, std::string_view path,
                              const std::vector<THeader>& headers, const uint8_t* body, size_t bodyLength) {
    return impl_->SendRequest(method, path, headers, body, bodyLength);
}

bool CHttpClient::SendWSMessage(bool final, uint8_t rsv, uint8_t opcode, const uint8_t* data, size_t length) {
    return impl_->SendWSMessage(final, rsv, opcode, data, length);
}

bool CHttpClient::SendText(std::string_view text) {
    return impl_->SendWSMessage(true, 0, WS_OP_TEXT, reinterpret_cast<const uint8_t*>(text.data()),
                                text.size());
}

bool CHttpClient::SendClose(uint16_t code, std::string_view reason) {
    std::vector<uint8_t> payload = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    payload.insert(payload.end(), reason.begin(), reason.end());
    return impl_->SendWSMessage(true, 0, WS_OP_CLOSE, payload.data(), payload.size());
}

std::string CHttpClient::CookieHeaderFor(std::string_view path) const {
    return impl_->CookieHeaderFor(path);
}

}  // namespace platform
