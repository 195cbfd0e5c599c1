#include "platform/ipc/windowclass.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/ipc/wireformat.h"
#include "platform/namedobject/namedobject.h"
#include "platform/namedobject/runtimedir.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"

namespace platform {

namespace {

// How long the host gives one sender to deliver its whole message (and to
// take an answer); a slow or stuck sender must not block the window for
// others.
constexpr int kHostIoTimeoutMs = 2000;
// Connections whose message is still arriving; more wait in the backlog.
constexpr size_t kMaxReading = 64;
// Window and class names travel in the reply to kMsgNull; bounded like a
// Windows title.
constexpr uint32_t kMaxNameBytes = 4096;
constexpr const char* kSocketSuffix = ".sock";
// Messages waiting for the window procedure; more are refused.
constexpr size_t kMaxQueued = 256;

using wire::kFlagWantsReply;
using wire::kReplyMagic;
using wire::kRequestMagic;
using wire::ReplyHeader;
using wire::RequestHeader;

std::string SocketPathIn(const std::string& dir, const std::wstring& className) {
    std::string stem = ObjectNameToStem(className);
    if (dir.empty() || stem.empty()) return {};
    return dir + "/" + stem + kSocketSuffix;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void SetTimeouts(int fd, int ms) {
    struct timeval tv {
        ms / 1000, (ms % 1000) * 1000
    };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool PeerCred(int fd, ucred* cred) {
    socklen_t len = sizeof *cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0 && len == sizeof *cred;
}

bool WriteAll(int fd, const void* buf, size_t len) {
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* buf, size_t len) {
    char* p = static_cast<char*>(buf);
    while (len > 0) {
        ssize_t n = recv(fd, p, len, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// A connection to the host of one socket, checked to belong to our user.
int ConnectToHost(const std::string& path, int timeoutMs, pid_t* hostPid) {
    sockaddr_un addr;
    if (!FillAddress(path, &addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    SetTimeouts(fd, timeoutMs);
    int rc;
    do rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    ucred cred{};
    if (rc != 0 || !PeerCred(fd, &cred) || cred.uid != geteuid()) {
        if (rc == 0) ZLOG(SOUI::LOG_LEVEL_ERROR, "window host of %s belongs to another user", path.c_str());
        close(fd);
        return -1;
    }
    if (hostPid) *hostPid = cred.pid;
    return fd;
}

// One request, and its reply when wanted.  info receives the names that
// follow the reply header of kMsgNull, and the host's pid.
bool Transact(const std::string& path, uint32_t message, uint64_t wParam, int64_t lParam,
              const std::string& data, bool wantsReply, int timeoutMs, int64_t* result, WindowInfo* info) {
    if (path.empty() || data.size() > kMaxMessageData) return false;
    pid_t hostPid = 0;
    int fd = ConnectToHost(path, timeoutMs, &hostPid);
    if (fd < 0) return false;
    RequestHeader h{kRequestMagic, wantsReply ? kFlagWantsReply : 0u,
                    message,       static_cast<uint32_t>(data.size()),
                    wParam,        lParam};
    bool ok = WriteAll(fd, &h, sizeof h) && WriteAll(fd, data.data(), data.size());
    if (ok && wantsReply) {
        ReplyHeader r{};
        ok = ReadAll(fd, &r, sizeof r) && r.magic == kReplyMagic && r.classLen <= kMaxNameBytes &&
             r.titleLen <= kMaxNameBytes;
        std::string cls(ok ? r.classLen : 0, '\0'), title(ok ? r.titleLen : 0, '\0');
        ok = ok && ReadAll(fd, cls.data(), cls.size()) && ReadAll(fd, title.data(), title.size());
        if (ok && result) *result = r.result;
        if (ok && info) {
            info->className = SOUI::Utf8ToWide(cls);
            info->title = SOUI::Utf8ToWide(title);
            info->pid = hostPid;
        }
    } else if (ok) {
        // Wait until the host has read the message and closed, so that a post
        // is delivered before we answer, but do not wait for its handling.
        char c;
        while (recv(fd, &c, 1, 0) < 0 && errno == EINTR) {
        }
    }
    close(fd);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// The host

// Two threads: the listener accepts connections, reads each message and
// answers the "who are you" probe itself, so that lookups stay quick while
// the window procedure is busy; the dispatcher runs the window procedure for
// one message after another and answers senders that wait.
struct WindowClassHost::Impl {
    struct Pending {
        int fd;  // -1 for a post: nobody waits for the answer
        WindowMessage msg;
    };

    std::wstring className;
    std::string socketPath;
    std::unique_ptr<NamedObject> ownership;
    WindowProc proc;
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::thread listener;
    std::thread dispatcher;
    mutable std::mutex lock;  // guards title, queue, stopping
    std::condition_variable queued;
    std::deque<Pending> queue;
    bool stopping = false;
    std::wstring title;

    ~Impl() {
        {
            std::lock_guard<std::mutex> g(lock);
            stopping = true;
        }
        queued.notify_all();
        if (listener.joinable()) {
            char c = 1;
            ssize_t n = write(wakePipe[1], &c, 1);
            (void)n;
            listener.join();
        }
        if (dispatcher.joinable()) dispatcher.join();
        for (auto& p : queue)  // senders of messages never handled get no answer
            if (p.fd >= 0) close(p.fd);
        if (listenFd >= 0) {
            unlink(socketPath.c_str());
            close(listenFd);
        }
        for (int fd : wakePipe)
            if (fd >= 0) close(fd);
        // ownership is released last, after the socket is gone.
    }

    // A connection whose message is still arriving (listener thread only).
    struct Incoming {
        int fd = -1;
        ucred cred{};
        std::chrono::steady_clock::time_point deadline;
        RequestHeader header{};
        size_t headerGot = 0;
        std::string data;
    };
    enum class ReadState { More, Done, Failed };

    // Accepts connections and reads their messages side by side without
    // blocking: each message has kHostIoTimeoutMs to arrive whole, so a
    // sender that trickles its bytes or sends none is dropped at its
    // deadline while the others (and lookups) go through.
    void Listen() {
        std::vector<Incoming> reading;
        std::vector<pollfd> fds;
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            int timeoutMs = -1;
            for (const Incoming& in : reading) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(in.deadline - now).count();
                int ms = static_cast<int>(std::clamp<long long>(left, 0, kHostIoTimeoutMs)) + 1;
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
            fds.assign({{wakePipe[0], POLLIN, 0},
                        {listenFd, static_cast<short>(reading.size() < kMaxReading ? POLLIN : 0), 0}});
            for (const Incoming& in : reading) fds.push_back({in.fd, POLLIN, 0});
            int rc = poll(fds.data(), fds.size(), timeoutMs);
            if (rc < 0 && errno != EINTR) break;
            if (rc > 0 && (fds[0].revents & POLLIN)) break;
            now = std::chrono::steady_clock::now();
            // Messages that arrived, senders that gave up or ran out of time.
            size_t kept = 0;
            for (size_t i = 0; i < reading.size(); ++i) {
                Incoming& in = reading[i];
                ReadState st = rc > 0 && fds[i + 2].revents ? ReadSome(in) : ReadState::More;
                if (st == ReadState::More && now >= in.deadline) st = ReadState::Failed;
                if (st == ReadState::More) {
                    if (kept != i) reading[kept] = std::move(in);
                    ++kept;
                    continue;
                }
                if (st == ReadState::Failed || !Deliver(in)) close(in.fd);
            }
            reading.resize(kept);
            if (rc > 0 && (fds[1].revents & POLLIN)) {
                int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) continue;
                Incoming in;
                in.fd = fd;
                in.deadline = now + std::chrono::milliseconds(kHostIoTimeoutMs);
                if (!PeerCred(fd, &in.cred) || in.cred.uid != geteuid()) {
                    ZLOG(SOUI::LOG_LEVEL_WARN, "refused a message from uid %u",
                         static_cast<unsigned>(in.cred.uid));
                    close(fd);
                    continue;
                }
                // Most messages are there at once.
                ReadState st = ReadSome(in);
                if (st == ReadState::More) {
                    reading.push_back(std::move(in));
                } else if (st == ReadState::Failed || !Deliver(in)) {
                    close(fd);
                }
            }
        }
        for (const Incoming& in : reading) close(in.fd);
    }

    // Reads what has arrived of a message without waiting.
    static ReadState ReadSome(Incoming& in) {
        for (;;) {
            char* dst;
            size_t want;
            char chunk[16384];
            if (in.headerGot < sizeof in.header) {
                dst = reinterpret_cast<char*>(&in.header) + in.headerGot;
                want = sizeof in.header - in.headerGot;
            } else {
                size_t left = in.header.dataLen - in.data.size();
                if (left == 0) return ReadState::Done;
                dst = chunk;
                want = std::min(left, sizeof chunk);
            }
            ssize_t n = recv(in.fd, dst, want, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadState::More;
            if (n <= 0) return ReadState::Failed;
            if (in.headerGot < sizeof in.header) {
                in.headerGot += static_cast<size_t>(n);
                if (in.headerGot == sizeof in.header &&
                    (in.header.magic != kRequestMagic || in.header.dataLen > kMaxMessageData))
                    return ReadState::Failed;
            } else {
                in.data.append(chunk, static_cast<size_t>(n));
            }
        }
    }

    // Hands a whole message on (or answers a probe); answers true when the
    // connection went with it, false when the caller closes it.
    bool Deliver(Incoming& in) {
        // Answers go out blocking, each write bounded by the time-out.
        fcntl(in.fd, F_SETFL, fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
        SetTimeouts(in.fd, kHostIoTimeoutMs);
        const RequestHeader& h = in.header;
        Pending p{in.fd, {}};
        p.msg.message = h.message;
        p.msg.wParam = h.wParam;
        p.msg.lParam = h.lParam;
        p.msg.senderPid = in.cred.pid;
        p.msg.senderUid = in.cred.uid;
        p.msg.data = std::move(in.data);
        bool wantsReply = h.flags & kFlagWantsReply;
        if (h.message == kMsgNull) {
            if (wantsReply) AnswerProbe(in.fd);
            return false;
        }
        if (!wantsReply) {
            close(in.fd);  // a post: the sender goes on once the message is read
            p.fd = -1;
        }
        std::lock_guard<std::mutex> g(lock);
        if (queue.size() >= kMaxQueued) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "window message queue full; message %u dropped", h.message);
            if (p.fd >= 0) close(p.fd);
            return true;
        }
        queue.push_back(std::move(p));
        queued.notify_one();
        return true;
    }

    void AnswerProbe(int fd) {
        std::string cls = SOUI::WideToUtf8(className), ttl;
        {
            std::lock_guard<std::mutex> g(lock);
            ttl = SOUI::WideToUtf8(title);
        }
        cls.resize(std::min<size_t>(cls.size(), kMaxNameBytes));
        ttl.resize(std::min<size_t>(ttl.size(), kMaxNameBytes));
        ReplyHeader r{kReplyMagic, static_cast<uint32_t>(cls.size()), static_cast<uint32_t>(ttl.size()), 0,
                      0};
        if (WriteAll(fd, &r, sizeof r) && WriteAll(fd, cls.data(), cls.size()))
            WriteAll(fd, ttl.data(), ttl.size());
    }

    void Dispatch() {
        for (;;) {
            Pending p;
            {
                std::unique_lock<std::mutex> g(lock);
                queued.wait(g, [&] { return stopping || !queue.empty(); });
                if (stopping) return;
                p = std::move(queue.front());
                queue.pop_front();
            }
            int64_t result = proc ? proc(p.msg) : 0;
            if (p.fd < 0) continue;
            ReplyHeader r{kReplyMagic, 0, 0, 0, result};
            WriteAll(p.fd, &r, sizeof r);
            close(p.fd);
        }
    }
};

WindowClassHost::WindowClassHost(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
WindowClassHost::~WindowClassHost() = default;

std::unique_ptr<WindowClassHost> WindowClassHost::Register(const std::wstring& className,
                                                           const std::wstring& title, WindowProc proc,
                                                           WindowClassStatus* status) {
    WindowClassStatus dummy;
    WindowClassStatus& st = status ? *status : dummy;
    st = WindowClassStatus::Failed;
    auto impl = std::make_unique<Impl>();
    impl->className = className;
    impl->title = title;
    impl->proc = std::move(proc);
    impl->socketPath = SocketPathIn(PrivateRuntimeDir(), className);
    sockaddr_un addr;
    if (impl->socketPath.empty() || !FillAddress(impl->socketPath, &addr)) return nullptr;

    NamedObjectStatus ns;
    impl->ownership = NamedObject::Create(L"WindowClass\\" + className, &ns);
    if (!impl->ownership) {
        if (ns == NamedObjectStatus::AlreadyExists) st = WindowClassStatus::AlreadyRegistered;
        return nullptr;
    }
    // We own the class now: a socket file still there was left by a host that
    // ended without cleaning up.
    unlink(impl->socketPath.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(impl->socketPath.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "cannot listen on %s: errno %d", impl->socketPath.c_str(), errno);
        close(fd);
        unlink(impl->socketPath.c_str());
        return nullptr;
    }
    impl->listenFd = fd;
    if (pipe2(impl->wakePipe, O_CLOEXEC) != 0) return nullptr;
    Impl* raw = impl.get();
    impl->dispatcher = std::thread([raw] { raw->Dispatch(); });
    impl->listener = std::thread([raw] { raw->Listen(); });
    st = WindowClassStatus::Registered;
    return std::unique_ptr<WindowClassHost>(new WindowClassHost(std::move(impl)));
}

void WindowClassHost::SetTitle(const std::wstring& title) {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->title = title;
}

std::wstring WindowClassHost::Title() const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return m_impl->title;
}

const std::wstring& WindowClassHost::ClassName() const {
    return m_impl->className;
}

// ---------------------------------------------------------------------------
// Senders

namespace {

constexpr int kProbeTimeoutMs = 2000;

bool ProbePath(const std::string& path, WindowInfo* info) {
    return Transact(path, kMsgNull, 0, 0, {}, true, kProbeTimeoutMs, nullptr, info);
}

}  // namespace

std::string WindowClassSocketPath(const std::wstring& className) {
    return SocketPathIn(PrivateRuntimeDir(), className);
}

bool FindWindowOfClass(const std::wstring& className, WindowInfo* out, const std::wstring* title) {
    WindowInfo info;
    if (!ProbePath(SocketPathIn(PrivateRuntimeDir(), className), &info)) return false;
    if (info.className != className) return false;
    if (title && info.title != *title) return false;
    if (out) *out = info;
    return true;
}

std::vector<WindowInfo> EnumWindows() {
    std::vector<WindowInfo> result;
    std::string dir = PrivateRuntimeDir();
    if (dir.empty()) return result;
    DIR* d = opendir(dir.c_str());
    if (!d) return result;
    std::vector<std::string> names;
    const std::string suffix = kSocketSuffix;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        WindowInfo info;
        std::string path = dir + "/" + n;
        // A host answers under its own socket name only: a renamed or copied
        // socket file does not make a second window.
        if (ProbePath(path, &info) && SocketPathIn(dir, info.className) == path) result.push_back(info);
    }
    return result;
}

std::vector<WindowInfo> FindWindowsOfProcess(pid_t pid) {
    std::vector<WindowInfo> all = EnumWindows(), mine;
    for (auto& w : all)
        if (w.pid == pid) mine.push_back(w);
    return mine;
}

bool SendWindowMessage(const std::wstring& className, uint32_t message, uint64_t wParam, int64_t lParam,
                       const std::string& data, int64_t* result, int timeoutMs) {
    return Transact(SocketPathIn(PrivateRuntimeDir(), className), message, wParam, lParam, data, true,
                    timeoutMs, result, nullptr);
}

bool PostWindowMessage(const std::wstring& className, uint32_t message, uint64_t wParam, int64_t lParam,
                       const std::string& data, int timeoutMs) {
    return Transact(SocketPathIn(PrivateRuntimeDir(), className), message, wParam, lParam, data, false,
                    timeoutMs, nullptr, nullptr);
}

}  // namespace platform
