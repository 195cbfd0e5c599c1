#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "module/componentmodule.h"
#include "module/hostprintjournal.h"
#include "module/printermodule.h"
#include "platform/soui/core/slog.h"
#include "task/hostprintsteps.h"
#include "task/hostprinttask.h"
#include "task/jobcache.h"
#include "task/printstatussender.h"

using SOUI::SStringW;
using namespace hostprint;

bool CHostPrintTask::FollowSpooled(HostPrintJournalEntry& entry) {
    _PrintInfo job;
    job.FromJson(entry.jobJson);
    SetCurrentJob(job);
    std::shared_ptr<platform::ISpooler> spooler = m_services.localPrinters->GetSpooler();
    bool cancelled = false;
    platform::PrintResult result = spooler->FollowJobOf(
        entry.printerName, entry.cupsJobId, entry.cupsJobName, entry.cupsJobCreated, [&](int) {
            if (m_leaving) return platform::FollowAnswer::Leave;
            cancelled = CurrentJobCancelled() || IsCancelled();
            return cancelled ? platform::FollowAnswer::Cancel : platform::FollowAnswer::Continue;
        });
    ResetCurrentJob();
    if (result.error == platform::SpoolerError::ServerUnavailable) return false;  // next pass
    if (result.outcome == platform::JobOutcome::Left) return false;               // the next start follows it
    // The spooler holds the document (or lost it): settled as after an
    // ordinary print.
    const int code = FinishFollowed(job, entry, result, cancelled);
    ReportResult(*this, code, &job);
    return true;
}

int CHostPrintTask::FinishFollowed(_PrintInfo& job, HostPrintJournalEntry& entry,
                                   const platform::PrintResult& result, bool cancelled) {
    DeleteJobCacheFiles(job, 0);
    job.pageCount = entry.docPages;
    if (result.printed) {
        job.printedCount = entry.printedPages;
        FinishJob(entry, true, SStringW(), entry.docPages, entry.printedPages);
        return 0;
    }
    job.printerStatus = static_cast<int>(result.printerStatus);
    job.jobStatus = static_cast<int>(result.jobStatus);
    job.statusDesc =
        FailedText(PrintFailureText(job.printerStatus, job.jobStatus,
                                    cancelled ? ZarixComponent::kCancelled : ZarixComponent::kPrintFailed));
    FinishJob(entry, false, job.statusDesc, 0, 0);
    return 1;
}

void CHostPrintTask::HandOff(const _PrintInfo& job, const HostPrintJournalEntry& entry) {
    const size_t most = static_cast<size_t>(std::max(1, m_services.followedJobs));
    std::unique_lock<std::mutex> lock(m_handOffLock);
    // The printer's queue holds at most this many of ours besides the one
    // being submitted: the next waits for the oldest to end.
    m_handOffChanged.wait(lock, [&] { return m_handedOff.size() < most; });
    m_handedOff.push_back(HandedOff{job, entry, false});
    m_handOffChanged.notify_all();
    if (!m_follower.joinable()) m_follower = std::thread([this] { FollowLoop(); });
}

void CHostPrintTask::JoinFollower() {
    {
        std::lock_guard<std::mutex> lock(m_handOffLock);
        m_followerStop = true;
        m_handOffChanged.notify_all();
    }
    if (m_follower.joinable()) m_follower.join();
    std::lock_guard<std::mutex> lock(m_handOffLock);
    m_followerStop = false;
}

void CHostPrintTask::FollowLoop() {
    std::unique_lock<std::mutex> lock(m_handOffLock);
    for (;;) {
        m_handOffChanged.wait(lock, [&] { return !m_handedOff.empty() || m_followerStop; });
        if (m_handedOff.empty()) return;
        // The front stays queued while it is followed, so that HandOff counts
        // it among the jobs the spooler holds.
        HandedOff front = m_handedOff.front();
        lock.unlock();
        // A quit leaves each waiting job with the spooler, journalled
        // Spooled: the next start follows it.
        if (!m_leaving) FollowHandedOff(std::move(front.job), std::move(front.entry));
        lock.lock();
        m_handedOff.pop_front();
        m_handOffChanged.notify_all();
    }
}

bool CHostPrintTask::CancelWaitingHandedOff(const std::shared_ptr<platform::ISpooler>& spooler) {
    std::vector<int> cancel;
    bool behind = false;
    {
        std::lock_guard<std::mutex> lock(m_handOffLock);
        behind = m_handedOff.size() > 1;
        for (size_t i = 1; i < m_handedOff.size(); ++i) {
            HandedOff& waiting = m_handedOff[i];
            if (waiting.cancelSent || !IsJobCancelled(waiting.job.printNo)) continue;
            waiting.cancelSent = true;
            cancel.push_back(waiting.entry.cupsJobId);
        }
    }
    // Its follow finds it cancelled (or ended, when the spooler refused) and
    // reports it.
    for (int jobId : cancel) spooler->CancelJob(jobId);
    return behind;
}

void CHostPrintTask::FollowHandedOff(_PrintInfo job, HostPrintJournalEntry entry) {
    std::shared_ptr<platform::ISpooler> spooler = m_services.localPrinters->GetSpooler();
    const SStringW printNo = job.printNo;
    auto answer = [this, &printNo, &spooler](int) {
        if (m_leaving) return platform::FollowAnswer::Leave;
        // A job waiting behind this one is cancelled on the spooler now,
        // before its turn to print.  While some wait, the printer does not
        // go idle when this one ends: the spooler, busy with them, is asked
        // about it less often.
        const bool others = CancelWaitingHandedOff(spooler);
        if (IsJobCancelled(printNo)) return platform::FollowAnswer::Cancel;
        return others ? platform::FollowAnswer::ContinueUnhurried : platform::FollowAnswer::Continue;
    };
    platform::PrintResult result = spooler->FollowJobOf(entry.printerName, entry.cupsJobId, entry.cupsJobName,
                                                        entry.cupsJobCreated, answer);
    if (result.outcome == platform::JobOutcome::Left) return;  // the next start follows it
    int code = -1;
    if (result.error == platform::SpoolerError::ServerUnavailable) {
        // The entry stays Spooled; the settling follows it once the server
        // answers again.
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"the print server went away holding %s (job %d); followed again later",
              printNo.c_str(), entry.cupsJobId);
    } else {
        code = FinishFollowed(job, entry, result, IsJobCancelled(printNo));
    }
    QueueOutcome(code, std::move(job));
}

void CHostPrintTask::QueueOutcome(int code, _PrintInfo job) {
    {
        std::lock_guard<std::mutex> lock(m_followedLock);
        m_followed.push_back(FollowedJob{code, std::move(job)});
    }
    m_event.Set();
}

void CHostPrintTask::DeliverFollowed() {
    std::vector<FollowedJob> followed;
    {
        std::lock_guard<std::mutex> lock(m_followedLock);
        followed.swap(m_followed);
    }
    for (FollowedJob& f : followed) {
        if (f.code < 0) {
            m_settled = false;
            m_nextSettleMs = SteadyMs() + kSettleRetryMs;
            continue;
        }
        ReportResult(*this, f.code, &f.job);
    }
}
