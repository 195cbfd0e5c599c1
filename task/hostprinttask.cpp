#include "task/hostprinttask.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "module/componentmodule.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/stranslator.h"
#include "platform/spooler/spoolerstatus.h"
#include "task/desktoplauncher.h"
#include "task/hostprintcontroller.h"
#include "task/jobcache.h"
#include "task/printstatussender.h"
#include "task/printtask.h"
#include "task/taskreply.h"
#include "task/templatetask.h"

using SOUI::SStringW;

namespace {

SStringW Tr(const wchar_t* text) {
    return SOUI::TR(text);
}

// "Printing failed:" followed by the reason.
SStringW FailedText(const SStringW& reason) {
    SStringW text = Tr(L"Printing failed:");
    text += reason;
    return text;
}

SStringW FormatCode(const wchar_t* source, int code) {
    SStringW text;
    text.Format(Tr(source).c_str(), code);
    return text;
}

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The component's answer to opening the document: kOk when it opens (an
// encrypted one counts as opened: its password is asked for later; without
// the component the print step reports it), else the component's code.
int OpenResult(CComponentModule& component, const std::wstring& path) {
    int result = component.LoadDocument(path.c_str(), L"");
    component.CloseDocument();
    if (result == ZarixComponent::kEncrypted || result == CComponentModule::kUnavailable) {
        return ZarixComponent::kOk;
    }
    return result;
}

bool OpensAsPdf(CComponentModule& component, const std::wstring& path) {
    return OpenResult(component, path) == ZarixComponent::kOk;
}

// An image file the stamping can decode: PNG, JPEG, GIF or BMP by its first
// bytes.
bool LooksLikeImage(const std::wstring& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    unsigned char b[4] = {0, 0, 0, 0};
    if (!in.read(reinterpret_cast<char*>(b), sizeof(b))) return false;
    return (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') || (b[0] == 0xFF && b[1] == 0xD8) ||
           (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') || (b[0] == 'B' && b[1] == 'M');
}

bool IsHex32(const SStringW& text) {
    const std::wstring& s = text.str();
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](wchar_t c) {
               return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
           });
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// The most copies a job may ask for (as many as the print component makes).
constexpr int kMaxCopies = 9999;

// a times b, held to the int range (page counts times copies).
int ClampedProduct(int a, int b) {
    const int64_t product = static_cast<int64_t>(a) * b;
    return static_cast<int>(std::clamp<int64_t>(product, INT32_MIN, INT32_MAX));
}

// The printed total of a finished print: the component reports sheet sides
// times copies; two-sided printing puts two sides on a sheet.
int PrintedTotal(int reported, int duplex, int copies) {
    if (duplex == 1 || reported <= 0) return std::max(reported, 0);
    int perCopy = copies > 0 ? reported / copies : reported;
    return ClampedProduct((perCopy + 1) / 2, std::max(copies, 1));
}

// The print parameters as the log shows them, with the job's own range and
// direction texts.
void LogPrintParams(const DocPrintParam& param, const _PrintInfo& job) {
    ZWLOG(SOUI::LOG_LEVEL_WARN,
          L"print params nRangeMode=%d,sPrintFileName=%s,nZoomMode=%d,sPrinterName=%s,fZoomSize=%f,nCopy=%d,"
          L"nPaperSize=%d,bPrintGray=%d,nDuplex=%d,printingRange=%s,paperDirection=%s",
          param.nRangeMode, param.sPrintFileName.c_str(), param.nZoomMode, param.sPrinterName.c_str(),
          static_cast<double>(param.fZoomSize), param.nCopy, param.nPaperSize,
          static_cast<int>(param.bPrintGray), param.nDuplex, job.printingRange.c_str(),
          job.paperDirection.c_str());
}

// Every file the preparing of job may have left in the cache folder: the
// job's own file first, then one per combination of its templates in their
// order (each stamp that ran adds "-<template id>" to the name).  Exact
// names, never a pattern: another job's number may begin with this one's.
std::vector<std::wstring> JobCacheFiles(const _PrintInfo& job) {
    const std::wstring jobFile = JobCacheFile(job.printNo);
    if (jobFile.empty()) return {};
    std::vector<std::wstring> files = {jobFile};
    const _AdvancePrintInfoSet& s = job.setting;
    for (int64_t id : {s.watermarkId, s.pageNumId, s.pageHeaderId, s.pageFooterId}) {
        if (id <= 0) continue;
        const size_t n = files.size();
        for (size_t i = 0; i < n; ++i)
            files.push_back(CUtility::GetCacheFilePath(files[i], std::to_wstring(id)));
    }
    return files;
}

// Deletes the files of JobCacheFiles from the first'th on.
void DeleteJobCacheFiles(const _PrintInfo& job, size_t first) {
    const std::vector<std::wstring> files = JobCacheFiles(job);
    for (size_t i = first; i < files.size(); ++i) DeletePath(files[i].c_str());
}

bool Failed(PreparedDocument* doc, const SStringW& text) {
    doc->failure = text;
    return false;
}

// The download progress of a job prepared ahead: aborted when that job (or
// the task) is cancelled.
class AheadSink : public ILibCurlSink {
public:
    AheadSink(CHostPrintTask* task, SStringW printNo) : m_task(task), m_printNo(std::move(printNo)) {}
    int OnTransferProgress(CLibCurlClient*, void*, double, double) override {
        return m_task->IsJobCancelled(m_printNo) ? -2 : 0;
    }

private:
    CHostPrintTask* m_task;
    SStringW m_printNo;
};

// Launch attempts of all tasks follow one another and share the back-off.
std::mutex g_launchLock;
int g_launchFailures = 0;
int64_t g_nextLaunchMs = 0;

// After a start, the desktop program has this long to show its presence
// before the next start.
constexpr int64_t kLaunchGraceMs = 15000;
// A printer missing from the store is fetched afresh at most this often.
constexpr int64_t kPrinterRefreshMs = 5000;
// A journal entry that waits for the cloud or the spooler is settled again
// at most this often.
constexpr int64_t kSettleRetryMs = 2000;

// "2", "3" and "4": the cloud holds the job's outcome.
bool IsFinalCloudStatus(const std::wstring& status) {
    return status == L"2" || status == L"3" || status == L"4";
}

// A start attempt would run now (no back-off or grace time pending).
bool LaunchDue() {
    std::lock_guard<std::mutex> lock(g_launchLock);
    return SteadyMs() >= g_nextLaunchMs;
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
    if (IsFinalCloudStatus(cloud.status)) return JournalledJobFate::Drop;
    if (finalStatusKnown) return JournalledJobFate::Resend;
    // Waiting or printing: the job is still this computer's to print.
    // Anything else (back in preparation, waiting for a scan code): not now;
    // a fresh list offers it again once it waits.
    return cloud.status == L"0" || cloud.status == L"1" ? JournalledJobFate::Print : JournalledJobFate::Drop;
}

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
        CPrintListTask task(sink);
        task.Run();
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
    ZLOG(SOUI::LOG_LEVEL_WARN, "CHostPrintTask Run equidMentId = %lld", static_cast<long long>(equipmentId));
}

CHostPrintTask::~CHostPrintTask() {
    // Run joins the follower and the ahead thread; a task destroyed without
    // its end still must not leave a thread behind that uses it.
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

bool CHostPrintTask::TakePrepared(const SStringW& printNo, PreparedDocument* doc) {
    if (printNo.IsEmpty()) return false;
    std::unique_lock<std::mutex> lock(m_aheadLock);
    // The caller prepares it itself when it is not ready: not started here
    // any more, and one being prepared ends first, rather than a second
    // preparation of the same files beside it.
    m_aheadWanted.erase(std::remove_if(m_aheadWanted.begin(), m_aheadWanted.end(),
                                       [&](const _PrintInfo& job) { return job.printNo == printNo; }),
                        m_aheadWanted.end());
    m_aheadChanged.wait(lock, [&] { return m_aheadBusy != printNo; });
    auto ready = std::find_if(m_aheadReady.begin(), m_aheadReady.end(),
                              [&](const PreparedDocument& d) { return d.printNo == printNo; });
    if (ready == m_aheadReady.end()) return false;
    *doc = std::move(*ready);
    m_aheadReady.erase(ready);
    return true;
}

void CHostPrintTask::PrepareAhead(const std::vector<_PrintInfo>& jobs, bool ahead) {
    const size_t most = ahead ? static_cast<size_t>(std::max(0, m_services.jobsPreparedAhead)) : 0;
    const size_t kept = most == 0 ? 0 : std::min(jobs.size(), most + 1);  // the first one and those after it
    // The first one too, when it is not ready yet: the ahead thread prepares
    // them in the store's order, so that the one printed next never waits
    // for the cloud behind the ones after it, and the print takes it over
    // (TakePrepared) while its own checks run.
    std::vector<_PrintInfo> wanted;
    for (size_t i = 0; i < kept; ++i) {
        if (CanPrepareAhead(jobs[i])) wanted.push_back(jobs[i]);
    }
    std::vector<std::wstring> discarded;
    {
        std::lock_guard<std::mutex> lock(m_aheadLock);
        auto listed = [&](const SStringW& printNo) {
            for (size_t i = 0; i < kept; ++i)
                if (jobs[i].printNo == printNo) return true;
            return false;
        };
        auto prepared = [&](const SStringW& printNo) {
            return std::any_of(m_aheadReady.begin(), m_aheadReady.end(),
                               [&](const PreparedDocument& d) { return d.printNo == printNo; });
        };
        for (auto it = m_aheadReady.begin(); it != m_aheadReady.end();) {
            if (listed(it->printNo) && !IsJobCancelled(it->printNo)) {
                ++it;
                continue;
            }
            discarded.push_back(it->path);
            it = m_aheadReady.erase(it);
        }
        m_aheadWanted.clear();
        for (const _PrintInfo& job : wanted) {
            if (job.printNo != m_aheadBusy && !prepared(job.printNo)) m_aheadWanted.push_back(job);
        }
        if (!m_aheadWanted.empty() && !m_ahead.joinable()) {
            m_aheadStop = false;
            m_ahead = std::thread([this] { AheadLoop(); });
        }
        m_aheadChanged.notify_all();
    }
    for (const std::wstring& path : discarded) DeletePath(path.c_str());
}

void CHostPrintTask::AheadLoop() {
    std::unique_lock<std::mutex> lock(m_aheadLock);
    for (;;) {
        m_aheadChanged.wait(lock, [&] { return !m_aheadWanted.empty() || m_aheadStop; });
        if (m_aheadStop) return;
        const _PrintInfo job = m_aheadWanted.front();
        m_aheadWanted.pop_front();
        m_aheadBusy = job.printNo;
        lock.unlock();
        PreparedDocument doc;
        AheadSink sink(this, job.printNo);
        // A failure is not kept: the job's own print prepares it again and
        // reports what fails then.
        const bool ready = PrepareDocument(job, &sink, &doc);
        lock.lock();
        m_aheadBusy = SStringW();
        if (ready) m_aheadReady.push_back(std::move(doc));
        m_aheadChanged.notify_all();
    }
}

void CHostPrintTask::StopAhead() {
    {
        std::lock_guard<std::mutex> lock(m_aheadLock);
        m_aheadStop = true;
        m_aheadWanted.clear();
        m_aheadChanged.notify_all();
    }
    if (m_ahead.joinable()) m_ahead.join();
    std::vector<PreparedDocument> left;
    {
        std::lock_guard<std::mutex> lock(m_aheadLock);
        left.swap(m_aheadReady);
    }
    for (const PreparedDocument& doc : left) DeletePath(doc.path.c_str());
}

bool CHostPrintTask::CanPrepareAhead(const _PrintInfo& job) {
    return job.status == L"0" && IsSafePrintNo(job.printNo) && !IsJobCancelled(job.printNo) &&
           !(m_services.journal && m_services.journal->Contains(job.printNo.str()));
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
    if (!m_leafletPrinting && m_printing && m_printing->step == HostPrintStep::Created) {
        Journal(*m_printing, static_cast<int>(HostPrintStep::Spooled));
    }
}

void CHostPrintTask::HostPrintSubmitted(int cupsJobId, const char* jobName, int64_t jobCreated,
                                        void* context) {
    auto* task = static_cast<CHostPrintTask*>(context);
    if (!task || task->m_leafletPrinting || !task->m_printing) return;
    task->m_printing->cupsJobId = cupsJobId;
    // Who the job is, as the spooler told when it took it, so that a later
    // run does not take another job that a restarted spooler gave the same
    // id for this one.
    task->m_printing->cupsJobName = jobName ? jobName : "";
    task->m_printing->cupsJobCreated = jobCreated;
    // Flushed to the disk: only now may the cloud stop listing the job as
    // waiting, and the spooler get its document.
    task->Journal(*task->m_printing, static_cast<int>(HostPrintStep::Created));
    CHostPrintController::ReportPrinting(SStringW(task->m_printing->printNo), task->m_services.journal);
}

void CHostPrintTask::Journal(HostPrintJournalEntry& entry, int step) {
    entry.step = static_cast<HostPrintStep>(step);
    if (m_services.journal) m_services.journal->Record(entry);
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
                if (m_services.refreshJobList) m_services.refreshJobList(Sink());
            }
        } else {
            if (!m_settled && SteadyMs() >= m_nextSettleMs) {
                // The settling follows Spooled entries itself: the follower
                // ends first, so that no job is followed twice.
                JoinFollower();
                DeliverFollowed();
                SettleJournal();
                if (!m_settled) m_nextSettleMs = SteadyMs() + kSettleRetryMs;
            }
        }

