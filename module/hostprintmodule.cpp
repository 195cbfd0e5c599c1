/*
 * Holds the pending print jobs under one lock, between the task that fetches lists and the tasks
 * that print. SetPrintInfos drops jobs the journal holds, swaps the rest in and sets the waiters'
 * events; a woken task copies its printer's jobs with GetPrintInfos and takes them off with
 * RemovePrintInfo. Reading removes nothing, so a job is handed out again until it is removed or a
 * new list lacks it.
 */
#include "module/hostprintmodule.h"

#include <algorithm>

#include "common/task/taskevent.h"
#include "module/hostprintjournal.h"
#include "platform/soui/core/slog.h"

CHostPrintModule* CHostPrintModule::GetInstance() {
    // The journal is attached inside the initialiser, which runs once, so no caller gets the store
    // before it can filter taken jobs.
    static CHostPrintModule* const instance = [] {
        auto* store = new CHostPrintModule();
        store->SetJournal(CHostPrintJournal::GetInstance());
        return store;
    }();
    return instance;
}

void CHostPrintModule::SetJournal(CHostPrintJournal* journal) {
    SOUI::SAutoLock lock(m_lock);
    m_journal = journal;
}

void CHostPrintModule::SetPrintInfos(std::vector<_PrintInfo> jobs) {
    SOUI::SAutoLock lock(m_lock);
    // Jobs arriving for this computer are worth a look; an empty list is not.
    ZLOG(jobs.empty() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_WARN, "SetPrintInfos nCount = %d",
         static_cast<int>(jobs.size()));
    if (m_journal) {
        std::vector<_PrintInfo> fresh;
        fresh.reserve(jobs.size());
        for (_PrintInfo& job : jobs) {
            // A job this computer has taken is settled through the journal,
            // never taken again from a list.  The list only reads the
            // journal: its entries change by the host-print task alone.
            if (m_journal->Contains(job.printNo.str())) {
                ZWLOG(SOUI::LOG_LEVEL_INFO, L"SetPrintInfos printNo = %s already taken", job.printNo.c_str());
                continue;
            }
            fresh.push_back(std::move(job));
        }
        jobs.swap(fresh);
    }
    m_jobs.swap(jobs);
    // Tested after the filtering: of three listed jobs with two in the journal, one is stored and
    // the waiters wake; with all three in it, nobody wakes.
    if (!m_jobs.empty()) WakeWaitersNoLock();
}

void CHostPrintModule::AddWaiter(CTaskEvent* event) {
    SOUI::SAutoLock lock(m_lock);
    // A second registration adds nothing, so one RemoveWaiter undoes both. Jobs already stored do
    // not set the new event; the task must read the store itself.
    if (event && std::find(m_waiters.begin(), m_waiters.end(), event) == m_waiters.end())
        m_waiters.push_back(event);
}

void CHostPrintModule::RemoveWaiter(CTaskEvent* event) {
    SOUI::SAutoLock lock(m_lock);
    // Events are set under this same lock, so once this returns the store no longer touches the
    // event and its owner may destroy it.
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), event), m_waiters.end());
}

void CHostPrintModule::WakeWaitersNoLock() {
    for (CTaskEvent* event : m_waiters) event->Set();
}

std::vector<_PrintInfo> CHostPrintModule::GetPrintInfos(int64_t equipmentId) {
    SOUI::SAutoLock lock(m_lock);
    ZLOG(SOUI::LOG_LEVEL_INFO, "Host Print Tasks Count = %d", static_cast<int>(m_jobs.size()));
    std::vector<_PrintInfo> mine;
    for (const _PrintInfo& job : m_jobs) {
        if (job.equipmentId == equipmentId) mine.push_back(job);
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "Current Host Print Tasks Count = %d", static_cast<int>(mine.size()));
    return mine;
}

void CHostPrintModule::RemoveNoLock(const SOUI::SStringW& printNo) {
    for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
        if (it->printNo == printNo) {
            ZWLOG(SOUI::LOG_LEVEL_INFO, L"RemovePrintInfo printNo = %s", printNo.c_str());
            m_jobs.erase(it);
            return;
        }
    }
}

void CHostPrintModule::RemovePrintInfo(const SOUI::SStringW& printNo) {
    SOUI::SAutoLock lock(m_lock);
    RemoveNoLock(printNo);
}

void CHostPrintModule::RemovePrintInfo(const _PrintInfo& job) {
    SOUI::SAutoLock lock(m_lock);
    RemoveNoLock(job.printNo);
}

void CHostPrintModule::AddPrintInfo(const _PrintInfo& job) {
    // Neither the journal nor the stored numbers are checked here, and the next SetPrintInfos
    // drops the job unless its list names it too.
    SOUI::SAutoLock lock(m_lock);
    m_jobs.push_back(job);
    WakeWaitersNoLock();
}

void CHostPrintModule::ClearPrintInfos() {
    SOUI::SAutoLock lock(m_lock);
    m_jobs.clear();
}

std::vector<_PrintInfo> CHostPrintModule::GetAllPrintInfos() {
    SOUI::SAutoLock lock(m_lock);
    return m_jobs;
}

int CHostPrintModule::GetPrintInfoCount() {
    SOUI::SAutoLock lock(m_lock);
    return static_cast<int>(m_jobs.size());
}
