// Following one job on a CUPS server to its end (CupsSpooler::FollowJob).
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/soui/core/slog.h"
#include "platform/spooler/cupsipp.h"
#include "platform/spooler/followpace.h"
#include "platform/spooler/spoolerstatus.h"

namespace platform::cupsipp {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// The caller is asked after every look and, between looks, this often: a
// look is a request to the server, an answer costs nothing.  Before the
// first look it is asked only once the follow is kFirstAskAfter old, so that
// a job that the first look finds unknown or ended is reported without
// asking.
constexpr Ms kAskEvery{25};
constexpr Ms kFirstAskAfter{FollowPace::kPromptMs};

// What the follows of this process have learnt of each queue's jobs
// (followpace.h), by server and queue.  Any thread.
class TimingBook {
public:
    QueueTiming Get(const std::string& server, const std::string& queue) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = timings_.find(Key(server, queue));
        return it == timings_.end() ? QueueTiming() : it->second;
    }

    void Set(const std::string& server, const std::string& queue, const QueueTiming& timing) {
        std::lock_guard<std::mutex> lock(mutex_);
        timings_[Key(server, queue)] = timing;
    }

private:
    static std::string Key(const std::string& server, const std::string& queue) {
        return server + '\n' + queue;
    }

    std::mutex mutex_;
    std::map<std::string, QueueTiming> timings_;
};

TimingBook& Timings() {
    static TimingBook* book = new TimingBook;
    return *book;
}

// Following one job on one queue, step by step (CupsSpooler::FollowJob says
// what it does).  One object per follow, on the caller's thread.
class JobFollow {
public:
    JobFollow(const std::string& host, int port, const ServerAwayOptions& away, std::string queue,
              const PrintResult& submitted, const PrintProgress& progress)
        : server_(ServerKey(host, port)),
          away_(away),
          queue_(std::move(queue)),
          progress_(progress),
          result_(submitted),
          lease_(host, port),
          pace_(Timings().Get(server_, queue_)),
          awayWait_(away.firstRetry) {}

    PrintResult Run();

private:
    enum class CancelStep {
        Sent,     // the server took the cancel: keep following
        Again,    // the server went away: sent again once it is back
        Ended,    // the job ended before the cancel: its end decides
        GivenUp,  // result_ holds the loss
    };

    // Runs one request on the follow's connection, as AskTwice does: one
    // that gets no answer goes out once more on a new connection; one that
    // still gets none leaves no connection, so the next request connects
    // again.  Only for requests that are safe to send twice (questions and
    // cancels), never for one that hands the server a job or a document.
    template <class Request>
    SpoolerError OnServer(const Request& request) {
        if (!lease_ && !lease_.Renew()) return SpoolerError::ServerUnavailable;
        return AskTwice(lease_, request);
    }
    // One look at the job: Ok, or the reason it cannot be followed (in why_).
    SpoolerError Look();
    // Waits out a server that does not answer; false when the follow ends
    // (result_ holds how).
    bool WaitWhileAway();
    // The job waits on a queue that is stopped (CUPS leaves it pending).
    bool WaitsOnStoppedQueue();
    // What the caller wants now; a cancel asked for while the server was
    // away comes first.
    FollowAnswer Ask();
    // Waits until due, asking the caller from askFrom on, every kAskEvery:
    // Continue at due, or the caller's Leave or Cancel at once.
    FollowAnswer WaitToLook(Clock::time_point due, Clock::time_point askFrom);
    CancelStep SendCancel();
    int ElapsedMs() const;
    // The job is given up as not printed.
    PrintResult Lost(SpoolerError error, const std::string& message);
    // The job waits without a document and never prints as it stands.
    PrintResult WithoutDocument();
    // The job is held with its document though nobody asked (HeldUnasked):
    // it is released, so that it prints now rather than when the server's
    // hold ends.  A refusal is not asked again.
    void ReleaseUnasked();
    // Notes when the completed job was seen ended, for the pace of the
    // queue's later follows.
    void LearnTiming();
    // The outcome of a job that ended (or stopped).
    PrintResult Conclude();
    uint32_t FinalPrinterStatus();