        std::vector<_PrintInfo> jobs = m_services.jobs->GetPrintInfos(m_equipmentId);
        if (!m_services.printers->IsPrinterExist(m_equipmentId, false)) {
            if (ConfirmPrinterRemoved()) {
                for (const _PrintInfo& job : jobs) {
                    CHostPrintController::ReportPrinterRemoved(job.printNo, m_services.journal);
                }
                return;
            }
            continue;
        }
        m_missingSince = 0;
        // While the first job prints, the next ones are downloaded and
        // stamped, so that the printer gets each as soon as it may.
        PrepareAhead(jobs, !service);
        if (service && JournalHoldsUnfinished()) {
            // A job taken by a desktop program that has gone (crashed,
            // killed) waits in the journal, and the cloud no longer lists
            // it as waiting: only the desktop program settles it.
            LaunchedZarixPrinter();
            continue;
        }
        if (jobs.empty()) {
            if (!service) ConfirmReports();
            continue;
        }

        _PrintInfo job = jobs.front();
        if (service && job.status == L"0") {
            // The job waits for the desktop program: one line per start
            // attempt (the back-off spaces them), not one per pass.
            if (LaunchDue()) ZWLOG(SOUI::LOG_LEVEL_WARN, L"CHostPrintTask printNo:%s", job.printNo.c_str());
            LaunchedZarixPrinter();
            continue;
        }
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"CHostPrintTask printNo:%s", job.printNo.c_str());
        if (m_services.journal && m_services.journal->Contains(job.printNo.str())) {
            // Taken before (this run or an earlier one): never printed again.
            ZWLOG(SOUI::LOG_LEVEL_WARN, L"CHostPrintTask printNo:%s is in the journal", job.printNo.c_str());
            m_services.jobs->RemovePrintInfo(job);
            goOn = jobs.size() > 1;
            continue;
        }

        _HostPrinterInfo printer = m_services.printers->FindPrinterById(m_equipmentId);
        if (printer.printLeaflet.id > 0) {
            PrintConduct(printer, job);
            bool printed = Print(job);
            ResetCurrentJob();
            m_services.jobs->RemovePrintInfo(job);
            if (!m_leaving) {
                // A job left by a quit has no outcome in this run.
                m_services.conduct->CountPrintResult(job.batchNo, printed ? CONDUCT_PRINTED : CONDUCT_FAILED);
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

bool CHostPrintTask::JournalHoldsUnfinished() {
    if (!m_services.journal) return false;
    for (const HostPrintJournalEntry& entry : m_services.journal->Entries(m_equipmentId)) {
        if (entry.step != HostPrintStep::Reported) return true;
    }
    return false;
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

// ---- starting the desktop program ----------------------------------------------

bool CHostPrintTask::LaunchedZarixPrinter() {
    std::lock_guard<std::mutex> lock(g_launchLock);
    const int64_t now = SteadyMs();
    if (now < g_nextLaunchMs) return false;
    IDesktopLauncher* launcher = m_services.launcher ? m_services.launcher : GetDesktopLauncher();
    ZLOG(SOUI::LOG_LEVEL_WARN, "LaunchedZarixPrinter begin");
    if (launcher->IsDesktopRunning()) {
        g_launchFailures = 0;
        return true;
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "LaunchedZarixPrinter not find ZarixPrinter");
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

// ---- print parameters -----------------------------------------------------------

DocPrintParam CHostPrintTask::MakeDocPrintParam(const _PrintInfo& job, const _HostPrinterInfo& printer,
                                                const _HostMarginTemplateInfo* margin) {
    DocPrintParam param;
    param.sPrinterName = printer.equipmentName.str();
    param.sPrintFileName = job.fileName.str();
    if (param.sPrintFileName.size() >= 20) param.sPrintFileName.resize(20);
    param.nZoomMode = CUtility::ScalingToMode(job.scaling);
    param.fZoomSize = CUtility::ScalingToFactor(job.scaling);
    param.nCopy = job.printingCopies;
    param.nPaperSize = CUtility::PaperNameToId(job.paperSize);
    // Grey only for a colour mode that reads as the number 0; an unknown
    // mode prints in colour.
    param.bPrintGray = job.colorMode == L"0" ? 1 : 0;
    if (!job.colorMode.IsEmpty() && job.colorMode != L"0") {
        const std::wstring& mode = job.colorMode.str();
        bool numeric =
            std::all_of(mode.begin(), mode.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
        param.bPrintGray = numeric && PrintInfoNumber(job.colorMode) == 0 ? 1 : 0;
    }
    param.nDuplex = CUtility::SidesNameToDuplex(job.singleDoubleSides);
    // Two-sided printing turned on the short edge; a one-sided job stays
    // one-sided whatever its turn says.
    if (param.nDuplex == 2 && job.turn == L"0") param.nDuplex = 3;
    param.bPrintJob = 1;
    param.nQuality = job.setting.highPrint == 2 ? 2 : 1;
    int cols = 0;
    int rows = 0;
    int order = 0;
    if (CUtility::ParseMultiPages(job.oneMultiPages, job.oneMultiPagesOrder, &cols, &rows, &order)) {
        param.bMultiPage = 1;
        param.nMultiPageCols = cols;
        param.nMultiPageRows = rows;
        param.nMultiPageOrder = order;
        param.nZoomMode = 3;
    }
    // "-1" prints every page; any other text, the empty one too, is a range.
    if (job.printingRange != L"-1") {
        param.nRangeMode = 3;
        param.sPageRange = job.printingRange.str();
    }
    if (job.paperDirection == L"0") {
        param.bAutoOrientation = 1;
        param.bAutoOrientation2 = 1;
    } else {
        param.bAutoOrientation = 0;
        param.bAutoOrientation2 = 0;
        param.nOrientation = PrintInfoNumber(job.paperDirection);
    }
    if (margin) {
        param.nZoomMode = 1;
        param.bCustomMargin = 1;
        const double cm = 2.54;
        if (param.nOrientation == 2) {
            param.fMarginLeft = static_cast<float>(margin->marginBottom / cm);
            param.fMarginRight = static_cast<float>(margin->marginTop / cm);
            param.fMarginTop = static_cast<float>(margin->marginLeft / cm);
            param.fMarginBottom = static_cast<float>(margin->marginRight / cm);
        } else {
            param.fMarginLeft = static_cast<float>(margin->marginLeft / cm);
            param.fMarginRight = static_cast<float>(margin->marginRight / cm);
            param.fMarginTop = static_cast<float>(margin->marginTop / cm);
            param.fMarginBottom = static_cast<float>(margin->marginBottom / cm);
        }
    }
    return param;
}

DocPrintParam CHostPrintTask::MakeSheetPrintParam(const _HostPrinterInfo& printer, const SStringW& name) {
    DocPrintParam param;
    param.sPrinterName = printer.equipmentName.str();
    param.sPrintFileName = name.str();
    param.nRangeMode = 0;
    param.nZoomMode = 2;
    param.fZoomSize = 1.0f;
    param.nCopy = 1;
    param.bPrintGray = 0;
    param.nDuplex = 0;
    std::vector<int32_t> papers = printer.paperSizeIds;
    if (papers.empty()) {
        _HostPrinterInfo parsed = printer;
        parsed.ParsePrinterOptions();
        papers = parsed.paperSizeIds;
    }
    const bool a4 = std::find(papers.begin(), papers.end(), 9) != papers.end() ||
                    std::find(papers.begin(), papers.end(), 8) != papers.end();
    param.nPaperSize = a4 ? 9 : 11;
    param.bPrintJob = 1;
    param.nQuality = 0;
    return param;
}

SStringW CHostPrintTask::PrintFailureText(int printerStatus, int jobStatus, int result) {
    if (printerStatus != 0) {
        SStringW text = CPrinterModule::GetPrinterStatus(static_cast<uint32_t>(printerStatus));
        if (printerStatus == 2 && jobStatus != 0) {
            text += L",";
            text += CPrinterModule::GetJobStatusError(static_cast<uint32_t>(jobStatus));
        }
        return text;
    }
    if (jobStatus != 0) return CPrinterModule::GetJobStatusError(static_cast<uint32_t>(jobStatus));
    // Neither word says why: the component's own result does.
    switch (result) {
        case ZarixComponent::kCancelled:
            return Tr(L"The print was cancelled");
        case ZarixComponent::kNotAllowed:
            return Tr(L"The document does not allow printing");
        case ZarixComponent::kPrintFailed:
            return Tr(L"The printer did not take the job");
        default:
            return FormatCode(L"error code %d", result);
    }
}

// ---- one job ----------------------------------------------------------------------

bool CHostPrintTask::Fail(_PrintInfo& job, const SStringW& text) {
    job.statusDesc = text;
    if (m_leaving) {
        // Stopped by a quit (an aborted download or stamp, or anything that
        // failed meanwhile): the job keeps its journalled step and the next
        // start settles it, asking the cloud first.
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"print of %s stopped by the quit (%s); settled at the next start",
              job.printNo.c_str(), text.c_str());
        return false;
    }
    if (m_printing) {
        m_printing->finalStatus = kPrintStatusFailed;
        m_printing->statusDesc = text.str();
        m_printing->docPages = 0;
        m_printing->printedPages = 0;
        Journal(*m_printing, static_cast<int>(HostPrintStep::Finished));
    }
    ZWLOG(SOUI::LOG_LEVEL_ERROR, L"print task error. No=%s %s", job.printNo.c_str(), text.c_str());
    NotifyResult(1, &job);
    return false;
}

bool CHostPrintTask::Print(_PrintInfo& job) {
    if (job.status != L"0") {
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"Print printNo:%s status=%d", job.printNo.c_str(),
              PrintInfoNumber(job.status));
        return false;
    }
    SetCurrentJob(job);
    ZWLOG(SOUI::LOG_LEVEL_WARN, L"Start Print No=%s,name=%s", job.printNo.c_str(), job.fileName.c_str());
    if (!IsSafePrintNo(job.printNo)) return Fail(job, FailedText(Tr(L"Invalid print number")));

    HostPrintJournalEntry entry;
    entry.printNo = job.printNo.str();
    entry.equipmentId = job.equipmentId;
    entry.jobJson = job.ToJsonString();
    m_printing = &entry;
    Journal(entry, static_cast<int>(HostPrintStep::Taken));
    bool printed = PrintJournalled(job, &entry);
    m_printing = nullptr;
    return printed;
}

bool CHostPrintTask::PrepareDocument(const _PrintInfo& job, ILibCurlSink* sink, PreparedDocument* doc) {
    doc->printNo = job.printNo;
    // The print number names the job's files below: whatever road brought the
    // job here, it must stay a plain name inside the cache folder.
    if (!IsSafePrintNo(job.printNo)) return Failed(doc, FailedText(Tr(L"Invalid print number")));
    const std::wstring jobFile = JobCacheFile(job.printNo);
    ZWLOG(SOUI::LOG_LEVEL_WARN, L"print filepath=%s", jobFile.c_str());
    if (jobFile.empty()) return Failed(doc, Tr(L"Failed to download file"));

    // The job's templates are fetched at the same time, each on a thread of
    // its own with a client of its own, while the document downloads: one
    // after the other they added a round trip each to every job.  A fetch
    // not needed is a future never asked.
    const _AdvancePrintInfoSet& setting = job.setting;
    auto fetchAsync = [](bool needed, auto call) {
        using Reply = decltype(CallServer(call));
        return needed ? std::async(std::launch::async, [call] { return CallServer(call); })
                      : std::future<Reply>();
    };
    auto marginFetch =
        fetchAsync(setting.marginId > 0, [id = setting.marginId](CServerModule& s, bool& ok, int& status) {
            return s.GetMarginTemplateById(id, ok, status);
        });
    auto waterMarkFetch = fetchAsync(setting.watermarkId > 0,
                                     [id = setting.watermarkId](CServerModule& s, bool& ok, int& status) {
                                         return s.GetWaterMarkById(id, ok, status);
                                     });
    struct PageStamp {
        int64_t id;
        int kind;
        const wchar_t* fetchFailure;
        const wchar_t* stampFailure;
    };
    const PageStamp pageStamps[] = {
        {setting.pageNumId, PAGE_NUM_KIND_NUMBER, L"Failed to get page number template",
         L"Failed to add page number to file"},
        {setting.pageHeaderId, PAGE_NUM_KIND_HEADER, L"Failed to get page header template",
         L"Failed to add page header to file"},
        {setting.pageFooterId, PAGE_NUM_KIND_FOOTER, L"Failed to get page footer template",
         L"Failed to add page footer to file"},
    };
    using PageNumFetch = decltype(fetchAsync(
        false, [](CServerModule& s, bool& ok, int& status) { return s.GetPageNumById(0, 0, ok, status); }));
    PageNumFetch pageFetches[3];
    for (size_t i = 0; i < 3; ++i) {
        const PageStamp& p = pageStamps[i];
        pageFetches[i] =
            fetchAsync(p.id > 0, [id = p.id, kind = p.kind](CServerModule& s, bool& ok, int& status) {
                return s.GetPageNumById(id, kind, ok, status);
            });
    }

    std::unique_ptr<CComponentModule> component = MakeComponent();
    CServerModule server;
    server.SetCurlSink(sink);

    std::wstring current = jobFile;
    if (job.computerNo == CAppContext::GetInstance().GetDeviceUuid(false) && IsPathExist(jobFile.c_str()) &&
        OpensAsPdf(*component, jobFile)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "local print file");
    } else {
        auto where = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
            return s.GetDownloadPreviewFile(job.printNo.str(), ok, status);
        });
        const SStringW url = where.reply.data.downloadURL;
        if (url.IsEmpty()) {
            ZWLOG(SOUI::LOG_LEVEL_ERROR, L"Failed to obtain file %s", job.printNo.c_str());
            return Failed(doc, Tr(L"Failed to obtain file"));
        }
        // The client writes a temporary file and puts it in place only after
        // a complete transfer; what arrived must still open as a PDF.
        bool ok = CallServer(server, [&](CServerModule& s, bool& done, int& status) {
                      s.DownloadPreviewFile(url.str(), jobFile, done, status);
                  }).ok;
        if (!ok) {
            ZWLOG(SOUI::LOG_LEVEL_ERROR, L"Failed to download file %s", job.printNo.c_str());
            return Failed(doc, Tr(L"Failed to download file"));
        }
        // The download worked; a document that does not open (damaged,
        // empty, not a PDF) fails as one the component cannot load.
        const int opened = OpenResult(*component, jobFile);
        if (opened != ZarixComponent::kOk) {
            ZWLOG(SOUI::LOG_LEVEL_ERROR, L"the downloaded file of %s does not open (%d)", job.printNo.c_str(),
                  opened);
            DeletePath(jobFile.c_str());
            return Failed(doc, FailedText(FormatCode(L"error code %d", opened)));
        }
    }

    if (setting.marginId > 0) {
        auto margin = marginFetch.get();
        doc->haveMargin = margin.ok;
        if (margin.ok) doc->margin = margin.reply.data;
    }

    // Each stamp writes a new file named after the previous one and the
    // template; the previous file goes once the new one exists.
    auto stamped = [&](int result, const std::wstring& out, const wchar_t* failure) {
        if (result != 0) {
            DeletePath(current.c_str());
            DeletePath(out.c_str());
            return Failed(doc, FailedText(Tr(failure)));
        }
        component->CloseDocument();
        DeletePath(current.c_str());
        current = out;
        return true;
    };

    if (setting.watermarkId > 0) {
        auto fetched = waterMarkFetch.get();
        ResObjStruct<_HostWaterMarkInfo>& tpl = fetched.reply;
        if (!fetched.ok) {
            ZWLOG(SOUI::LOG_LEVEL_ERROR, L"Failed to obtain file %s", job.printNo.c_str());
            return Failed(doc, Tr(L"Failed to get watermark template"));
        }
        const std::wstring out = CUtility::GetCacheFilePath(current, std::to_wstring(setting.watermarkId));
        if (tpl.data.watermarkType == L"image") {
            std::wstring image = WaterMarkImagePath(tpl.data.imageUrl);
            if (!image.empty() && IsPathExist(image.c_str()) && LooksLikeImage(image)) {
                ZLOG(SOUI::LOG_LEVEL_WARN, "local print file");
            } else {
                bool ok =
                    !image.empty() && CallServer(server, [&](CServerModule& s, bool& done, int& status) {
                                          s.DownloadImageWater(tpl.data.imageUrl, image, done, status);
                                      }).ok;
                if (ok && !LooksLikeImage(image)) {
                    DeletePath(image.c_str());
                    ok = false;
                }
                if (!ok) {
                    DeletePath(current.c_str());
                    ZWLOG(SOUI::LOG_LEVEL_ERROR, L"Failed to download watermark image %s",
                          job.printNo.c_str());
                    return Failed(doc, Tr(L"Failed to download watermark image"));
                }
            }
            tpl.data.imagePath = image;
        }
        bool stamp = false;
        AdvanceFeatureParam param = MakeWaterMarkParam(tpl.data, 0, &stamp);
        if (stamp && !stamped(component->AddWaterMark(current.c_str(), out.c_str(), L"", param, 0, 0, 1), out,
                              L"Failed to add watermark to file")) {
            return false;
        }
    }

    for (size_t i = 0; i < 3; ++i) {
        const PageStamp& s = pageStamps[i];
        if (s.id <= 0) continue;
        auto fetched = pageFetches[i].get();
        ResObjStruct<_HostPageNumInfo>& tpl = fetched.reply;
        if (!fetched.ok) {
            ZWLOG(SOUI::LOG_LEVEL_ERROR, L"Failed to obtain file %s", job.printNo.c_str());
            return Failed(doc, Tr(s.fetchFailure));
        }
        const std::wstring out = CUtility::GetCacheFilePath(current, std::to_wstring(s.id));
        bool stamp = false;
        PageNumParam param = MakePageNumParam(tpl.data, &stamp);
        if (!stamp) continue;
        int result;
        if (s.kind == PAGE_NUM_KIND_NUMBER) {
            result = component->AddPageNumber(current.c_str(), out.c_str(), L"", param,
                                              PrintInfoNumber(tpl.data.style), 0, 0);
        } else {
            HeaderFooterTexts texts;
            FillHeaderFooterTexts(tpl.data, s.kind, &texts);
            result = component->AddHeaderFooter(current.c_str(), out.c_str(), L"", param, texts, 0, 0);
        }
        if (!stamped(result, out, s.stampFailure)) return false;
    }

    doc->path = current;
    // Opened here, where the job is prepared (perhaps ahead, beside another
    // job's print); one that does not open is loaded again by the print,
    // which reports why.
    if (component->LoadDocument(current.c_str(), L"") == ZarixComponent::kOk) {
        // Laid out for its printer here too, so that the print only sends
        // it; a print with other sheets lays it out again.
        const _HostPrinterInfo printer = m_services.printers->FindPrinterBySn(job.equipmentSn);
        component->LayOutForPrint(MakeDocPrintParam(job, printer, doc->haveMargin ? &doc->margin : nullptr));
        doc->loaded = std::move(component);
    }
    return true;
}

