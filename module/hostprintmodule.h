// CHostPrintModule: the process-wide store of the jobs that the cloud has
// queued for the printers this computer hosts, in the order the cloud API
// listed them.  The job-list task replaces the content with each fresh list;
// each host-print task takes the jobs of its printer and removes a job once
// it has handled or cancelled it.
//
// A job is named by its "printNo" (exact, case-sensitive); jobs are grouped
// by "equipmentId".  The store looks at no other field.
//
// Printed once: a fresh list may still hold a job that this computer has
// already taken (its final status not yet applied by the cloud, or lost).
// With a journal attached (hostprintjournal.h), SetPrintInfos leaves out
// every job the journal holds, so a taken job is never printed twice; it
// only reads the journal.
//
// Waking: the host-print tasks wait between their passes; each registers its
// event, and a store that gains jobs (a fresh list with jobs, an added job)
// sets every registered event, so that a listed job is taken at once rather
// than at the task's next pass.
//
// Threads: every operation holds the one lock for its whole run; results are
// copies.  The journal is called with the lock held (its own lock is taken
// after this one, never the other way round); so are the events' Set.
#pragma once

#include <cstdint>
#include <vector>

#include "common/records/printjobrecords.h"
#include "platform/soui/core/slock.h"
#include "platform/soui/core/sstring.h"

class CHostPrintJournal;
class CTaskEvent;

class CHostPrintModule {
public:
    // The process's store, with the process's journal attached.
    static CHostPrintModule* GetInstance();

    CHostPrintModule() = default;  // an empty store without a journal (tests)
    virtual ~CHostPrintModule() = default;
    CHostPrintModule(const CHostPrintModule&) = delete;
    CHostPrintModule& operator=(const CHostPrintModule&) = delete;

    // The journal consulted by SetPrintInfos (null: none).  Not owned.
    void SetJournal(CHostPrintJournal* journal);

    // Replaces the content with the jobs, in their order (without the jobs
    // the journal holds).
    void SetPrintInfos(std::vector<_PrintInfo> jobs);
    // Copies of the jobs of one printer, in store order.
    std::vector<_PrintInfo> GetPrintInfos(int64_t equipmentId);
    // Removes the first job with this print number; none: nothing.
    void RemovePrintInfo(const SOUI::SStringW& printNo);
    void RemovePrintInfo(const _PrintInfo& job);
    void AddPrintInfo(const _PrintInfo& job);
    void ClearPrintInfos();
    // An event set whenever the store gains jobs, until removed.  Not owned:
    // removed before it goes.
    void AddWaiter(CTaskEvent* event);
    void RemoveWaiter(CTaskEvent* event);
    std::vector<_PrintInfo> GetAllPrintInfos();
    int GetPrintInfoCount();

private:
    void RemoveNoLock(const SOUI::SStringW& printNo);  // m_lock held
    void WakeWaitersNoLock();                          // m_lock held

    SOUI::SCriticalSection m_lock;
    std::vector<_PrintInfo> m_jobs;
    CHostPrintJournal* m_journal = nullptr;
    std::vector<CTaskEvent*> m_waiters;
};