    const std::string server_;  // ServerKey
    const ServerAwayOptions& away_;
    const std::string queue_;
    const PrintProgress& progress_;
    PrintResult result_;
    Lease lease_;  // null while the server does not answer; the next look connects again
    FollowPace pace_;
    JobState job_;
    std::string why_;
    bool cancelSent_ = false;
    bool releaseRefused_ = false;
    // Asked for while the server was away, or before the first look.
    bool cancelWanted_ = false;
    const Clock::time_point start_ = Clock::now();
    int lookedMs_ = 0;                            // when the last look was answered, ms after start_
    std::optional<Clock::time_point> awaySince_;  // set while the server does not answer
    std::chrono::milliseconds awayWait_;
};

PrintResult JobFollow::Run() {
    result_.error = SpoolerError::Ok;
    // Follow the job by looking at its state, as seldom as the pace allows:
    // each look is a request that the server serves on the thread that
    // also runs its jobs.
    const FollowAnswer early = WaitToLook(start_ + Ms(pace_.First()), start_ + kFirstAskAfter);
    if (early == FollowAnswer::Leave) {
        result_.outcome = JobOutcome::Left;
        ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s left with the print server before a look at it",
             result_.jobId, queue_.c_str());
        return result_;
    }
    // Sent once the first look has shown the job.
    if (early == FollowAnswer::Cancel) cancelWanted_ = true;
    while (true) {
        const SpoolerError e = Look();
        lookedMs_ = ElapsedMs();
        if (e == SpoolerError::ServerUnavailable) {
            if (!WaitWhileAway()) return result_;
            continue;
        }
        if (awaySince_) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "the print server is back; following job %d on %s again",
                 result_.jobId, queue_.c_str());
            awaySince_.reset();
        }
        if (e != SpoolerError::Ok) return Lost(e, why_);
        // Known from the first look on, when the caller did not know it.
        if (result_.jobCreated == 0) result_.jobCreated = job_.created;
        if (result_.jobName.empty()) result_.jobName = job_.name;
        result_.pagesCompleted = job_.pages;
        if (HoldsNoDocument(job_)) return WithoutDocument();
        if (HeldUnasked(job_) && !releaseRefused_) ReleaseUnasked();
        if (IsFinalJobState(job_.state) || WaitsOnStoppedQueue()) break;
        FollowAnswer answer = Ask();
        if (answer == FollowAnswer::Continue || answer == FollowAnswer::ContinueUnhurried) {
            const Clock::time_point now = Clock::now();
            answer = WaitToLook(now + Ms(pace_.Next(lookedMs_, job_.state)), now + kAskEvery);
        }
        if (answer == FollowAnswer::Leave) {
            // The server holds the whole document and prints it without us.
            result_.outcome = JobOutcome::Left;
            result_.jobStatus = JobStatusFromCups(job_.state, job_.reasons);
            ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s left with the print server (state %d)", result_.jobId,
                 queue_.c_str(), job_.state);
            return result_;
        }
        if (answer == FollowAnswer::Cancel) {
            const CancelStep step = SendCancel();
            if (step == CancelStep::Again) continue;
            if (step == CancelStep::GivenUp) return result_;
            if (step == CancelStep::Ended) break;
            std::this_thread::sleep_for(Ms(pace_.Hurry()));
        }
    }
    return Conclude();
}

int JobFollow::ElapsedMs() const {
    return static_cast<int>(std::chrono::duration_cast<Ms>(Clock::now() - start_).count());
}

FollowAnswer JobFollow::WaitToLook(Clock::time_point due, Clock::time_point askFrom) {
    Clock::time_point askAt = askFrom;
    for (;;) {
        const bool asks = progress_ && !cancelSent_;
        const Clock::time_point wake = asks ? std::min(due, askAt) : due;
        std::this_thread::sleep_until(wake);
        const Clock::time_point now = Clock::now();
        if (now >= due) return FollowAnswer::Continue;
        if (now < askAt) continue;
        const FollowAnswer answer = Ask();
        if (answer == FollowAnswer::Leave || answer == FollowAnswer::Cancel) return answer;
        askAt = now + kAskEvery;
    }
}

