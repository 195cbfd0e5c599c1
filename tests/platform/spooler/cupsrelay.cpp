#include "tests/platform/spooler/cupsrelay.h"

#include <arpa/inet.h>
#include <cups/ipp.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zarixtest {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads the HTTP requests of one client's stream byte by byte: where a
// request's head ends, the IPP operation in the first bytes of its body, and
// where the body ends (a Content-Length or chunked body).
class RequestReader {
public:
    enum Event : unsigned { kNone = 0, kOperation = 1, kEnd = 2 };

    bool InHead() const { return state_ == State::Head; }
    int Operation() const { return op_; }

    // Takes the next byte; answers the events it completed (a bit set).
    unsigned Feed(char c) {
        switch (state_) {
            case State::Head:
                line_ += c;
                if (line_.size() >= 4 && line_.compare(line_.size() - 4, 4, "\r\n\r\n") == 0)
                    return HeadDone();
                return kNone;
            case State::Body:
                --remaining_;
                return BodyByte(c) | (remaining_ == 0 ? Finish() : kNone);
            case State::ChunkSize:
                line_ += c;
                if (c != '\n') return kNone;
                return ChunkSizeDone();
            case State::ChunkData:
                --remaining_;
                if (remaining_ == 0) state_ = State::ChunkEnd;
                return BodyByte(c);
            case State::ChunkEnd:  // the CRLF after a chunk's data
                if (c == '\n') {
                    state_ = State::ChunkSize;
                    line_.clear();
                }
                return kNone;
            case State::Trailer:
                line_ += c;
                if (c != '\n') return kNone;
                if (line_ == "\r\n") return Finish();
                line_.clear();
                return kNone;
        }
        return kNone;
    }

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer };

    unsigned HeadDone() {
        size_t length = 0;
        bool chunked = false;
        size_t start = line_.find("\r\n");
        while (start != std::string::npos && start + 2 < line_.size()) {
            const size_t end = line_.find("\r\n", start + 2);
            if (end == std::string::npos) break;
            const std::string header = Lower(line_.substr(start + 2, end - start - 2));
            const size_t colon = header.find(':');
            if (colon != std::string::npos) {
                const std::string name = header.substr(0, colon);
                std::string value = header.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                if (name == "content-length")
                    std::from_chars(value.data(), value.data() + value.size(), length);
                if (name == "transfer-encoding" && value.find("chunked") != std::string::npos) chunked = true;
            }
            start = end;
        }
        line_.clear();
        prefix_.clear();
        op_ = -1;
        if (chunked) {
            state_ = State::ChunkSize;
            return kNone;
        }
        if (length == 0) return Finish();
        state_ = State::Body;
        remaining_ = length;
        return kNone;
    }

    unsigned ChunkSizeDone() {
        size_t size = 0;
        std::from_chars(line_.data(), line_.data() + line_.size(), size, 16);
        line_.clear();
        if (size == 0) {
            state_ = State::Trailer;
            return kNone;
        }
        state_ = State::ChunkData;
        remaining_ = size;
        return kNone;
    }

    // An IPP message starts with its version (2 bytes) and operation (2).
    unsigned BodyByte(char c) {
        if (op_ >= 0) return kNone;
        prefix_ += c;
        if (prefix_.size() < 4) return kNone;
        op_ = (static_cast<unsigned char>(prefix_[2]) << 8) | static_cast<unsigned char>(prefix_[3]);
        return kOperation;
    }

    unsigned Finish() {
        state_ = State::Head;
        line_.clear();
        unsigned events = kEnd;
        if (op_ < 0) {
            op_ = 0;
            events |= kOperation;
        }
        return events;
    }

    State state_ = State::Head;
    std::string line_;
    std::string prefix_;
    size_t remaining_ = 0;
    int op_ = -1;  // unknown yet
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

struct CupsRelay::State {
    struct Rule {
        Drop what;
        int op;
        int count;
        std::function<void()> action;  // run at the drop
    };
    // One client's connection and the relay's own to the server.
    struct Pair {
        int client = -1;  // -1 once a held request's client was let go
        int server = -1;
        RequestReader reader;
        std::string held;                // the request's body until its operation is known, or held whole
        bool decided = false;            // the request's fate is known: its bytes go on
        bool holding = false;            // the current request's body is held back (Drop::Hold)
        bool heldWhole = false;          // its client sent it all and was let go; held until released
        bool dropAnswer = false;         // the current request's answer is thrown away
        bool swallowing = false;         // its request went whole: the answer closes the pair
        std::function<void()> atAnswer;  // runs at the first byte of the answer swallowed
        std::string answer;              // what the server sent since, while swallowing
        bool closed = false;
    };

