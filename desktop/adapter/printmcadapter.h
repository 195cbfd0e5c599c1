// CPrintMcAdapter: the print-job queue of the main window's print page in
// the multi-select list "mclv_print_list" (SMCListViewMuEx).  It orders the
// jobs by status (printing, queued, converting, waiting for a scan code,
// the rest), numbers the queued jobs of every printer, fills one row per job
// and turns the row buttons into EventMCItemSubBtnClick with a fixed code:
//
//   code 0 "btn_top"    text = printNo             (move to the top)
//   code 1 "btn_delete" text = printNo
//   code 4 "btn_retry"  text = printNo, printInfo = the job
//
// Jobs are matched by printNo exactly (case-sensitive), except by Delete,
// which ignores letter case.
// The jobs sit in slots in display order; a delete only empties its slot.
// A prefix-sum tree over the filled slots turns a row into its slot and a
// slot into its row in O(log n), and an index from printNo to slot finds a
// job, so one update, one added job and one delete cost O(log n) whatever
// the queue's length (30,000 jobs change one row about as fast as 100).
// Empty slots are dropped by the next SetData, or once they outnumber the
// jobs (amortised O(1) per delete).  An added job never moves the others:
// the slots are a deque, and a rebuild leaves the tree and the index room
// for half as many jobs again, so the first jobs added to a long queue do
// not copy it (a full vector copied 30,000 records, 130 ms, on the UI
// thread).  The counts the main window shows
// after every change (jobs, paid jobs, jobs per printer) are kept as the
// jobs change, never recounted over the queue.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/records/printjobrecords.h"
#include "common/wintypes.h"
#include "desktop/adapter/adapterbase.h"
#include "desktop/uicontrol/smclistviewmuex.h"

// Codes of EventMCItemSubBtnClick raised by the queue's rows.
enum PrintQueueButtonCode : int {
    PRINT_QUEUE_BTN_TOP = 0,
    PRINT_QUEUE_BTN_DELETE = 1,
    PRINT_QUEUE_BTN_RETRY = 4,
};

// How a status code shows: the status text (untranslated source), its
// translation context, the "img_status" skin and the sort group (1 first).
struct PrintQueueStatusLook {
    const wchar_t* text;
    const wchar_t* context;
    const wchar_t* skin;
    int group;
};
PrintQueueStatusLook PrintQueueStatusOf(int status);

// The time column of a job created at created, seen at now (both local
// wall times): "HH:MM:SS" on the same calendar date, else "YYYY-MM-DD".
SOUI::SStringW FormatQueueTime(const SYSTEMTIME& created, const SYSTEMTIME& now);

class CPrintMcAdapter : public TOwnedAdapter<SOUI::SMcAdapterBase> {
public:
    CPrintMcAdapter() = default;

    int getCount() override { return static_cast<int>(m_liveCount); }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }

    // Replaces the jobs, sorts and numbers them, notifies and raises the
    // count (under the lock).
    void SetData(const ArrayStruct<_PrintInfo>& jobs);
    // Reorders the jobs by status group (stable within a group), numbers
    // the queued jobs per printer and rebuilds the slots and indexes.  The
    // caller holds m_lock; nothing is raised.
    void SortByStatusNoLock();
    // Appends the job as the last row (no re-sort, no renumbering).
    bool AddItem(const _PrintInfo& job);
    // Assigns the record to the first job with its printNo (no re-sort);
    // false when there is none.
    bool UpdateItem(const _PrintInfo& job);
    // Removes the first job whose printNo equals this one ignoring letter
    // case; false (and one log line) when there is none.
    bool Delete(const SOUI::SStringW& printNo);
    bool DeleteItem(const _PrintInfo& job) { return Delete(job.printNo); }
    // The jobs of the owner's selection, in the selection's order.
    ArrayStruct<_PrintInfo> GetSelectedItems();
    // Row -> printNo of every selected row.
    std::map<int, SOUI::SStringW> GetSelectedPrintNos();
    // Moves every entry to the row its printNo has now; entries whose job is
    // gone are dropped.
    void GetIndexesOfPrintNos(std::map<int, SOUI::SStringW>& rows);
    // Row -> printNo of every job that belongs to a pay order: O(p log n)
    // for p such jobs.
    std::map<int, SOUI::SStringW> GetPaidPrintNos();
    int CountJobsOfPrinter(int64_t equipmentId);
    // A copy of the jobs in display order.
    ArrayStruct<_PrintInfo> GetData();
    // The number of queued jobs of a printer counted by the last sort.
    int GetQueueCount(const SOUI::SStringW& equipmentSn);

protected:
    SOUI::SMCListViewMuEx* List() const;
    // The row's job, or false for a row that names none.
    bool JobOfSender(SOUI::EventArgs* e, _PrintInfo* job);
    bool RaiseButton(SOUI::EventArgs* e, int code);
    bool OnTopClick(SOUI::EventArgs* e);
    bool OnDeleteClick(SOUI::EventArgs* e);
    bool OnRetryClick(SOUI::EventArgs* e);
    bool OnCheckClick(SOUI::EventArgs* e);
    bool OnPanelClick(SOUI::EventArgs* e);
    // Row <-> slot through the prefix-sum tree; row must be below
    // m_liveCount and slot must hold a job.  The caller holds m_lock.
    size_t SlotOfRowNoLock(size_t row) const;
    size_t RowOfSlotNoLock(size_t slot) const;
    // The first slot of a printNo (exactly, or ignoring letter case), -1
    // for none.  The caller holds m_lock.
    long SlotOfPrintNoNoLock(const SOUI::SStringW& printNo, bool ignoreCase = false) const;
    int RowOfNoLock(const SOUI::SStringW& printNo) const;
    // Makes jobs (in display order) the only slots and rebuilds the tree
    // and every index in O(n).  The caller holds m_lock.
    void RebuildNoLock(std::vector<_PrintInfo> jobs);
    // Appends one filled slot in O(log n).  The caller holds m_lock.
    void AppendSlotNoLock(const _PrintInfo& job);
    // Adds (+1) or removes (-1) the job of a slot in the counts.
    void CountNoLock(size_t slot, int delta);

    // The jobs in display order with empty slots between them; m_live
    // marks the filled ones and m_liveTree holds their prefix sums
    // (1-based: entry i sums the slots (i - lowbit(i), i]).
    std::deque<_PrintInfo> m_slots;
    std::vector<uint8_t> m_live;
    std::vector<uint32_t> m_liveTree;
    size_t m_liveCount = 0;
    // Lower-cased printNo -> every slot whose printNo lower-cases to it (the
    // first one counts): finds a job exactly or ignoring letter case.
    std::unordered_multimap<std::wstring, size_t> m_slotsOfPrintNo;
    std::set<size_t> m_paidSlots;            // slots of jobs with an orderNo
    std::map<int64_t, int> m_jobsOfPrinter;  // equipmentId -> jobs
    // Queued jobs per printer serial number, counted by the last sort.
    std::map<std::wstring, int> m_queueCounts;
    SOUI::SCriticalSection m_lock;  // guards every member above
};
