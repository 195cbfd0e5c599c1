#include "task/hostprintcontroller.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/records/printerrecords.h"
#include "common/records/printjobrecords.h"
#include "common/task/asynctask.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "platform/soui/core/stranslator.h"
#include "task/hostprinttask.h"
#include "task/jobcache.h"
#include "task/printstatussender.h"
#include "usersystem/userinfo.h"

using SOUI::SStringW;

HostPrintControllerOptions HostPrintControllerOptions::ForDesktop() {
    return {};
}

HostPrintControllerOptions HostPrintControllerOptions::ForService() {
    HostPrintControllerOptions options;
    options.deferToDesktop = true;
    options.failedWithPageCounts = false;
    return options;
}

HostPrintReport DecideHostPrintReport(const HostPrintControllerOptions& options, int code,
                                      const _PrintInfo* job) {
    HostPrintReport report;
    if (!job) return report;
    report.send = true;
    if (code == 0) {
        report.status = kPrintStatusPrinted;
        report.statusDesc = SOUI::TR(L"Printing succeeded", L"main");
        report.docPages = job->pageCount;
        report.printedPages = job->printedCount;
        return report;
    }
    report.status = kPrintStatusFailed;
    report.statusDesc =
        job->statusDesc.IsEmpty() ? SOUI::TR(L"Printing failed: unknown error", L"main") : job->statusDesc;
    if (options.failedWithPageCounts) {
        report.docPages = job->pageCount;
        report.printedPages = job->printedCount;
    }
    return report;
}

CHostPrintController::CHostPrintController(HostPrintControllerOptions options)
    : m_options(std::move(options)) {}

int CHostPrintController::StartTasks(ITaskSink* sink, const Poster& post) {
    // An enterprise member's computer hosts no printers.
    if (CUserInfo::IsMember()) return 0;
    CHostPrintersModule* store = m_options.printers ? m_options.printers : CHostPrintersModule::GetInstance();
    CHostPrintJournal& journal = m_options.journal ? *m_options.journal : *CHostPrintJournal::GetInstance();
    if (!m_options.deferToDesktop) {
        // What a killed run left in the cache goes before the tasks write
        // there; a file of this run, or of a job journalled, stays.
        CleanJobCache(journal);
    }
    std::vector<int64_t> printers;
    for (const _HostPrinterInfo& printer : store->GetLocalPrinters()) printers.push_back(printer.id);
    // A printer only the journal still names: its task settles what the
    // journal holds of it and ends once a fresh printer list confirms that
    // it has gone (or prints on, when the store only lacked it for now).
    // One the account still has, hosted elsewhere now, is not this
    // computer's to print on.
    const std::vector<_HostPrinterInfo> account = store->GetPrinters();
    auto known = [&](int64_t id) {
        return std::find(printers.begin(), printers.end(), id) != printers.end() ||
               std::any_of(account.begin(), account.end(),
                           [&](const _HostPrinterInfo& p) { return p.id == id; });
    };
    for (const HostPrintJournalEntry& entry : journal.AllEntries()) {
        if (entry.equipmentId > 0 && !known(entry.equipmentId)) printers.push_back(entry.equipmentId);
    }
    int started = 0;
    for (const int64_t printer : printers) {
        HostPrintServices services = HostPrintServices::Default();
        services.printers = store;
        if (m_options.journal) services.journal = m_options.journal;
        services.deferToDesktop = m_options.deferToDesktop;
        // A printer whose task runs already: the queue refuses the second.
        const int id = post(new CHostPrintTask(sink, printer, std::move(services)));
        if (id <= 0) continue;
        ++started;
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks[printer] = id;
    }
    return started;
}

void CHostPrintController::CancelJob(const SStringW& printNo) {
    for (const auto& [printer, id] : Tasks()) {
        // Looked up under the queue's lock: a task that ended meanwhile is
        // simply not found.
        CAsyncTask::GetInstance().VisitTask(id, [&printNo](CTask& task) {
            if (auto* hostPrint = dynamic_cast<CHostPrintTask*>(&task)) hostPrint->CancelJob(printNo);
        });
    }
}

void CHostPrintController::AnnounceJob(const _PrintInfo& job) {
    const std::map<int64_t, int> tasks = Tasks();
    const auto task = tasks.find(job.equipmentId);
    if (task == tasks.end()) return;
    CAsyncTask::GetInstance().VisitTask(task->second, [&job](CTask& t) {
        if (auto* hostPrint = dynamic_cast<CHostPrintTask*>(&t)) hostPrint->JobAnnounced(job);
    });
}

void CHostPrintController::LeaveTasks() {
    for (const auto& [printer, id] : Tasks()) {
        CAsyncTask::GetInstance().VisitTask(id, [](CTask& task) {
            if (auto* hostPrint = dynamic_cast<CHostPrintTask*>(&task)) hostPrint->Leave();
        });
    }
}

void CHostPrintController::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_tasks.clear();
    m_reported.clear();
    m_reportedOrder.clear();
}

std::map<int64_t, int> CHostPrintController::Tasks() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_tasks;
}

bool CHostPrintController::OnResult(int code, const _PrintInfo* job, HostPrintReport* decided) {
    const HostPrintReport report = DecideHostPrintReport(m_options, code, job);
    if (decided) *decided = report;
    if (!report.send) return false;
    {
        // Marked before the send, so that a result handled twice at once
        // still goes out once.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!MarkReportedNoLock(job->printNo)) return false;
    }
    if (Send(job->printNo, report.status, report.statusDesc, report.docPages, report.printedPages,
             m_options.journal)) {
        return true;
    }
    // Not accepted: a later result of the job may still report it.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_reported.erase(job->printNo.str()) > 0) {
        for (auto it = m_reportedOrder.begin(); it != m_reportedOrder.end(); ++it) {
            if (*it == job->printNo.str()) {
                m_reportedOrder.erase(it);
                break;
            }
        }
    }
    return false;
}

bool CHostPrintController::MarkReportedNoLock(const SStringW& printNo) {
    if (!m_reported.insert(printNo.str()).second) return false;
    m_reportedOrder.push_back(printNo.str());
    while (m_reportedOrder.size() > m_options.reportedMemory) {
        m_reported.erase(m_reportedOrder.front());
        m_reportedOrder.pop_front();
    }
    return true;
}

bool CHostPrintController::Send(const SStringW& printNo, const SStringW& status, const SStringW& statusDesc,
                                int docPages, int printedPages, CHostPrintJournal* journal) {
    return SendHostPrintStatus(printNo, status, statusDesc, docPages, printedPages, journal);
}
