/*
 * Runs the life of a client connection on its own thread, behind a facade that forwards to a
 * shared Impl. Start checks the URL, resets the state and launches the thread; Run connects,
 * performs TLS when there is a context, reports OnHandShake, enters Loop and ends in Finish, which
 * may report OnClose. lifeMu_ keeps starting and joining the thread in order, mu_ guards state
 * shared with the I/O thread, and wakeFd_ carries wake-ups to it. ioThreadId_ lets calls made from
 * inside a callback avoid joining their own thread.
 */
#include "platform/netkit/httpclient.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/netkit/httpclientimpl.h"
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

// ---------------------------------------------------------------- lifecycle

CHttpClient::Impl::Impl(CHttpClient* owner, IHttpClientListener* listener, THttpClientOptions options)
    : owner_(owner), listener_(listener), options_(std::move(options)), reader_(options_.maxMessageBytes) {
    // Non-blocking, so that DrainWake ends at a zero counter instead of hanging. A failed eventfd
    // leaves -1 here, and Start then refuses.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // llhttp keeps a pointer to settings_ after llhttp_init, so the table must live as long as the
    // parser; the callbacks find their Impl through parser_.data.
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

CHttpClient::Impl::~Impl() {
    // A std::thread destroyed while joinable terminates the process.
    if (thread_.joinable()) thread_.detach();  // only when destroyed on its own I/O thread
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool CHttpClient::Impl::Start(std::string_view url) {
    // The I/O thread cannot join itself, and this test precedes the lock because a Stop on another
    // thread holds lifeMu_ while it waits for this very thread.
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
    // A wake-up left over from an earlier Stop would otherwise reach the new connection.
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
    // Set before the thread starts, since it reads these flags; an old stop_ would silence the new
    // connection's OnClose.
    stop_ = false;
    ended_ = false;
    running_ = true;
    // The captured reference keeps the Impl alive even when its CHttpClient goes first, and the id
    // is stored before Run so that the first callback is already recognised.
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
    // Read before the join, because Finish clears running_; Stop thus answers false for a
    // connection that had already finished by itself.
    const bool wasRunning = running_.load();
    stop_ = true;
    Wake();
    thread_.join();
    return wasRunning;
}

// After a destruction on the I/O thread owner_ points at a dead object; stop_ makes Finish leave
// out OnClose, which would pass it on.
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
    // Only EINTR is retried: EAGAIN means the counter is full, so the descriptor is readable and
    // the thread wakes anyway.
    do {
        n = write(wakeFd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void CHttpClient::Impl::DrainWake() {
    uint64_t value;
    while (read(wakeFd_, &value, sizeof value) > 0) {
    }
}

// ---------------------------------------------------------------- I/O thread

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

    // One deadline covers connecting and the TLS handshake: with a limit of 10000 ms, a connect
    // that took 4000 leaves 6000 for TLS.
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

void CHttpClient::Impl::Fail(EnSocketOperation operation, int code) {
    // The first failure wins, so follow-up errors cannot hide the cause given to OnClose.
    if (ending_) return;
    ending_ = true;
    endOperation_ = operation;
    endCode_ = code;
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
        // streamMu_ is taken while mu_ is held; taking them the other way round elsewhere could
        // deadlock. The TLS shutdown needs the stream, so it goes before the reset, and only for
        // an end recorded as SO_CLOSE.
        std::lock_guard<std::mutex> io(streamMu_);
        if (ending_ && stream_ && tls_ && endOperation_ == SO_CLOSE) tls_->Shutdown();
        stream_.reset();
        tls_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    // Set before OnClose so that a Start from another thread meanwhile waits for this thread
    // rather than being refused.
    ended_ = true;
    if (ending_ && !stop_.load()) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "connection closed (%s, %d)", SocketOperationName(endOperation_),
             endCode_);
        listener_->OnClose(owner_, endOperation_, endCode_);
    }
    // Cleared because the system may reuse a thread id, and a later thread with it would be taken
    // for the I/O thread.
    ioThreadId_ = std::thread::id();
    running_ = false;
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
    // The close code goes first in network byte order: 1000 is 0x03E8, sent as bytes 03 and E8,
    // followed by the reason.
    std::vector<uint8_t> payload = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    payload.insert(payload.end(), reason.begin(), reason.end());
    return impl_->SendWSMessage(true, 0, WS_OP_CLOSE, payload.data(), payload.size());
}

std::string CHttpClient::CookieHeaderFor(std::string_view path) const {
    return impl_->CookieHeaderFor(path);
}

}  // namespace platform