bool CHostPrintTask::PrintJournalled(_PrintInfo& job, HostPrintJournalEntry* entry) {
    m_printing = entry;
    m_printedCount = 0;
    _HostPrinterInfo printer = m_services.printers->FindPrinterBySn(job.equipmentSn);
    ZWLOG(SOUI::LOG_LEVEL_WARN, L"hostPrinterInfo name=%s,sn=%s,puid=%lld", printer.equipmentName.c_str(),
          printer.equipmentSn.c_str(), static_cast<long long>(printer.id));

    // A number out of range is refused here, before any arithmetic with it,
    // so that the entry ends Finished and no later start meets it again.
    if (job.printingCopies < 0 || job.printingCopies > kMaxCopies) {
        return Fail(job, FailedText(Tr(L"Invalid number of copies")));
    }
    SStringW error = Tr(L"Offline printer is unavailable");
    if (!m_services.localPrinters->CanPrint(printer.equipmentName, error)) {
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"print error=%s", error.c_str());
        return Fail(job, FailedText(error));
    }

    PreparedDocument doc;
    if (!TakePrepared(job.printNo, &doc)) {
        if (!PrepareDocument(job, this, &doc)) return Fail(job, doc.failure);
    } else if (IsJobCancelled(job.printNo)) {
        // Cancelled after it was made ready: as a cancelled download.
        DeletePath(doc.path.c_str());
        return Fail(job, Tr(L"Failed to download file"));
    }
    std::shared_ptr<CComponentModule> component = std::move(doc.loaded);
    const std::wstring current = doc.path;
    job.localFilePath = current;
    int loaded = ZarixComponent::kOk;
    if (!component) {
        component = MakeComponent();
        loaded = component->LoadDocument(current.c_str(), L"");
    }
    if (loaded != 0) {
        SStringW reason = loaded == ZarixComponent::kEncrypted ? Tr(L"Unable to print an encrypted PDF file")
                                                               : FormatCode(L"error code %d", loaded);
        return Fail(job, FailedText(reason));
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "start print document");
    job.pageCount = component->GetPageCount();
    if (printer.equipmentName.IsEmpty()) {
        component->CloseDocument();
        return Fail(job, FailedText(Tr(L"Printer name is empty")));
    }

    ZLOG(SOUI::LOG_LEVEL_WARN, "start print document 1");
    DocPrintParam param = MakeDocPrintParam(job, printer, doc.haveMargin ? &doc.margin : nullptr);
    param.pfnJobSubmitted = &CHostPrintTask::HostPrintSubmitted;
    param.pfnLeaveJob = &CHostPrintTask::HostPrintLeave;
    LogPrintParams(param, job);

    entry->printerName = printer.equipmentName.str();
    entry->docPages = job.pageCount;
    entry->printedPages = PrintedTotal(ClampedProduct(job.pageCount, std::max(job.printingCopies, 1)),
                                       param.nDuplex, std::max(job.printingCopies, 1));
    // Status "1" goes out once the spooler holds the job and the journal has
    // it on the disk (HostPrintSubmitted): the cloud stops listing it as
    // waiting only then.
    Journal(*entry, static_cast<int>(HostPrintStep::Submitting));

    ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint start");
    int printerStatus = 0;
    int jobStatus = 0;
    int result =
        component->DoPrint(param, &printerStatus, &jobStatus, &CHostPrintTask::HostPrintCallback, this);
    ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint end result =%d", result);
    component->CloseDocument();
    DeletePath(current.c_str());
    if (result == ZarixComponent::kLeftWithSpooler && !m_leaving && m_handOff) {
        // The spooler holds the whole document (journalled Spooled): the
        // follower awaits its end while this thread takes the next job.
        HandOff(job, *entry);
        return true;
    }
    if (result == ZarixComponent::kLeftWithSpooler) {
        ZWLOG(SOUI::LOG_LEVEL_WARN,
              L"%s left with the spooler (job %d) by the quit; followed at the next start",
              job.printNo.c_str(), entry->cupsJobId);
        return false;
    }

    job.printedCount = PrintedTotal(m_printedCount, param.nDuplex, std::max(job.printingCopies, 1));
    if (result == 0) {
        entry->finalStatus = kPrintStatusPrinted;
        entry->statusDesc = SOUI::TR(L"Printing succeeded", L"main").str();
        entry->docPages = job.pageCount;
        entry->printedPages = job.printedCount;
        Journal(*entry, static_cast<int>(HostPrintStep::Finished));
        NotifyResult(0, &job);
        return true;
    }
    job.printerStatus = printerStatus;
    job.jobStatus = jobStatus;
    ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint error =%d ,printerStatus=%d,jobStatus=%d", result,
         printerStatus, jobStatus);
    if ((static_cast<uint32_t>(printerStatus) & platform::PRINTER_STATUS_SERVER_OFFLINE) != 0 &&
        entry->cupsJobId > 0 &&
        (entry->step == HostPrintStep::Created || entry->step == HostPrintStep::Spooled)) {
        // The spooler went away while it held the job: back again, it may
        // still print it.  The entry stays as it is and the settling follows
        // the job once the spooler answers, as after a restart.
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"the print server went away holding %s (job %d); followed again later",
              job.printNo.c_str(), entry->cupsJobId);
        m_settled = false;
        m_nextSettleMs = SteadyMs() + kSettleRetryMs;
        return false;
    }
    return Fail(job, FailedText(PrintFailureText(printerStatus, jobStatus, result)));
}

