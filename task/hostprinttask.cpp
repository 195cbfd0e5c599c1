#include "task/hostprinttask.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/appcontext.h"
#include "common/processobjects.h"
#include "module/componentmodule.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "task/desktoplauncher.h"
#include "task/hostprintsteps.h"
#include "task/jobcache.h"
#include "task/printstatussender.h"
#include "task/printtask.h"
#include "task/taskreply.h"

using SOUI::SStringW;
using namespace hostprint;

namespace {

// Launch attempts of all tasks follow one another and share the back-off.
std::mutex g_launchLock;
int g_launchFailures = 0;
int64_t g_nextLaunchMs = 0;

// After a start, the desktop program has this long to show its presence
// before the next start.
constexpr int64_t kLaunchGraceMs = 15000;
// A printer missing from the store is fetched afresh at most this often.
constexpr int64_t kPrinterRefreshMs = 5000;

// A start attempt would run now (no back-off or grace time pending).
bool LaunchDue() {
    std::lock_guard<std::mutex> lock(g_launchLock);
    return SteadyMs() >= g_nextLaunchMs;
}

}  // namespace

void ResetDesktopLaunchBackoff() {
    std::lock_guard<std::mutex> lock(g_launchLock);
    g_launchFailures = 0;
    g_nextLaunchMs = 0;
}

HostPrintServices HostPrintServices::Default() {
    HostPrintServices s;
    s.jobs = CHostPrintModule::GetInstance();
    s.printers = CHostPrintersModule::GetInstance();
    s.localPrinters = CPrinterModule::GetInstance();
    s.conduct = CConductPrintModule::GetInstance();
    s.journal = CHostPrintJournal::GetInstance();
    s.refreshJobList = [](ITaskSink* sink) {
        // Queued, not run on the loop's thread: a fetch that fails is asked
        // again with back-off until the cloud answers or the queue cancels
        // the task (a stop, a sign-out), while the loop goes on; the list,
        // once stored, wakes the loop.  A list task still waiting to fetch
        // covers the request (the queue refuses the copy).
        CAsyncTask::GetInstance().PostTask(new CPrintListTask(sink), true);
    };
    s.refreshPrinters = [](CHostPrintersModule* store) {
        auto r = CallServer([](CServerModule& server, bool& ok, int& status) {
            return server.GetPrintEquipmentList(ok, status);
        });
        if (!r.ok) return false;
        std::vector<_HostPrinterInfo> printers(r.reply.data.begin(), r.reply.data.end());
        for (_HostPrinterInfo& p : printers) p.ParsePrinterOptions();
        store->SetPrinters(printers);
        return true;
    };
    return s;
}

CHostPrintTask::CHostPrintTask(ITaskSink* sink, int64_t equipmentId)
    : CHostPrintTask(sink, equipmentId, HostPrintServices::Default()) {}

CHostPrintTask::CHostPrintTask(ITaskSink* sink, int64_t equipmentId, HostPrintServices services)
    : CAdvanceCTask(sink), m_services(std::move(services)), m_equipmentId(equipmentId) {
    SetType(kTypeId);
    // A job asks for its document's address and at most five templates: its
    // margin, its watermark and three page stamps; one more worker flushes
    // the Created step of the job being printed (CreateSpoolerJob).
    m_fetchPool.SetMaxThreads(7);
    m_fetchPool.SetIdleTimeout(kTaskPoolIdleTimeout);
    ZLOG(SOUI::LOG_LEVEL_INFO, "CHostPrintTask Run equidMentId = %lld", static_cast<long long>(equipmentId));
}

CHostPrintTask::~CHostPrintTask() {
    // Run joins the sender, the follower and the ahead thread; a task
    // destroyed without its end still must not leave a thread behind that
    // uses it.
    WaitForSends(true);
    JoinFollower();
    StopAhead();
}

bool CHostPrintTask::IsSame(CTask* other) {
    if (!other || other->GetType() != kTypeId) return false;
    auto* task = dynamic_cast<CHostPrintTask*>(other);
    return task && task->m_equipmentId == m_equipmentId;
}