    std::string socketPath;
    std::string listenPath;  // empty: 127.0.0.1
    ino_t listenInode = 0;   // of the socket file bound at listenPath
    int listener = -1;
    int wake[2] = {-1, -1};
    int port = 0;
    std::thread thread;
    std::vector<Pair> pairs;  // the relay's thread only

    mutable std::mutex mutex;  // guards what follows
    std::condition_variable changed;
    std::vector<Rule> rules;
    Counts counts;
    int lateAnswers = 0;  // answers the server gave to held bodies sent late
    bool releaseAsked = false;
    bool releaseDone = false;
    int released = 0;  // bodies the release sent

    // The rule for a request of operation op, if one asks for a drop.
    std::optional<Rule> TakeRule(int op) {
        std::lock_guard<std::mutex> lock(mutex);
        ++counts.requests;
        ++counts.byOperation[op];
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            if (it->op != 0 && it->op != op) continue;
            Rule taken = *it;
            if (--it->count <= 0) rules.erase(it);
            return taken;
        }
        return std::nullopt;
    }

    void Close(Pair& p) {
        if (p.closed) return;
        if (p.client >= 0) close(p.client);
        close(p.server);
        p.closed = true;
    }

    // The held bodies go to the server (relay's thread, asked by ReleaseHeld).
    void Release() {
        int sent = 0;
        for (Pair& p : pairs) {
            if (p.closed || !p.heldWhole) continue;
            p.heldWhole = false;
            if (WriteAll(p.server, p.held.data(), p.held.size())) ++sent;
            p.held.clear();
        }
        std::lock_guard<std::mutex> lock(mutex);
        released = sent;
        releaseDone = true;
        changed.notify_all();
    }

    void Accept() {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socketPath.c_str());
        if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            close(client);
            if (server >= 0) close(server);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++counts.connections;
        }
        Pair p;
        p.client = client;
        p.server = server;
        pairs.push_back(std::move(p));
    }

    // What the client sent: forwarded, held or dropped request by request.
    void FromClient(Pair& p) {
        char buffer[65536];
        const ssize_t n = read(p.client, buffer, sizeof(buffer));
        if (n <= 0) return Close(p);
        std::string out;
        for (ssize_t i = 0; i < n; ++i) {
            const bool inHead = p.reader.InHead();
            const unsigned events = p.reader.Feed(buffer[i]);
            if (inHead || p.decided) {
                out += buffer[i];
            } else {
                p.held += buffer[i];
            }
            if (events & RequestReader::kOperation) {
                const std::optional<Rule> rule = TakeRule(p.reader.Operation());
                if (rule && rule->what == Drop::Request) {
                    if (rule->action) rule->action();
                    return Close(p);
                }
                if (rule && rule->what == Drop::Hold) {
                    // The body so far and the rest of it stay here.
                    p.holding = true;
                } else {
                    out += p.held;
                    p.held.clear();
                    p.decided = true;
                    p.dropAnswer = rule && rule->what == Drop::Answer;
                    if (rule) p.atAnswer = rule->action;
                }
            }
            if (events & RequestReader::kEnd) {
                p.decided = false;
                p.swallowing = p.dropAnswer;
                p.dropAnswer = false;
                if (p.holding) {
                    // The client gave it all: it is let go without an answer.
                    if (!out.empty() && !WriteAll(p.server, out.data(), out.size())) return Close(p);
                    close(p.client);
                    p.client = -1;
                    p.holding = false;
                    p.heldWhole = true;
                    return;
                }
            }
        }
        if (!out.empty() && !WriteAll(p.server, out.data(), out.size())) Close(p);
    }

    // What the server sent: forwarded, or, when the answer of the request
    // is to be lost, the connections closed at its final response (an
    // interim "100 Continue" still goes to the client).
    void FromServer(Pair& p) {
        char buffer[65536];
        const ssize_t n = read(p.server, buffer, sizeof(buffer));
        if (n <= 0) return Close(p);
        // A held request's client is gone: what the server says goes
        // nowhere, and its answer to the late body ends the pair.
        if (p.client < 0) {
            if (p.heldWhole) return;
            Close(p);
            std::lock_guard<std::mutex> lock(mutex);
            ++lateAnswers;
            changed.notify_all();
            return;
        }
        if (!p.swallowing) {
            if (!WriteAll(p.client, buffer, static_cast<size_t>(n))) Close(p);
            return;
        }
        p.answer.append(buffer, static_cast<size_t>(n));
        while (p.answer.size() >= 12) {
            const bool interim = p.answer.compare(0, 5, "HTTP/") == 0 && p.answer[9] == '1';
            if (!interim) {
                if (p.atAnswer) std::exchange(p.atAnswer, nullptr)();
                return Close(p);
            }
            const size_t end = p.answer.find("\r\n\r\n");
            if (end == std::string::npos) return;
            if (!WriteAll(p.client, p.answer.data(), end + 4)) return Close(p);
            p.answer.erase(0, end + 4);
        }
    }

    void Run() {
        for (;;) {
            std::vector<pollfd> fds = {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) {
                char what = 'q';
                if (read(wake[0], &what, 1) != 1 || what == 'q') return;
                Release();
            }
            const size_t polled = pairs.size();
            for (size_t i = 0; i < polled; ++i) {
                if (!pairs[i].closed && fds[2 + 2 * i].revents) FromClient(pairs[i]);
                if (!pairs[i].closed && fds[3 + 2 * i].revents) FromServer(pairs[i]);
            }
            pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const Pair& p) { return p.closed; }),
                        pairs.end());
            if (fds[1].revents) Accept();
        }
    }
};