// ---- after a restart ----------------------------------------------------------------

bool CHostPrintTask::FollowSpooled(HostPrintJournalEntry& entry) {
    _PrintInfo job;
    job.FromJson(entry.jobJson);
    SetCurrentJob(job);
    std::shared_ptr<platform::ISpooler> spooler = m_services.localPrinters->GetSpooler();
    platform::PrintResult result = spooler->FollowJobOf(
        entry.printerName, entry.cupsJobId, entry.cupsJobName, entry.cupsJobCreated, [this](int) {
            if (m_leaving) return platform::FollowAnswer::Leave;
            return CurrentJobCancelled() || IsCancelled() ? platform::FollowAnswer::Cancel
                                                          : platform::FollowAnswer::Continue;
        });
    ResetCurrentJob();
    if (result.error == platform::SpoolerError::ServerUnavailable) return false;  // next pass
    if (result.outcome == platform::JobOutcome::Left) return false;               // the next start follows it
    // The spooler holds the document (or lost it): what the killed run had
    // made for it goes, as after an ordinary print.
    DeleteJobCacheFiles(job, 0);
    job.pageCount = entry.docPages;
    if (result.printed) {
        job.printedCount = entry.printedPages;
        entry.finalStatus = kPrintStatusPrinted;
        entry.statusDesc = SOUI::TR(L"Printing succeeded", L"main").str();
        Journal(entry, static_cast<int>(HostPrintStep::Finished));
        NotifyResult(0, &job);
    } else {
        job.printerStatus = static_cast<int>(result.printerStatus);
        job.jobStatus = static_cast<int>(result.jobStatus);
        job.statusDesc =
            FailedText(PrintFailureText(job.printerStatus, job.jobStatus, ZarixComponent::kPrintFailed));
        entry.finalStatus = kPrintStatusFailed;
        entry.statusDesc = job.statusDesc.str();
        entry.docPages = 0;
        entry.printedPages = 0;
        Journal(entry, static_cast<int>(HostPrintStep::Finished));
        NotifyResult(1, &job);
    }
    return true;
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

void CHostPrintTask::CancelWaitingHandedOff(const std::shared_ptr<platform::ISpooler>& spooler) {
    std::vector<int> cancel;
    {
        std::lock_guard<std::mutex> lock(m_handOffLock);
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
}

void CHostPrintTask::FollowHandedOff(_PrintInfo job, HostPrintJournalEntry entry) {
    std::shared_ptr<platform::ISpooler> spooler = m_services.localPrinters->GetSpooler();
    const SStringW printNo = job.printNo;
    auto answer = [this, &printNo, &spooler](int) {
        if (m_leaving) return platform::FollowAnswer::Leave;
        // A job waiting behind this one is cancelled on the spooler now,
        // before its turn to print.
        CancelWaitingHandedOff(spooler);
        return IsJobCancelled(printNo) ? platform::FollowAnswer::Cancel : platform::FollowAnswer::Continue;
    };
    platform::PrintResult result = spooler->FollowJobOf(entry.printerName, entry.cupsJobId, entry.cupsJobName,
                                                        entry.cupsJobCreated, answer);
    FollowedJob followed;
    if (result.outcome == platform::JobOutcome::Left) return;  // the next start follows it
    if (result.error == platform::SpoolerError::ServerUnavailable) {
        // The entry stays Spooled; the settling follows it once the server
        // answers again.
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"the print server went away holding %s (job %d); followed again later",
              printNo.c_str(), entry.cupsJobId);
        followed.code = -1;
    } else {
        DeleteJobCacheFiles(job, 0);
        job.pageCount = entry.docPages;
        if (result.printed) {
            job.printedCount = entry.printedPages;
            entry.finalStatus = kPrintStatusPrinted;
            entry.statusDesc = SOUI::TR(L"Printing succeeded", L"main").str();
            followed.code = 0;
        } else {
            job.printerStatus = static_cast<int>(result.printerStatus);
            job.jobStatus = static_cast<int>(result.jobStatus);
            const int code =
                IsJobCancelled(printNo) ? ZarixComponent::kCancelled : ZarixComponent::kPrintFailed;
            job.statusDesc = FailedText(PrintFailureText(job.printerStatus, job.jobStatus, code));
            entry.finalStatus = kPrintStatusFailed;
            entry.statusDesc = job.statusDesc.str();
            entry.docPages = 0;
            entry.printedPages = 0;
            followed.code = 1;
        }
        Journal(entry, static_cast<int>(HostPrintStep::Finished));
    }
    followed.job = std::move(job);
    {
        std::lock_guard<std::mutex> lock(m_followedLock);
        m_followed.push_back(std::move(followed));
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
        NotifyResult(f.code, &f.job);
    }
}

void CHostPrintTask::SettleJournal() {
    if (!m_services.journal) {
        m_settled = true;
        return;
    }
    bool done = true;
    for (HostPrintJournalEntry entry : m_services.journal->Entries(m_equipmentId)) {
        if (IsCancelled()) return;
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"CHostPrintTask settles %s (%hs, spooler job %d)", entry.printNo.c_str(),
              HostPrintStepName(entry.step), entry.cupsJobId);
        std::shared_ptr<platform::ISpooler> spooler = m_services.localPrinters->GetSpooler();
        HostPrintStep step = entry.step;
        if (step == HostPrintStep::Created) {
            platform::JobInfo info;
            platform::SpoolerError error = spooler->GetJob(entry.cupsJobId, &info);
            ZLOG(SOUI::LOG_LEVEL_WARN, "spooler job %d: %s, state %d%s", entry.cupsJobId,
                 platform::SpoolerErrorName(error), info.state,
                 info.incoming ? ", waiting for its document" : "");
            if (error == platform::SpoolerError::ServerUnavailable) {
                done = false;
                continue;
            }
            // The id may now name another job (a restarted spooler): ours
            // is then gone, as a job the spooler does not know.
            const bool another =
                error == platform::SpoolerError::Ok &&
                ((!entry.cupsJobName.empty() && !info.name.empty() && entry.cupsJobName != info.name) ||
                 (entry.cupsJobCreated != 0 && info.created != 0 && entry.cupsJobCreated != info.created));
            if (another) {
                ZLOG(SOUI::LOG_LEVEL_WARN, "spooler job %d is another job now (%s)", entry.cupsJobId,
                     info.name.c_str());
            }
            if (error != platform::SpoolerError::Ok || another || info.incoming ||
                info.state == platform::kIppJobCanceled || info.state == platform::kIppJobAborted) {
                // The document never arrived whole: the job cannot print.
                if (error == platform::SpoolerError::Ok && !another && info.incoming) {
                    spooler->CancelJob(entry.cupsJobId);
                }
                step = HostPrintStep::Taken;
            } else {
                step = HostPrintStep::Spooled;
            }
        }
        switch (step) {
            case HostPrintStep::Taken:
            case HostPrintStep::Submitting: {
                _PrintInfo job;
                if (!job.FromJson(entry.jobJson) || job.printNo.str() != entry.printNo ||
                    !IsSafePrintNo(job.printNo)) {
                    // Damaged or planted: Print never journals such a job.
                    ZWLOG(SOUI::LOG_LEVEL_ERROR, L"print journal: entry %s is unusable; dropped",
                          entry.printNo.c_str());
                    m_services.journal->Remove(entry.printNo);
                    break;
                }
                // The cloud may have cancelled the job while no program
                // printed: print it only while the cloud still has it for us.
                const JournalledJobFate fate = DecideJournalledJob(CloudState(entry.printNo), false);
                if (fate == JournalledJobFate::Later) {
                    done = false;
                    break;
                }
                if (fate != JournalledJobFate::Print) {
                    ZWLOG(SOUI::LOG_LEVEL_WARN,
                          L"print journal: %s is no longer waiting in the cloud; not printed",
                          entry.printNo.c_str());
                    m_services.jobs->RemovePrintInfo(job);
                    m_services.journal->Remove(entry.printNo);
                    break;
                }
                m_services.jobs->RemovePrintInfo(job);
                // Stamped files of the killed run: stamped afresh (the job's
                // own file may be reused).
                DeleteJobCacheFiles(job, 1);
                job.status = L"0";
                SetCurrentJob(job);
                entry.cupsJobId = 0;
                entry.cupsJobName.clear();
                entry.cupsJobCreated = 0;
                entry.step = HostPrintStep::Taken;
                PrintJournalled(job, &entry);
                m_printing = nullptr;
                ResetCurrentJob();
                // The spooler went away holding it: followed on a later pass.
                if (entry.step == HostPrintStep::Created || entry.step == HostPrintStep::Spooled)
                    done = false;
                break;
            }
            case HostPrintStep::Spooled:
            case HostPrintStep::Created:
                entry.step = HostPrintStep::Spooled;
                if (!FollowSpooled(entry)) done = false;
                break;
            case HostPrintStep::Finished:
                if (DecideJournalledJob(CloudState(entry.printNo), true) == JournalledJobFate::Drop) {
                    m_services.journal->Remove(entry.printNo);  // the cloud has the outcome
                } else {
                    CHostPrintController::ReportJournalled(entry, m_services.journal);
                }
                break;
            case HostPrintStep::Reported:
                break;
        }
    }
    m_settled = done;
}