SpoolerError JobFollow::Look() {
    const SpoolerError e = OnServer([&](http_t* http) { return QueryJob(http, result_.jobId, &job_); });
    if (e == SpoolerError::ServerUnavailable) {
        return e;
    } else if (e == SpoolerError::NotFound) {
        why_ = "the print server does not know the job (restarted without it, or never its job)";
    } else if (e != SpoolerError::Ok) {
        why_ = cupsLastErrorString();
    } else if (!SameJob(result_, job_)) {
        why_ = "the print server holds another job under this id (it was restarted)";
        return SpoolerError::NotFound;
    }
    return e;
}

bool JobFollow::WaitWhileAway() {
    const Clock::time_point now = Clock::now();
    pace_.Disturbed();
    if (!awaySince_) {
        awaySince_ = now;
        awayWait_ = away_.firstRetry;
        ZLOG(SOUI::LOG_LEVEL_WARN, "the print server went away holding job %d on %s; waiting for it",
             result_.jobId, queue_.c_str());
    }
    const auto awayFor = now - *awaySince_;
    if (awayFor >= away_.awayLimit) {
        result_.outcome = JobOutcome::Unreachable;
        result_.error = SpoolerError::ServerUnavailable;
        result_.printerStatus = PRINTER_STATUS_SERVER_OFFLINE;
        result_.message = "the print server went away holding the job and is not back";
        ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s: the print server is still away after %lld ms",
             result_.jobId, queue_.c_str(),
             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(awayFor).count()));
        return false;
    }
    if (progress_ && !cancelSent_ && !cancelWanted_) {
        const FollowAnswer answer = progress_(result_.pagesCompleted);
        if (answer == FollowAnswer::Leave) {
            // The server keeps the job when it comes back.
            result_.outcome = JobOutcome::Left;
            ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s left while the print server is away", result_.jobId,
                 queue_.c_str());
            return false;
        }
        cancelWanted_ = answer == FollowAnswer::Cancel;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(awayWait_, away_.awayLimit - awayFor));
    awayWait_ = std::min(awayWait_ * 2, away_.maxRetry);
    return true;
}

bool JobFollow::WaitsOnStoppedQueue() {
    // The queue's state tells a job on a stopped queue apart from one that
    // waits for the job ahead of it.
    if (job_.state != kIppJobPending && job_.state != kIppJobHeld) return false;
    if (Contains(job_.reasons, "printer-stopped")) return true;
    int state = 0;
    OnServer([&](http_t* http) {
        state = QueryPrinterState(http, queue_);
        return state != 0 ? SpoolerError::Ok : SpoolerError::Failed;
    });
    return state == kIppPrinterStopped;
}

FollowAnswer JobFollow::Ask() {
    if (cancelWanted_) {
        cancelWanted_ = false;
        return FollowAnswer::Cancel;
    }
    if (progress_ && !cancelSent_) return progress_(job_.pages);
    return FollowAnswer::Continue;
}

JobFollow::CancelStep JobFollow::SendCancel() {
    cancelSent_ = true;
    pace_.Disturbed();
    const SpoolerError refusal = OnServer([&](http_t* http) { return CancelJobOn(http, result_.jobId); });
    if (refusal == SpoolerError::Ok) return CancelStep::Sent;
    if (refusal != SpoolerError::ServerUnavailable) {
        // CUPS refuses to cancel a job that has just ended: then its end
        // decides.  Otherwise the job stays with the server, where it may
        // still print, and is given up here.
        const std::string refused = cupsLastErrorString();
        const SpoolerError e = Look();
        if (e == SpoolerError::Ok && IsFinalJobState(job_.state)) {
            result_.pagesCompleted = job_.pages;
            return CancelStep::Ended;
        }
        if (e == SpoolerError::Ok) {
            Lost(refusal, "the print server refused to cancel the job, it may still print: " + refused);
            return CancelStep::GivenUp;
        }
        if (e != SpoolerError::ServerUnavailable) {
            Lost(e, why_);
            return CancelStep::GivenUp;
        }
    }
    // Gone between the look and the cancel: sent again once it is back.
    cancelSent_ = false;
    cancelWanted_ = true;
    return CancelStep::Again;
}

