#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "common/utility.h"
#include "module/componentmodule.h"
#include "module/hostprintjournal.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/spoolerstatus.h"
#include "task/hostprintsteps.h"
#include "task/hostprinttask.h"
#include "task/jobcache.h"
#include "task/printstatussender.h"
#include "task/pushreactions.h"
#include "task/taskreply.h"

using SOUI::SStringW;
using namespace hostprint;

namespace {

// A run killed between the spooler creating a job and the journal recording
// it (Created) leaves the spooler an empty job of ours, waiting for a document
// that never comes: it is found by the queue and the name the job's print
// gives it, and cancelled.  False when the spooler does not answer.
bool CancelEmptySpoolerJobs(platform::ISpooler& spooler, const HostPrintJournalEntry& entry,
                            const _PrintInfo& job) {
    const std::string name =
        WideToUtf8(CHostPrintTask::MakeDocPrintParam(job, _HostPrinterInfo(), nullptr).sPrintFileName);
    std::vector<int> empty;
    const platform::SpoolerError error = spooler.GetIncomingJobs(entry.printerName, name, &empty);
    if (error == platform::SpoolerError::ServerUnavailable) return false;
    for (int jobId : empty) {
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"print journal: %s left the empty spooler job %d; cancelled",
              entry.printNo.c_str(), jobId);
        spooler.CancelJob(jobId);
    }
    return true;
}

// Whether the job the spooler shows under an id is the job of that name and
// creation time: a restarted spooler gives ids out again.  What either side
// does not know is not compared.
bool IsSameSpoolerJob(const std::string& name, int64_t created, const platform::JobInfo& info) {
    return (name.empty() || info.name.empty() || name == info.name) &&
           (created == 0 || info.created == 0 || created == info.created);
}

// Where a Created or Spooled entry stands on the spooler: Taken when its
// spooler job can no longer print its document (never sent whole, lost by
// a restarted spooler, or another job under its id now), Spooled otherwise;
// nothing when the spooler does not answer.  A job without its document is
// cancelled on the spooler.
std::optional<HostPrintStep> StepOnSpooler(platform::ISpooler& spooler, const HostPrintJournalEntry& entry) {
    platform::JobInfo info;
    const platform::SpoolerError error = spooler.GetJob(entry.cupsJobId, &info);
    ZLOG(SOUI::LOG_LEVEL_WARN, "spooler job %d: %s, state %d%s", entry.cupsJobId,
         platform::SpoolerErrorName(error), info.state,
         info.incoming          ? ", waiting for its document"
         : info.withoutDocument ? ", without its document"
                                : "");
    if (error == platform::SpoolerError::ServerUnavailable) return std::nullopt;
    // The id may now name another job (a restarted spooler): ours is then
    // gone, as a job the spooler does not know.
    const bool another = error == platform::SpoolerError::Ok &&
                         !IsSameSpoolerJob(entry.cupsJobName, entry.cupsJobCreated, info);
    if (another) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "spooler job %d is another job now (%s)", entry.cupsJobId,
             info.name.c_str());
    }
    // A job without its document (never sent whole, or lost by a restarted
    // spooler, which holds such a job for long) cannot print: it is taken
    // back and the job printed again.  A Spooled job that is gone otherwise
    // is followed, which reports it.
    const bool withoutDocument = error == platform::SpoolerError::Ok && !another && info.withoutDocument;
    if (withoutDocument) spooler.CancelJob(entry.cupsJobId);
    const bool neverWhole =
        entry.step == HostPrintStep::Created &&
        (error != platform::SpoolerError::Ok || another || info.state == platform::kIppJobCanceled ||
         info.state == platform::kIppJobAborted);
    return withoutDocument || neverWhole ? HostPrintStep::Taken : HostPrintStep::Spooled;
}

}  // namespace

CloudJobState QueryCloudJobState(const std::wstring& printNo) {
    CloudJobState state;
    CServerModule server;
    bool ok = false;
    int status = 0;
    ResObjStruct<PrintStatus> reply = server.UpdatePrintStatus(printNo, ok, status);
    if (!ok) return state;
    if (reply.ret == CServerModule::kJobUnknownCode) {
        state.kind = CloudJobState::Kind::Unknown;
    } else if (reply.ret == 0 && !reply.data.status.empty()) {
        state.kind = CloudJobState::Kind::Known;
        state.status = Utf8ToWide(reply.data.status);
    }
    return state;
}