CupsRelay::CupsRelay(std::string socketPath, std::string listenPath) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.socketPath = std::move(socketPath);
    s.listenPath = std::move(listenPath);
    if (pipe2(s.wake, O_CLOEXEC) != 0) return;
    if (!s.listenPath.empty()) {
        s.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", s.listenPath.c_str());
        unlink(s.listenPath.c_str());
        if (s.listener < 0 || s.listenPath.size() >= sizeof(addr.sun_path) ||
            bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(s.listener, 64) != 0)
            return;
        struct stat bound {};
        if (stat(s.listenPath.c_str(), &bound) == 0) s.listenInode = bound.st_ino;
        s.port = 1;
    } else {
        s.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (s.listener < 0 || bind(s.listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(s.listener, 64) != 0 ||
            getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        s.port = ntohs(addr.sin_port);
    }
    s.thread = std::thread([&s] { s.Run(); });
}

CupsRelay::~CupsRelay() {
    State& s = *state_;
    if (s.thread.joinable()) {
        const char quit = 'q';
        (void)!write(s.wake[1], &quit, 1);
        s.thread.join();
    }
    for (State::Pair& p : s.pairs) s.Close(p);
    for (int fd : {s.listener, s.wake[0], s.wake[1]})
        if (fd >= 0) close(fd);
    // Only its own socket: a server may have bound the path anew meanwhile.
    struct stat now {};
    if (!s.listenPath.empty() && s.port > 0 && stat(s.listenPath.c_str(), &now) == 0 &&
        now.st_ino == s.listenInode)
        unlink(s.listenPath.c_str());
}

int CupsRelay::Port() const {
    return state_->port;
}

std::string CupsRelay::Address() const {
    return state_->listenPath.empty() ? "127.0.0.1:" + std::to_string(state_->port) : state_->listenPath;
}

void CupsRelay::DropNext(Drop what, int op, int count) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->rules.push_back({what, op, count, nullptr});
}

void CupsRelay::DropNextAndRun(Drop what, int op, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->rules.push_back({what, op, 1, std::move(action)});
}

int CupsRelay::ReleaseHeld() {
    State& s = *state_;
    if (!s.thread.joinable()) return 0;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.releaseDone = false;
    const int answeredBefore = s.lateAnswers;
    const char release = 'r';
    if (write(s.wake[1], &release, 1) != 1) return 0;
    s.changed.wait(lock, [&] { return s.releaseDone; });
    // A server that takes longer than this to answer a request is not one a
    // test can use.
    s.changed.wait_for(lock, std::chrono::seconds(30),
                       [&] { return s.lateAnswers - answeredBefore >= s.released; });
    return s.lateAnswers - answeredBefore;
}

int CupsRelay::DropsPending() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    int pending = 0;
    for (const State::Rule& r : state_->rules) pending += r.count;
    return pending;
}

CupsRelay::Counts CupsRelay::Counted() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->counts;
}

std::string IppOperationName(int op) {
    const char* name = op > 0 ? ippOpString(static_cast<ipp_op_t>(op)) : nullptr;
    if (name && name[0] != '0') return name;
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%04x", op);
    return hex;
}

}  // namespace zarixtest
