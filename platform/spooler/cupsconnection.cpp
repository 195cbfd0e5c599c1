// The connections the spooler layer keeps to print servers between requests,
// and what the process remembers of its own jobs (cupsipp.h).
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/spooler/cupsipp.h"
#include "platform/spooler/spoolerstatus.h"

namespace platform::cupsipp {

namespace {

using Clock = std::chrono::steady_clock;

// At most this many idle connections are kept per server, each for at most
// kIdleLimit: enough for the threads that print on a printer at once (the
// one that submits, the one that sends a document, the one that follows),
// few enough to cost a server nothing while the program does not print.
constexpr size_t kIdlePerServer = 4;
constexpr auto kIdleLimit = std::chrono::seconds(30);

// A kept connection is usable when the server has sent nothing on it since
// its last answer: readable means it closed the connection (or sent what no
// request asked for).
bool StillOpen(http_t* http) {
    pollfd p{httpGetFd(http), POLLIN, 0};
    return p.fd >= 0 && poll(&p, 1, 0) == 0;
}

class ConnectionPool {
public:
    HttpPtr Take(const std::string& key) {
        std::vector<HttpPtr> stale;  // closed outside the lock
        HttpPtr taken;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = idle_.find(key);
            if (it == idle_.end()) return nullptr;
            std::deque<Idle>& list = it->second;
            const Clock::time_point now = Clock::now();
            // The one used last first: the likeliest to be open.
            while (!list.empty()) {
                Idle idle = std::move(list.back());
                list.pop_back();
                if (now - idle.since < kIdleLimit && StillOpen(idle.http.get())) {
                    taken = std::move(idle.http);
                    break;
                }
                stale.push_back(std::move(idle.http));
            }
        }
        return taken;
    }

    void Give(const std::string& key, HttpPtr http) {
        HttpPtr surplus;  // closed outside the lock
        std::lock_guard<std::mutex> lock(mutex_);
        std::deque<Idle>& list = idle_[key];
        list.push_back(Idle{std::move(http), Clock::now()});
        if (list.size() > kIdlePerServer) {
            surplus = std::move(list.front().http);
            list.pop_front();
        }
    }

private:
    struct Idle {
        HttpPtr http;
        Clock::time_point since;
    };
    std::mutex mutex_;
    std::map<std::string, std::deque<Idle>> idle_;  // by ServerKey, oldest first
};

// Leaked on purpose: connections may still be given back by threads that
// run while the process exits.
ConnectionPool& Pool() {
    static ConnectionPool* pool = new ConnectionPool;
    return *pool;
}

// The process's own jobs.
class JobBook {
public:
    void Awaiting(const std::string& server, int jobId, bool awaiting) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto key = std::make_pair(server, jobId);
        auto it = std::find(awaiting_.begin(), awaiting_.end(), key);
        if (!awaiting) {
            if (it != awaiting_.end()) awaiting_.erase(it);
            return;
        }
        if (it != awaiting_.end()) return;
        awaiting_.push_back(key);
        // A job whose document never came and that nobody cancelled (a quit
        // left it to the next start) is forgotten with time.
        if (awaiting_.size() > kAwaitingKept) awaiting_.pop_front();
    }

    bool Awaits(const std::string& server, int jobId) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(awaiting_.begin(), awaiting_.end(), std::make_pair(server, jobId)) !=
               awaiting_.end();
    }

private:
    static constexpr size_t kAwaitingKept = 64;
    std::mutex mutex_;
    std::deque<std::pair<std::string, int>> awaiting_;  // oldest first
};

JobBook& Book() {
    static JobBook* book = new JobBook;
    return *book;
}

}  // namespace

bool NoAnswer(const ipp_t* response) {
    if (response) return false;
    const ipp_status_t status = cupsLastError();
    // libcups reports a connection that failed or ended before a response
    // as an internal error, one it could not (re)open as unavailable, and
    // a document request the connection broke off before its start
    // answered with nothing at all (the status of an earlier request
    // stands).  A server that refused the request over HTTP has its status
    // turned into the matching IPP error.
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE || status == IPP_STATUS_ERROR_INTERNAL ||
           status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

std::string ServerKey(const std::string& host, int port) {
    const std::string name = host.empty() ? std::string(cupsServer()) : host;
    return name + ':' + std::to_string(port > 0 ? port : ippPort());
}

Lease::Lease(const std::string& host, int port) : host_(host), port_(port) {
    // The callback is this thread's: one that only reuses kept connections
    // never passed through Connect.
    cupsSetPasswordCB2(NoPassword, nullptr);
    http_ = Pool().Take(ServerKey(host_, port_));
    if (!http_) http_ = Connect(host_, port_);
}

Lease::~Lease() {
    // Only a connection whose last exchange ended cleanly is reused.
    if (http_ && httpGetState(http_.get()) == HTTP_STATE_WAITING)
        Pool().Give(ServerKey(host_, port_), std::move(http_));
}

bool Lease::Renew() {
    http_ = Connect(host_, port_);
    return http_ != nullptr;
}

void Lease::Discard() {
    http_.reset();
}

void NoteAwaitingDocument(const std::string& server, int jobId) {
    Book().Awaiting(server, jobId, true);
}

void NoteDocumentDone(const std::string& server, int jobId) {
    Book().Awaiting(server, jobId, false);
}

bool AwaitsDocument(const std::string& server, int jobId) {
    return Book().Awaits(server, jobId);
}

bool HoldsNoDocument(const JobState& job) {
    return (job.state == kIppJobPending || job.state == kIppJobHeld) &&
           (job.documents == 0 || Contains(job.reasons, "job-incoming"));
}

bool HeldUnasked(const JobState& job) {
    // A hold asked for (a time, "indefinite", a queue's default, a hold for
    // authentication) comes with its job-hold-until or a reason of its own.
    const bool noReason =
        std::all_of(job.reasons.begin(), job.reasons.end(), [](const std::string& r) { return r == "none"; });
    return job.state == kIppJobHeld && job.documents > 0 && noReason &&
           (job.holdUntil.empty() || job.holdUntil == "no-hold");
}

}  // namespace platform::cupsipp