CloudJobState CHostPrintTask::CloudState(const std::wstring& printNo) {
    return m_services.cloudJobState ? m_services.cloudJobState(printNo) : CloudJobState();
}

bool CHostPrintTask::PrintingUnderway() {
    if (!m_services.jobs->GetPrintInfos(m_equipmentId).empty()) return true;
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
    for (const HostPrintJournalEntry& entry : m_services.journal->Entries(m_equipmentId)) {
        if (IsCancelled()) return;
        if (entry.step != HostPrintStep::Finished || entry.reportedAtMs == 0 ||
            wallNow - entry.reportedAtMs < m_services.confirmReportMs) {
            continue;
        }
        // A burst of printed jobs leaves as many statuses to ask about: jobs
        // stored or still with the spooler meanwhile go first, and the asking
        // stays due.
        if (PrintingUnderway()) return;
        const CloudJobState cloud = CloudState(entry.printNo);
        if (cloud.kind == CloudJobState::Kind::NoAnswer) continue;
        const JournalledJobFate fate = DecideJournalledJob(cloud, true);
        if (fate == JournalledJobFate::Drop) {
            m_services.journal->Remove(entry.printNo);
        } else if (wallNow - entry.reportedAtMs > CHostPrintJournal::kReportGraceMs) {
            // The push connection keeps an unanswered status itself; only one
            // the cloud still lacks after the grace time goes out again.
            ZWLOG(SOUI::LOG_LEVEL_WARN, L"the final status of %s has not arrived; sent again",
                  entry.printNo.c_str());
            CHostPrintController::ReportJournalled(entry, m_services.journal);
        }
    }
    m_nextConfirmMs = now + m_services.confirmReportMs;
}