JournalledJobFate DecideJournalledJob(const CloudJobState& cloud, bool finalStatusKnown) {
    switch (cloud.kind) {
        case CloudJobState::Kind::NoAnswer:
            // A final status may go out twice without harm; a print may not.
            return finalStatusKnown ? JournalledJobFate::Resend : JournalledJobFate::Later;
        case CloudJobState::Kind::Unknown:
            return JournalledJobFate::Drop;
        case CloudJobState::Kind::Known:
            break;
    }
    if (IsFinalJobStatus(SStringW(cloud.status))) return JournalledJobFate::Drop;
    if (finalStatusKnown) return JournalledJobFate::Resend;
    // Waiting or printing: the job is still this computer's to print.
    // Anything else (back in preparation, waiting for a scan code): not now;
    // a fresh list offers it again once it waits.
    return cloud.status == L"0" || cloud.status == L"1" ? JournalledJobFate::Print : JournalledJobFate::Drop;
}

bool CHostPrintTask::TakeBackLeaflets(platform::ISpooler& spooler) {
    std::vector<SpoolerJobName> waiting;
    for (const SpoolerJobName& left : m_leafletsLeft) {
        platform::JobInfo info;
        const platform::SpoolerError error = spooler.GetJob(left.id, &info);
        if (error == platform::SpoolerError::ServerUnavailable) {
            waiting.push_back(left);
            continue;
        }
        // The id may now name another job (a restarted spooler): ours is gone.
        const bool ours =
            error == platform::SpoolerError::Ok && IsSameSpoolerJob(left.name, left.created, info);
        const bool waits = info.state == platform::kIppJobPending || info.state == platform::kIppJobHeld ||
                           info.state == platform::kIppJobStopped;
        if (!ours || !waits) continue;
        const platform::SpoolerError cancel = spooler.CancelJob(left.id);
        ZLOG(SOUI::LOG_LEVEL_WARN, "the leaflet's spooler job %d (state %d%s): taken back (%s)", left.id,
             info.state, info.withoutDocument ? ", without its document" : "",
             platform::SpoolerErrorName(cancel));
        if (cancel == platform::SpoolerError::ServerUnavailable) waiting.push_back(left);
    }
    m_leafletsLeft = std::move(waiting);
    return m_leafletsLeft.empty();
}

void CHostPrintTask::SettleJournal() {
    bool done = true;
    if (!m_leafletsLeft.empty()) {
        std::shared_ptr<platform::ISpooler> spooler = m_services.localPrinters->GetSpooler();
        done = TakeBackLeaflets(*spooler);
    }
    if (!m_services.journal) {
        m_settled = done;
        return;
    }
    for (HostPrintJournalEntry entry : m_services.journal->Entries(m_equipmentId)) {
        if (IsCancelled()) return;
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"CHostPrintTask settles %s (%hs, spooler job %d)", entry.printNo.c_str(),
              HostPrintStepName(entry.step), entry.cupsJobId);
        std::shared_ptr<platform::ISpooler> spooler = m_services.localPrinters->GetSpooler();
        HostPrintStep step = entry.step;
        if (step == HostPrintStep::Created || step == HostPrintStep::Spooled) {
            const std::optional<HostPrintStep> onSpooler = StepOnSpooler(*spooler, entry);
            if (!onSpooler) {
                done = false;
                continue;
            }
            step = *onSpooler;
        }
        switch (step) {
            case HostPrintStep::Taken:
            case HostPrintStep::Submitting:
                if (!SettleUnspooled(entry, *spooler)) done = false;
                break;
            case HostPrintStep::Spooled:
            case HostPrintStep::Created:
                ChangeJobState(entry, HostPrintJobChange::FollowedAgain);
                if (!FollowSpooled(entry)) done = false;
                break;
            case HostPrintStep::Finished:
                // A status that went out from a printer missing now: a cloud
                // without the printer takes no status of its jobs, and
                // ConfirmReports decides once the loop knows whether it has
                // left the account.
                if (entry.reportedAtMs != 0 && !m_services.printers->IsPrinterExist(m_equipmentId, false)) {
                    break;
                }
                if (DecideJournalledJob(CloudState(entry.printNo), true) == JournalledJobFate::Drop) {
                    ChangeJobState(entry, HostPrintJobChange::Forgotten);  // the cloud has the outcome
                } else {
                    ChangeJobState(entry, HostPrintJobChange::Resent);
                }
                break;
            case HostPrintStep::Reported:
                break;
        }
    }
    m_settled = done;
}