bool CHostPrintTask::Cancel(bool detach) {
    CTask::Cancel(detach);
    SStringW current;
    {
        std::lock_guard<std::mutex> lock(m_jobLock);
        current = m_currentJob.printNo;
    }
    CancelJob(current);
    m_event.Set();
    return true;
}

void CHostPrintTask::Leave() {
    m_leaving = true;
    Cancel(true);
}

void CHostPrintTask::CancelJob(const SStringW& printNo) {
    if (!printNo.IsEmpty()) {
        std::lock_guard<std::mutex> lock(m_jobLock);
        m_cancelledPrintNos.push_back(printNo);
        if (m_cancelledPrintNos.size() > kCancelledKept) m_cancelledPrintNos.pop_front();
    }
    if (m_services.jobs) m_services.jobs->RemovePrintInfo(printNo);
    std::lock_guard<std::mutex> lock(m_announcedLock);
    m_announced.erase(std::remove_if(m_announced.begin(), m_announced.end(),
                                     [&](const Announced& a) { return a.printNo == printNo; }),
                      m_announced.end());
}

bool CHostPrintTask::IsJobCancelled(const SStringW& printNo) {
    if (IsCancelled()) return true;
    std::lock_guard<std::mutex> lock(m_jobLock);
    return !printNo.IsEmpty() && std::find(m_cancelledPrintNos.begin(), m_cancelledPrintNos.end(), printNo) !=
                                     m_cancelledPrintNos.end();
}

std::unique_ptr<CComponentModule> CHostPrintTask::MakeComponent() const {
    return m_services.componentFolder.empty()
               ? std::make_unique<CComponentModule>()
               : std::make_unique<CComponentModule>(m_services.componentFolder);
}

bool CHostPrintTask::CurrentJobCancelled() {
    std::lock_guard<std::mutex> lock(m_jobLock);
    return !m_currentJob.printNo.IsEmpty() &&
           std::find(m_cancelledPrintNos.begin(), m_cancelledPrintNos.end(), m_currentJob.printNo) !=
               m_cancelledPrintNos.end();
}

void CHostPrintTask::ResetCurrentJob() {
    SetCurrentJob(_PrintInfo());
}

void CHostPrintTask::SetCurrentJob(const _PrintInfo& job) {
    std::lock_guard<std::mutex> lock(m_jobLock);
    m_currentJob = job;
}

int CHostPrintTask::OnTransferProgress(CLibCurlClient*, void*, double total, double now) {
    if (m_leafletDownloading) return 0;
    if (m_leaving || CurrentJobCancelled()) return -2;
    if (total != 0) SetProgress(static_cast<int>(now / total * 100));
    return 0;
}

bool CHostPrintTask::HostPrintCallback(int pagesPrinted, void* context) {
    auto* task = static_cast<CHostPrintTask*>(context);
    if (!task) return true;
    if (task->IsCancelled()) return false;
    if (!task->m_leafletPrinting && task->CurrentJobCancelled()) return false;
    task->MarkSpooled();
    task->m_printedCount = pagesPrinted;
    return true;
}

bool CHostPrintTask::HostPrintLeave(void* context) {
    auto* task = static_cast<CHostPrintTask*>(context);
    if (!task || task->m_leafletPrinting || !(task->m_leaving || task->m_handOff)) return false;
    // Asked once the spooler holds the whole document: journalled as such,
    // so that the next start (or the follower) follows it rather than
    // printing it again.
    task->MarkSpooled();
    return true;
}

void CHostPrintTask::MarkSpooled() {
    if (!m_leafletPrinting && m_printing) MarkSpooled(*m_printing);
}

void CHostPrintTask::MarkSpooled(HostPrintJournalEntry& entry) {
    if (entry.step == HostPrintStep::Created) ChangeJobState(entry, HostPrintJobChange::Spooled);
}