// ---- leaflets --------------------------------------------------------------------------

bool CHostPrintTask::PrintConduct(_HostPrinterInfo printer, _PrintInfo job) {
    ZWLOG(SOUI::LOG_LEVEL_WARN, L"CHostPrintTask PrintConduct start equipmentId：%lld,printNo:%s",
          static_cast<long long>(printer.id), job.printNo.c_str());
    const PrintLeaflet& leaflet = printer.printLeaflet;
    if (leaflet.id <= 0) return false;
    if (leaflet.leafletMd5.IsEmpty() || leaflet.leafletUrl.IsEmpty()) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "hostInfo.printLeaflet md5 is null hostInfo=%s",
             printer.ToJsonString().c_str());
        return false;
    }
    if (!m_services.conduct->IsBatchPrintConduct(job.batchNo, job.leafletMd5)) return false;
    // The leaflet's file is named by its MD5, which must be one.
    if (!IsHex32(job.leafletMd5)) {
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"leaflet MD5 of %s is not an MD5; no leaflet printed",
              job.printNo.c_str());
        return false;
    }
    const std::wstring folder = CAppContext::GetInstance().GetConductDir();
    if (folder.empty()) return false;
    const std::wstring md5 = Lower(job.leafletMd5.str());
    const std::wstring file =
        folder + std::to_wstring(printer.id) + md5 + CAppContext::GetCacheExtension(true);

    if (!IsPathExist(file.c_str()) || Lower(FileMd5(file)) != md5) {
        CServerModule server;
        server.SetCurlSink(this);
        m_leafletDownloading = true;
        bool ok = CallServer(server, [&](CServerModule& s, bool& done, int& status) {
                      s.DownloadPreviewFile(leaflet.leafletUrl.str(), file, done, status);
                  }).ok;
        m_leafletDownloading = false;
        if (ok && Lower(FileMd5(file)) != md5) {
            // Not the leaflet the batch names (cut short or replaced).
            ZWLOG(SOUI::LOG_LEVEL_ERROR, L"leaflet %lld downloaded with another MD5 than %s",
                  static_cast<long long>(leaflet.id), md5.c_str());
            DeletePath(file.c_str());
            ok = false;
        }
        if (!ok) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "Failed to download leafletUrl leafletId=%lld",
                 static_cast<long long>(leaflet.id));
            return false;
        }
    }

    std::unique_ptr<CComponentModule> component = MakeComponent();
    SStringW reason;
    int loaded = component->LoadDocument(file.c_str(), L"");
    if (loaded == ZarixComponent::kEncrypted) {
        reason = Tr(L"Unable to print an encrypted PDF file");
    } else if (loaded != 0) {
        reason = FormatCode(L"error code %d", loaded);
    } else {
        ZLOG(SOUI::LOG_LEVEL_WARN, "start printLeaflet ");
        const int pages = component->GetPageCount();
        if (printer.equipmentName.IsEmpty()) {
            reason = Tr(L"Printer name is empty");
        } else {
            ZLOG(SOUI::LOG_LEVEL_WARN, "start print document 1");
            DocPrintParam param = MakeSheetPrintParam(printer, Tr(L"Leaflet"));
            LogPrintParams(param, job);
            ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint start");
            int printerStatus = 0;
            int jobStatus = 0;
            m_leafletPrinting = true;
            int result = component->DoPrint(param, &printerStatus, &jobStatus,
                                            &CHostPrintTask::HostPrintCallback, this);
            m_leafletPrinting = false;
            ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint end result =%d", result);
            component->CloseDocument();
            if (result == 0) {
                HostAddPrintLeaflet record;
                record.leafletId = leaflet.id;
                record.equipmentId = printer.id;
                record.batchNo = job.batchNo;
                record.printNo = job.printNo;
                record.printTotalNum = pages;
                CallServer([&](CServerModule& server, bool& ok, int& status) {
                    return server.AddPrintLeaflet(record, ok, status);
                });
                return true;
            }
            ZLOG(SOUI::LOG_LEVEL_WARN,
                 "componentModule.DoPrint Leaflte error =%d ,printerStatus=%d,jobStatus=%d", result,
                 printerStatus, jobStatus);
            reason = PrintFailureText(printerStatus, jobStatus, result);
        }
    }
    ZWLOG(SOUI::LOG_LEVEL_ERROR, L"print leaflet task error.  leafletId=%lld，statusDesc=%s",
          static_cast<long long>(leaflet.id), FailedText(reason).c_str());
    return false;
}