bool CHostPrintTask::SettleUnspooled(HostPrintJournalEntry& entry, platform::ISpooler& spooler) {
    _PrintInfo job;
    if (!job.FromJson(entry.jobJson) || job.printNo.str() != entry.printNo || !IsSafePrintNo(job.printNo)) {
        // Damaged or planted: Print never journals such a job.
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"print journal: entry %s is unusable; dropped", entry.printNo.c_str());
        ChangeJobState(entry, HostPrintJobChange::Forgotten);
        return true;
    }
    if (entry.step == HostPrintStep::Submitting && !entry.printerName.empty() &&
        !CancelEmptySpoolerJobs(spooler, entry, job)) {
        return false;
    }
    // The cloud may have cancelled the job while no program printed: print
    // it only while the cloud still has it for us.
    const JournalledJobFate fate = DecideJournalledJob(CloudState(entry.printNo), false);
    if (fate == JournalledJobFate::Later) return false;
    if (fate != JournalledJobFate::Print) {
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"print journal: %s is no longer waiting in the cloud; not printed",
              entry.printNo.c_str());
        m_services.jobs->RemovePrintInfo(job);
        DeleteJobCacheFiles(job, 0);
        ChangeJobState(entry, HostPrintJobChange::Forgotten);
        return true;
    }
    m_services.jobs->RemovePrintInfo(job);
    // Stamped files of the killed run: stamped afresh (the job's own file
    // may be reused).
    DeleteJobCacheFiles(job, 1);
    job.status = L"0";
    SetCurrentJob(job);
    entry.cupsJobId = 0;
    entry.cupsJobName.clear();
    entry.cupsJobCreated = 0;
    ChangeJobState(entry, HostPrintJobChange::TakenAgain);
    PrintJournalled(job, &entry);
    m_printing = nullptr;
    ResetCurrentJob();
    // The spooler went away holding it: followed on a later pass.
    return entry.step != HostPrintStep::Created && entry.step != HostPrintStep::Spooled;
}

CloudJobState CHostPrintTask::CloudState(const std::wstring& printNo) {
    return m_services.cloudJobState ? m_services.cloudJobState(printNo) : CloudJobState();
}

bool CHostPrintTask::PrintingUnderway() {
    if (!m_services.jobs->GetPrintInfos(m_equipmentId).empty()) return true;
    {
        std::lock_guard<std::mutex> lock(m_sendLock);
        if (!m_toSend.empty()) return true;
    }
    {
        std::lock_guard<std::mutex> lock(m_handOffLock);
        if (!m_handedOff.empty()) return true;
    }
    // The follower queues an outcome before it lets go of the job.
    std::lock_guard<std::mutex> lock(m_followedLock);
    return !m_followed.empty();
}

void CHostPrintTask::ConfirmReports() {
    if (!m_services.journal) return;
    const int64_t now = SteadyMs();
    if (now < m_nextConfirmMs) return;
    const int64_t wallNow = CUtility::GetTimestampMs();
    // The service confirms the statuses of a desktop program that has gone:
    // one it never sent is asked about at once too.
    const bool service = DefersToDesktop();
    const std::vector<HostPrintJournalEntry> entries = m_services.journal->Entries(m_equipmentId);
    for (HostPrintJournalEntry entry : entries) {
        if (IsCancelled()) return;
        // Written by an earlier version once the status went out: it is
        // confirmed as any status that went out.
        if (entry.step == HostPrintStep::Reported) ChangeJobState(entry, HostPrintJobChange::Unconfirmed);
        if (entry.step != HostPrintStep::Finished) continue;
        // A status never sent is the controller's to send while the program
        // that printed the job runs (its result may be on its way to it), or
        // the next start's; the service sends it for a desktop program that
        // has gone.
        if (entry.reportedAtMs == 0 ? !service : wallNow - entry.reportedAtMs < m_services.confirmReportMs)
            continue;
        // A burst of printed jobs leaves as many statuses to ask about: jobs
        // stored or still with the spooler meanwhile go first, and the asking
        // stays due.
        if (PrintingUnderway()) return;
        const CloudJobState cloud = CloudState(entry.printNo);
        if (cloud.kind == CloudJobState::Kind::NoAnswer) continue;
        const JournalledJobFate fate = DecideJournalledJob(cloud, true);
        if (fate == JournalledJobFate::Drop) {
            ChangeJobState(entry, HostPrintJobChange::Forgotten);
        } else if (m_printerRemoved && entry.reportedAtMs != 0) {
            // The cloud answered about a status that went out, but no longer
            // has the job's printer: it takes no status of the job, and
            // sending it again changes nothing.
            ZWLOG(SOUI::LOG_LEVEL_WARN,
                  L"the printer of %s has left the account; its final status is not sent again",
                  entry.printNo.c_str());
            ChangeJobState(entry, HostPrintJobChange::Forgotten);
        } else if (SentByGoneDesktop(entry) ||
                   wallNow - entry.reportedAtMs > CHostPrintJournal::kReportGraceMs) {
            // The push connection keeps an unanswered status itself; only one
            // the cloud still lacks after the grace time goes out again, or
            // at once when that connection has gone.
            ZWLOG(SOUI::LOG_LEVEL_WARN, L"the final status of %s has not arrived; sent again",
                  entry.printNo.c_str());
            ChangeJobState(entry, HostPrintJobChange::Resent);
            NoteOwnResend(entry.printNo, entries);
        }
    }
    m_nextConfirmMs = now + m_services.confirmReportMs;
}