void CHostPrintTask::HostPrintSubmitted(int cupsJobId, const char* jobName, int64_t jobCreated,
                                        void* context) {
    auto* task = static_cast<CHostPrintTask*>(context);
    if (!task) return;
    if (task->m_leafletPrinting) {
        task->m_leafletJob = SpoolerJobName{cupsJobId, jobName ? jobName : "", jobCreated};
        return;
    }
    HostPrintJournalEntry* entry = task->m_printing;
    if (!entry) return;
    // A second notice names a job that took the place of the first, which
    // the spooler cancelled (its document got no answer): "1" went out
    // already.
    const bool replacing = entry->step == HostPrintStep::Created && entry->cupsJobId > 0;
    entry->cupsJobId = cupsJobId;
    // Who the job is, as the spooler told when it took it, so that a later
    // run does not take another job that a restarted spooler gave the same
    // id for this one.
    entry->cupsJobName = jobName ? jobName : "";
    entry->cupsJobCreated = jobCreated;
    // Flushed to the disk: only now may the cloud stop listing the job as
    // waiting, and the spooler get its document.
    task->ChangeJobState(*entry, replacing ? HostPrintJobChange::Replaced : HostPrintJobChange::Created);
}

bool CHostPrintTask::IsSafePrintNo(const SStringW& printNo) {
    return IsSafeJobCacheName(printNo);
}

// ---- the loop ---------------------------------------------------------------

bool CHostPrintTask::Run() {
    // A job stored while the loop waits wakes it at once; the period stays
    // the longest wait.
    if (m_services.jobs) m_services.jobs->AddWaiter(&m_event);
    RunLoop();
    WaitForSends(true);
    JoinFollower();
    DeliverFollowed();
    if (m_services.jobs) m_services.jobs->RemoveWaiter(&m_event);
    StopAhead();
    return false;
}

bool CHostPrintTask::DefersToDesktop() const {
    return m_services.deferToDesktop.value_or(CAppContext::GetInstance().IsServiceMode());
}