void JobFollow::LearnTiming() {
    if (const std::optional<QueueTiming> learnt = pace_.Learnt(lookedMs_))
        Timings().Set(server_, queue_, *learnt);
}

uint32_t JobFollow::FinalPrinterStatus() {
    // libcups would take a null connection for its default server.
    if (!lease_) return PRINTER_STATUS_SERVER_OFFLINE;
    LocalPrinter printer;
    const SpoolerError e = OnServer([&](http_t* http) { return QueryPrinter(http, queue_, &printer, true); });
    if (e == SpoolerError::ServerUnavailable) return PRINTER_STATUS_SERVER_OFFLINE;
    return e == SpoolerError::Ok ? printer.info2.Status : 0;
}

PrintResult JobFollow::Lost(SpoolerError error, const std::string& message) {
    result_.outcome = JobOutcome::Lost;
    result_.error = error;
    result_.message = message;
    result_.printerStatus = FinalPrinterStatus();
    ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s lost (%s): %s", result_.jobId, queue_.c_str(),
         SpoolerErrorName(error), message.c_str());
    return result_;
}

PrintResult JobFollow::WithoutDocument() {
    result_.outcome = JobOutcome::NoDocument;
    result_.error = SpoolerError::ServerUnavailable;
    result_.printerStatus = PRINTER_STATUS_SERVER_OFFLINE;
    result_.jobStatus = JobStatusFromCups(job_.state, job_.reasons);
    result_.message = "the print server holds the job without its document";
    ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s: %s (state %d)", result_.jobId, queue_.c_str(),
         result_.message.c_str(), job_.state);
    return result_;
}

void JobFollow::ReleaseUnasked() {
    const SpoolerError e =
        OnServer([&](http_t* http) { return JobRequestOn(http, IPP_OP_RELEASE_JOB, result_.jobId); });
    if (e == SpoolerError::Ok) {
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "job %d on %s: held with its document though nobody asked for a hold (the print server "
             "restarted before it noted the document); released",
             result_.jobId, queue_.c_str());
        pace_.Hurry();
    } else if (e != SpoolerError::ServerUnavailable) {
        releaseRefused_ = true;
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "job %d on %s: the print server holds it with its document and refused to release it (%s); it "
             "prints once the server's hold ends",
             result_.jobId, queue_.c_str(), cupsLastErrorString());
    }
}

PrintResult JobFollow::Conclude() {
    switch (job_.state) {
        case kIppJobCompleted:
            result_.outcome = JobOutcome::Completed;
            LearnTiming();
            break;
        case kIppJobCanceled:
            result_.outcome = JobOutcome::Canceled;
            break;
        case kIppJobAborted:
            result_.outcome = JobOutcome::Aborted;
            break;
        default:
            result_.outcome = JobOutcome::Stopped;
            break;
    }
    result_.printed = result_.outcome == JobOutcome::Completed;
    result_.jobStatus = JobStatusFromCups(job_.state, job_.reasons);
    // The printer's words explain a job that did not print; a printed job
    // needs none, and the server is spared a request per job.
    if (!result_.printed) {
        result_.printerStatus = FinalPrinterStatus();
        result_.message = job_.message;
    }
    if (result_.outcome == JobOutcome::Stopped) {
        // Take the job back: it must not print later once the caller has
        // reported it failed.
        if (OnServer([&](http_t* http) { return CancelJobOn(http, result_.jobId); }) != SpoolerError::Ok)
            result_.message =
                "the print server refused to take the stopped job back, it may print when the "
                "queue resumes: " +
                std::string(cupsLastErrorString());
        result_.jobStatus |= JOB_STATUS_ERROR;
    }
    if (!result_.printed) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "job %d on %s ended %s, printer status 0x%x, job status 0x%x",
             result_.jobId, queue_.c_str(), JobOutcomeName(result_.outcome), result_.printerStatus,
             result_.jobStatus);
    }
    return result_;
}

}  // namespace

PrintResult FollowCupsJob(const std::string& host, int port, const ServerAwayOptions& away,
                          const std::string& queue, const PrintResult& start, const PrintProgress& progress) {
    return JobFollow(host, port, away, queue, start, progress).Run();
}

}  // namespace platform::cupsipp
