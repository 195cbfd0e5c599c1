#include "tests/desktop/program/cupsjobwatch.h"

#include <cups/cups.h>

#include <algorithm>
#include <set>

namespace zarixtest {

namespace {

// How often the server is asked: often enough to see a job's end to a few
// milliseconds, seldom enough not to keep cupsd from the jobs.
constexpr std::chrono::milliseconds kPoll{5};

}  // namespace

CupsJobWatch::CupsJobWatch(std::string queue) : queue_(std::move(queue)) {
    thread_ = std::thread([this] { Run(); });
}

CupsJobWatch::~CupsJobWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::optional<CupsJobWatch::Clock::time_point> CupsJobWatch::WaitCompleted(const std::string& title,
                                                                           std::chrono::milliseconds timeout,
                                                                           std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return ended_.count(title) > 0; })) {
        *error = title + " did not end in CUPS within " + std::to_string(timeout.count()) + " ms" +
                 (error_.empty() ? "" : " (" + error_ + ")");
        return std::nullopt;
    }
    const Ended& ended = ended_.at(title);
    if (ended.state != IPP_JSTATE_COMPLETED) {
        *error = title + " ended in CUPS state " + std::to_string(ended.state);
        return std::nullopt;
    }
    return ended.seen;
}

void CupsJobWatch::Run() {
    http_t* http = nullptr;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue_.c_str());
    static const char* const kAttributes[] = {"job-id", "job-name", "job-state"};
    // Only this thread reads and writes these: the ids not yet seen ended,
    // their names, and the first id asked for (every job before it has been
    // seen ended).
    std::set<int> open;
    std::map<int, std::string> names;  // of the jobs seen open, by id
    int firstId = 1;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (changed_.wait_for(lock, kPoll, [&] { return stop_; })) break;
        }
        if (!http) {
            http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000,
                                nullptr);
            if (!http) {
                std::lock_guard<std::mutex> lock(mutex_);
                error_ = std::string("cannot connect to ") + cupsServer();
                continue;
            }
        }
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", firstId);
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
        ipp_t* response = cupsDoRequest(http, request, "/");
        const Clock::time_point seen = Clock::now();
        if (!response || ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE) {
            // Asked again on a new connection.
            ippDelete(response);
            httpClose(http);
            http = nullptr;
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = std::string("Get-Jobs: ") + cupsLastErrorString();
            continue;
        }
        // The jobs come as groups of attributes, one group per job.  A job
        // seen ended before may come again while an older one is open: the
        // first moment seen stays.
        std::map<std::string, Ended> newlyEnded;
        int lastId = firstId - 1;
        int id = 0, state = 0;
        std::string name;
        auto endJob = [&] {
            if (id <= 0) return;
            lastId = std::max(lastId, id);
            // cupsd names a job while it is active but not always once it
            // has ended: the name seen before stands in; a job never seen
            // with its name stays open.
            if (!name.empty()) names[id] = name;
            const auto named = names.find(id);
            if (state >= IPP_JSTATE_CANCELED && named != names.end()) {
                open.erase(id);
                newlyEnded.emplace(named->second, Ended{state, seen});
                names.erase(named);
            } else {
                open.insert(id);
            }
            id = state = 0;
            name.clear();
        };
        for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
            const char* attr = ippGetName(a);
            if (!attr) {
                endJob();
                continue;
            }
            const std::string_view n = attr;
            if (n == "job-id") id = ippGetInteger(a, 0);
            if (n == "job-state") state = ippGetInteger(a, 0);
            if (n == "job-name" && ippGetString(a, 0, nullptr)) name = ippGetString(a, 0, nullptr);
        }
        endJob();
        ippDelete(response);
        // Next time from the oldest job still open, else after the newest.
        firstId = open.empty() ? lastId + 1 : *open.begin();
        std::lock_guard<std::mutex> lock(mutex_);
        error_.clear();
        bool any = false;
        for (auto& [title, ended] : newlyEnded) any |= ended_.emplace(title, ended).second;
        if (any) changed_.notify_all();
    }
    if (http) httpClose(http);
}

}  // namespace zarixtest