void CHostPrintTask::RunLoop() {
    bool goOn = false;
    while (true) {
        // A pass that handled a job while more wait starts the next at once.
        if (!goOn) m_event.Wait(m_services.periodMs);
        goOn = false;
        DeliverFollowed();
        if (IsCancelled()) return;

        const bool service = DefersToDesktop();
        if (service) {
            IDesktopLauncher* launcher = m_services.launcher ? m_services.launcher : GetDesktopLauncher();
            if (launcher->IsDesktopRunning()) {
                m_deferring = true;
                continue;
            }
            if (m_deferring) {
                m_deferring = false;
                if (m_services.refreshJobList) {
                    // The store holds a list taken while the desktop program
                    // ran, with jobs it has printed since: they leave, and
                    // the fresh list brings back (and wakes the loop for)
                    // those still waiting.
                    for (const _PrintInfo& stale : m_services.jobs->GetPrintInfos(m_equipmentId))
                        m_services.jobs->RemovePrintInfo(stale);
                    m_services.refreshJobList(Sink());
                }
            }
        } else {
            if (!m_settled && SteadyMs() >= m_nextSettleMs) {
                // The settling follows Spooled entries itself: the sender
                // and the follower end first, so that no job is followed
                // twice and none is settled while its document goes out.
                WaitForSends(true);
                JoinFollower();
                DeliverFollowed();
                SettleJournal();
                if (!m_settled) m_nextSettleMs = SteadyMs() + kSettleRetryMs;
            }
        }

        std::vector<_PrintInfo> jobs = m_services.jobs->GetPrintInfos(m_equipmentId);
        // A printer confirmed gone does not come back (the cloud gives a
        // printer added again a new id): it is not looked for again.
        if (m_printerRemoved || !m_services.printers->IsPrinterExist(m_equipmentId, false)) {
            if ((m_printerRemoved || ConfirmPrinterRemoved()) && SettleRemovedPrinter(jobs)) return;
            continue;
        }
        m_missingSince = 0;
        // While the first job prints, the next ones are downloaded and
        // stamped, so that the printer gets each as soon as it may.
        PrepareAhead(jobs, !service);
        if (service && JournalHoldsJobToPrint()) {
            // A job taken by a desktop program that has gone (crashed,
            // killed, or quit leaving it with the spooler) waits in the
            // journal, and the cloud no longer lists it as waiting: only the
            // desktop program prints or follows it.
            LaunchedZarixPrinter();
            continue;
        }
        if (jobs.empty()) {
            // Printed jobs whose final status the cloud does not show yet:
            // in the service too, for a desktop program that has gone.
            ConfirmReports();
            continue;
        }

        _PrintInfo job = jobs.front();
        if (m_services.journal && m_services.journal->Contains(job.printNo.str())) {
            // Taken before (this run or an earlier one): never printed again,
            // and no reason to start the desktop program.
            ZWLOG(SOUI::LOG_LEVEL_WARN, L"CHostPrintTask printNo:%s is in the journal", job.printNo.c_str());
            m_services.jobs->RemovePrintInfo(job);
            goOn = jobs.size() > 1;
            continue;
        }
        if (service && job.status == L"0") {
            // The job waits for the desktop program: one line per start
            // attempt (the back-off spaces them), not one per pass.
            if (LaunchDue()) ZWLOG(SOUI::LOG_LEVEL_INFO, L"CHostPrintTask printNo:%s", job.printNo.c_str());
            LaunchedZarixPrinter();
            continue;
        }
        ZWLOG(SOUI::LOG_LEVEL_INFO, L"CHostPrintTask printNo:%s", job.printNo.c_str());

        _HostPrinterInfo printer = m_services.printers->FindPrinterById(m_equipmentId);
        if (printer.printLeaflet.id > 0) {
            // A leaflet goes after the documents the sender still has.
            WaitForSends(false);
            PrintConduct(printer, job);
            bool printed = Print(job);
            ResetCurrentJob();
            m_services.jobs->RemovePrintInfo(job);
            if (!m_leaving) {
                // A job left by a quit has no outcome in this run.
                m_services.conduct->CountPrintResult(job.batchNo, job.printNo,
                                                     printed ? CONDUCT_PRINTED : CONDUCT_FAILED);
                PrintConduct(printer, job);
            }
        } else {
            m_handOff = m_services.overlapJobs;
            Print(job);
            m_handOff = false;
            ResetCurrentJob();
            m_services.jobs->RemovePrintInfo(job);
        }
        goOn = jobs.size() > 1;
    }
}

bool CHostPrintTask::JournalHoldsJobToPrint() {
    if (!m_services.journal) return false;
    for (const HostPrintJournalEntry& entry : m_services.journal->Entries(m_equipmentId)) {
        if (entry.step < HostPrintStep::Finished) return true;
    }
    return false;
}

bool CHostPrintTask::SentByGoneDesktop(const HostPrintJournalEntry& entry) const {
    if (!DefersToDesktop()) return false;
    const auto own = m_ownResends.find(entry.printNo);
    return own == m_ownResends.end() || own->second != entry.reportedAtMs;
}

void CHostPrintTask::NoteOwnResend(const std::wstring& printNo,
                                   const std::vector<HostPrintJournalEntry>& entries) {
    if (!DefersToDesktop() || !m_services.journal) return;
    // Only the entries still in the journal are kept.
    std::erase_if(m_ownResends, [&](const auto& own) {
        return std::none_of(entries.begin(), entries.end(),
                            [&](const HostPrintJournalEntry& e) { return e.printNo == own.first; });
    });
    HostPrintJournalEntry sent;
    if (m_services.journal->Find(printNo, &sent)) m_ownResends[printNo] = sent.reportedAtMs;
}

