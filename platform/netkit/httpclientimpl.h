// The inside of CHttpClient, shared by its source files and by nothing
// else.  One object per client, kept alive by the client and by its I/O
// thread (shared_from_this), so that a client destroyed from its own
// callback leaves the thread a valid object to finish on.
//
// Threads and locks: Start, Stop and Destroy run on the owner's threads
// under lifeMu_; SendRequest and SendWSMessage on any thread; everything
// else on the I/O thread.  mu_ guards what callers and the I/O thread share;
// streamMu_ guards the stream once connected and is taken after mu_.
#pragma once

#include <llhttp.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/netkit/cookiejar.h"
#include "platform/netkit/endpoint.h"
#include "platform/netkit/httpclient.h"
#include "platform/netkit/httpmessage.h"
#include "platform/netkit/netstream.h"
#include "platform/netkit/wsframe.h"

namespace platform {

class CHttpClient::Impl : public std::enable_shared_from_this<CHttpClient::Impl>,
                          private CWsFrameReader::Sink {
public:
    using SteadyClock = std::chrono::steady_clock;
    using TimePoint = SteadyClock::time_point;

    Impl(CHttpClient* owner, IHttpClientListener* listener, THttpClientOptions options);
    ~Impl() override;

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

    // The I/O thread's body and its steps (I/O thread only), by file:
    // httpclient.cpp: the thread's start and end, and the wake-up descriptor.
    void Run();
    void Finish();
    void Fail(EnSocketOperation operation, int code);
    void DrainWake();
    void Wake();
    // httpclientio.cpp: connecting, TLS and the event loop.
    bool Connect(TimePoint deadline);
    bool TlsHandshake(TimePoint deadline);
    void Loop();
    int WaitFd(short events, TimePoint deadline);
    // httpclientsend.cpp: the outgoing bytes.
    void PullPending();
    bool FlushOut();
    void FlushBeforeClose();
    void QueueControl(uint8_t opcode, const uint8_t* data, size_t length);
    void QueueClose(uint16_t code);
    // httpclientreceive.cpp: the incoming bytes, HTTP replies and frames.
    void ReadSome();
    void ProcessInput(const uint8_t* data, size_t length);
    void HandleEof();
    void FailProtocol(uint16_t code);
    bool CheckUpgradeReply() const;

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
    bool EndStatusLine(int status);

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
    TUpgradeReplyHeaders replyUpgrade_;
};

}  // namespace platform
