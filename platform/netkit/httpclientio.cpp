// CHttpClient's I/O thread: connecting (name lookup, TCP, TLS) and the event
// loop that moves bytes until the connection ends.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/netkit/httpclientimpl.h"
#include "platform/soui/core/slog.h"

namespace platform {

namespace {

// Brings a connection up and keeps it moving until it ends: Connect resolves the host and tries
// its addresses, TlsHandshake puts a TLS stream on the socket, and Loop then sends, waits and
// reads. WaitFd serves the first two, Loop has its own epoll wait, and both also watch wakeFd_ so
// that another thread can interrupt them. A failure goes through Fail, while a stop just returns,
// leaving no error behind. fd_ has to be connected before the handshake, and the handshake done
// before Loop, which takes a missing stream_ to mean plain TCP.
int RemainingMs(CHttpClient::Impl::TimePoint deadline, CHttpClient::Impl::TimePoint now) {
    if (deadline <= now) return 0;
    // Rounds up, so a wait does not end just short of the deadline and spin: 0.4 ms left gives 0 +
    // 1 = 1, not 0.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    // The cap of 3,600,000 ms keeps the value within an int. Callers work out the rest again after
    // each wait, so a longer deadline only takes several rounds.
    return static_cast<int>(std::min<long long>(ms, 60 * 60 * 1000));
}

}  // namespace

// Returns -1 when the client is being stopped, 0 when the deadline has passed and 1 when the
// socket has an event. Wake-ups and signals only start another round with the time that is left.
int CHttpClient::Impl::WaitFd(short events, TimePoint deadline) {
    for (;;) {
        if (stop_.load()) return -1;
        const TimePoint now = SteadyClock::now();
        if (now >= deadline) return 0;
        pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
        const int n = poll(fds, 2, RemainingMs(deadline, now));
        if (n < 0 && errno != EINTR) return 1;  // let the caller's next call report it
        // The descriptor stays readable until drained, and the next poll would return at once.
        if (fds[1].revents) DrainWake();
        if (stop_.load()) return -1;
        if (n > 0 && fds[0].revents) return 1;
    }
}

bool CHttpClient::Impl::Connect(TimePoint deadline) {
    std::string host, port;
    {
        // The names are copied out so that mu_ is not held during the lookup, which can block for
        // long.
        std::lock_guard<std::mutex> lock(mu_);
        host = endpoint_.host;
        uint16_t portNumber = endpoint_.port;
        std::string connectHost;
        // Only the address to dial changes here. endpoint_.host stays as it is, and TlsHandshake
        // hands that one to the TLS stream.
        if (ApplyConnectTo(options_.connectTo, endpoint_.host, endpoint_.port, &connectHost, &portNumber))
            host = connectHost;
        port = std::to_string(portNumber);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    // The lookup cannot be interrupted, so a stop that came meanwhile is noticed only now, ahead
    // of any error report.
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
    // Addresses are tried in the resolver's order until one connects. They share one deadline, so
    // a time-out ends the whole search, and otherwise the error of the last address tried is the
    // one reported.
    for (addrinfo* ai = list; ai && fd_ < 0 && !timedOut; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // small frames go out at once
        // Set before the connection exists because WaitFd polls fd_. The two breaks below leave
        // the socket open in fd_.
        fd_ = fd;
        if (!Call(SO_CONNECT, [&] { return listener_->OnPrepareConnect(owner_, fd); })) break;
        int err = 0;
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            err = errno;
            // A connect interrupted by a signal goes on in the background, just like one in
            // progress, so both wait for the socket to become writable.
            if (err == EINPROGRESS || err == EINTR) {
                const int w = WaitFd(POLLOUT, deadline);
                if (w < 0) break;
                if (w == 0) {
                    timedOut = true;
                    err = ETIMEDOUT;
                } else {
                    socklen_t len = sizeof err;
                    // Writable means only that the attempt is over; SO_ERROR tells whether it
                    // succeeded, with 0 for success.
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
    // A listener's HR_ERROR has already been recorded by Call, so nothing more is reported for it
    // here.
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
            // Either side of the handshake may be the one to wait for, so the direction is taken
            // from each result anew.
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
        // X509_V_OK here means the certificate was not the reason, for example when the peer broke
        // off, and -1 is reported.
        Fail(SO_TLS, verify != X509_V_OK ? static_cast<int>(verify) : -1);
        return false;
    }
    // tls_ points into the object that stream_ owns from here on, so it must not be used once
    // stream_ is reset.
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
    // Takes streamMu_ for itself, so it must not be called with that lock held.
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
    // One ev serves both calls: the comma expression changes its descriptor to fd_ before the
    // second. The stored descriptor later tells the two events apart.
    if (ep < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, wakeFd_, &ev) != 0 ||
        (ev.data.fd = fd_, epoll_ctl(ep, EPOLL_CTL_ADD, fd_, &ev)) != 0) {
        Fail(SO_RECEIVE, errno);
        if (ep >= 0) close(ep);
        return;
    }
    // Mirrors what epoll currently watches on the socket, so that epoll_ctl is called only when
    // the wish changes.
    uint32_t registered = EPOLLIN;
    while (!ending_ && !stop_.load()) {
        // Queued bytes are taken over and written before each wait, because a wake-up carries no
        // data and only brings the loop back here.
        PullPending();
        if (!FlushOut() || ending_) break;

        TimePoint now = SteadyClock::now();
        // The nearest of the reply, close and idle deadlines bounds the wait. With a reply due in
        // 30,000 ms and idle time up in 5,000 ms, the wait is about 5,000 ms.
        std::optional<TimePoint> deadline = responseDeadline_;
        auto earliest = [&](std::optional<TimePoint> t) {
            if (t && (!deadline || *t < *deadline)) deadline = t;
        };
        earliest(closeDeadline_);
        if (options_.idleTimeoutMs > 0)
            earliest(lastReceive_ + std::chrono::milliseconds(options_.idleTimeoutMs));
        if (deadline && *deadline <= now) {
            // The close deadline goes first when several have passed. The code is the server's own
            // if its close frame came and only the end of TCP is missing, else 1006.
            if (closeDeadline_ && *closeDeadline_ <= now) {
                Fail(SO_CLOSE, closeReceived_ ? int{peerCloseCode_} : int{WS_CLOSE_ABNORMAL});
            } else {
                ZLOG(SOUI::LOG_LEVEL_WARN, "no data from the server in time");
                Fail(SO_RECEIVE, ETIMEDOUT);
            }
            break;
        }
        int timeout = deadline ? RemainingMs(*deadline, now) : -1;
        // Bytes already held by the stream raise no socket event, so the wait must not block while
        // there are some.
        if (hasPending()) timeout = 0;

        uint32_t wanted = EPOLLIN;
        // EPOLLOUT is asked for only when a write can use it. A connected socket is nearly always
        // writable, so watching it without need would make the loop spin.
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
        // Errors and hang-ups go to ReadSome too, where the read turns them into an error code or
        // an end of stream.
        if (socketEvents & (EPOLLIN | EPOLLERR | EPOLLHUP) || hasPending() ||
            (readWantsWrite_ && (socketEvents & EPOLLOUT))) {
            ReadSome();
        }
    }
    close(ep);
}

}  // namespace platform