bool CHostPrintTask::ConfirmPrinterRemoved() {
    // A missing printer is confirmed by a list fetched after it was first
    // seen missing: by whoever refreshes the store, or by this task.
    const uint64_t generation = m_services.printers->GetGeneration();
    if (m_missingSince == 0) {
        m_missingSince = generation + 1;
    } else if (generation >= m_missingSince) {
        return !m_services.printers->IsPrinterExist(m_equipmentId, false);
    }
    const int64_t now = SteadyMs();
    if (m_services.refreshPrinters && now >= m_nextPrinterRefreshMs) {
        m_nextPrinterRefreshMs = now + kPrinterRefreshMs;
        if (m_services.refreshPrinters(m_services.printers)) {
            return !m_services.printers->IsPrinterExist(m_equipmentId, false);
        }
    }
    return false;
}

bool CHostPrintTask::SettleRemovedPrinter(const std::vector<_PrintInfo>& jobs) {
    if (!m_printerRemoved) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CHostPrintTask: printer %lld has left the account",
             static_cast<long long>(m_equipmentId));
        m_printerRemoved = true;
        // Its jobs' statuses are due at once, not confirmReportMs after the
        // task's last look.
        m_nextConfirmMs = 0;
    }
    FailJobsOfRemovedPrinter(jobs);
    if (!m_services.journal) return true;
    const std::vector<HostPrintJournalEntry> entries = m_services.journal->Entries(m_equipmentId);
    if (entries.empty()) return true;
    if (DefersToDesktop() && JournalHoldsJobToPrint()) {
        // Only the desktop program follows a job a desktop program that has
        // gone left with the spooler; its start finds the printer in the
        // journal.
        LaunchedZarixPrinter();
        return false;
    }
    ConfirmReports();
    return false;
}

void CHostPrintTask::FailJobsOfRemovedPrinter(const std::vector<_PrintInfo>& jobs) {
    for (const _PrintInfo& job : jobs) {
        // From here the journal holds what becomes of the job: a later list
        // or pass does not meet it in the store again.
        m_services.jobs->RemovePrintInfo(job);
        // A job taken before (this run or an earlier one) ends its own way:
        // a printed one is not reported failed as well.  An empty print
        // number names no job the cloud could take a status for.
        if (!IsSafePrintNo(job.printNo)) continue;
        if (m_services.journal && m_services.journal->Contains(job.printNo.str())) continue;
        HostPrintJournalEntry entry;
        entry.printNo = job.printNo.str();
        entry.equipmentId = m_equipmentId;
        entry.jobJson = job.ToJsonString();
        entry.finalStatus = kPrintStatusFailed;
        entry.statusDesc = Tr(L"Printing failed: the printer has been deleted!").str();
        ChangeJobState(entry, HostPrintJobChange::PrinterRemoved);
    }
}

// ---- starting the desktop program ----------------------------------------------

bool CHostPrintTask::LaunchedZarixPrinter() {
    std::lock_guard<std::mutex> lock(g_launchLock);
    const int64_t now = SteadyMs();
    if (now < g_nextLaunchMs) return false;
    IDesktopLauncher* launcher = m_services.launcher ? m_services.launcher : GetDesktopLauncher();
    ZLOG(SOUI::LOG_LEVEL_INFO, "LaunchedZarixPrinter begin");
    if (launcher->IsDesktopRunning()) {
        g_launchFailures = 0;
        return true;
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "LaunchedZarixPrinter not find ZarixPrinter");
    if (!launcher->LaunchDesktop()) {
        ++g_launchFailures;
        const int64_t delay = LaunchBackoffMs(g_launchFailures);
        g_nextLaunchMs = now + delay;
        ZLOG(SOUI::LOG_LEVEL_ERROR, "LaunchedZarixPrinter failed (%d in a row), next attempt in %lld ms",
             g_launchFailures, static_cast<long long>(delay));
        return false;
    }
    g_launchFailures = 0;
    g_nextLaunchMs = now + kLaunchGraceMs;
    ZLOG(SOUI::LOG_LEVEL_WARN, "LaunchedZarixPrinter success");
    return true;
}
