// CHostPrintController: host printing as a program holds it.  Both the
// desktop program's main window and the service hold one; it starts one
// CHostPrintTask per cloud printer of this computer, cancels a pushed job in
// them, and turns their results into the job's status for the cloud.
//
// It sends "2" or "3" for a task's result (OnResult, on whichever thread the
// program handles it).  The tasks send the rest themselves, from the one
// function that changes a job's state (CHostPrintTask::ChangeJobState): "1"
// when a job goes to the printer, "3" for the waiting jobs of a printer that
// left the account, and a journalled final status the cloud lacks, again.
// Every one of them goes through SendHostPrintStatus (printstatussender.h),
// which marks a reported final status in the journal.
//
// What differs between the programs is a setting (HostPrintControllerOptions):
// the service's tasks defer to the desktop program (they print nothing while
// it runs and start it when a job waits), and the service reports a failed
// job without page counts.
//
// Threads: every member may be called from any thread; the task map and the
// record of reported jobs have one lock (m_lock), never held while a status
// is sent or a task is posted.
//
// Usage (the service): the tasks report to a sink of their own, typed by
// what CHostPrintTask reports (task/taskresult.h), whose handler passes each
// result on:
//   TaskResultSink<CHostPrintTask> results{
//       [&](const TaskResultOf<CHostPrintTask>& r) { hostPrint.OnResult(r.code, r.data); }};
//   hostPrint.StartTasks(results.Sink(), [](CHostPrintTask* t) { return Post(t); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/soui/core/sstring.h"

class CHostPrintersModule;
class CHostPrintJournal;
class CHostPrintTask;
class CTask;
class ITaskSink;
struct _HostPrinterInfo;
struct _PrintInfo;
struct HostPrintJournalEntry;

struct HostPrintControllerOptions {
    // The tasks print nothing while the desktop program runs; when a job
    // waits and it does not run, they start it (the service).
    bool deferToDesktop = false;
    // A failed job's status carries its page counts (the desktop program);
    // false: 0 and 0 (the service).
    bool failedWithPageCounts = true;
    // The process's stores when null.
    CHostPrintersModule* printers = nullptr;
    CHostPrintJournal* journal = nullptr;
    // How many reported jobs are remembered to refuse a second final status
    // for one of them (the oldest is forgotten first).
    size_t reportedMemory = 1024;

    static HostPrintControllerOptions ForDesktop();
    static HostPrintControllerOptions ForService();
};

// What one task result becomes; pure.
struct HostPrintReport {
    bool send = false;  // false: the result names no job
    SOUI::SStringW status;
    SOUI::SStringW statusDesc;
    int docPages = 0;
    int printedPages = 0;
};
// code 0: "2" with "Printing succeeded" and the job's page counts; else "3"
// with the job's failure text ("Printing failed: unknown error" when it has
// none) and, when failedWithPageCounts, its page counts.  Null job: nothing.
HostPrintReport DecideHostPrintReport(const HostPrintControllerOptions& options, int code,
                                      const _PrintInfo* job);

class CHostPrintController {
public:
    // Posts a task and takes ownership of it; the queue's id, or a value
    // <= 0 when it was refused (and the task deleted).  The task's static
    // type, so that a poster binding a continuation is checked against what
    // the task reports.
    using Poster = std::function<int(CHostPrintTask* task)>;

    explicit CHostPrintController(HostPrintControllerOptions options);
    CHostPrintController(const CHostPrintController&) = delete;
    CHostPrintController& operator=(const CHostPrintController&) = delete;

    const HostPrintControllerOptions& Options() const { return m_options; }

    // One task with this sink for each printer of this computer in the store
    // that has none yet (the queue refuses a second one per printer), and one
    // for each printer the journal holds entries of but the store does not
    // have (it left the account while a run had jobs of it: the task settles
    // them, confirms that the printer has gone and ends); none for an
    // enterprise member.  Answers how many were posted.  The process that
    // prints (not deferToDesktop) first cleans the job cache of what an
    // earlier run left (CleanJobCache).
    int StartTasks(ITaskSink* sink, const Poster& post);
    // Cancels one job in every task started here; a task that has ended is
    // not found and skipped.
    void CancelJob(const SOUI::SStringW& printNo);
    // Hands a job the cloud pushed to the task of its printer
    // (CHostPrintTask::JobAnnounced), when one was started here.
    void AnnounceJob(const _PrintInfo& job);
    // Ends every task started here for a quit that must not fail the jobs
    // they print (CHostPrintTask::Leave): a job with the spooler stays there
    // and the next start follows it; one not yet handed over is settled at
    // the next start.  Call before the queue cancels its tasks.
    void LeaveTasks();
    // Forgets the tasks and the reported jobs (after a sign-out, once the
    // tasks have been cancelled).
    void Clear();
    // Printer id -> task id of the tasks started here.
    std::map<int64_t, int> Tasks() const;

    // A host-print task's result: sends the job's final status once (a second
    // final status for a job already reported here is refused; one the sender
    // did not accept may go again).  report (may be null) receives what the
    // result became, sent or not.  True when the status was sent and
    // accepted.
    bool OnResult(int code, const _PrintInfo* job, HostPrintReport* report = nullptr);

private:
    // The one call that sends a job status.
    static bool Send(const SOUI::SStringW& printNo, const SOUI::SStringW& status,
                     const SOUI::SStringW& statusDesc, int docPages, int printedPages,
                     CHostPrintJournal* journal);
    // Records printNo as reported; false when it was already.
    bool MarkReportedNoLock(const SOUI::SStringW& printNo);

    HostPrintControllerOptions m_options;
    mutable std::mutex m_lock;       // the fields below
    std::map<int64_t, int> m_tasks;  // printer id -> task id
    std::set<std::wstring> m_reported;
    std::deque<std::wstring> m_reportedOrder;  // oldest first
};
