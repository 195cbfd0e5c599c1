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
// Jobs are matched by printNo exactly (case-sensitive) in every operation.
// An index from printNo to row keeps a single job's update and lookup
// independent of the queue's length (a queue of 10,000 jobs changes one
// row as fast as a queue of 100); a delete still moves the rows after it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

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

    int getCount() override { return static_cast<int>(m_PrintDatas.size()); }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }

    // Replaces the jobs, sorts and numbers them, notifies and raises the
    // count (under the lock).
    void SetData(const ArrayStruct<_PrintInfo>& jobs);
    // Reorders by status group (stable within a group), numbers the queued
    // jobs per printer and rebuilds the row index.  The caller holds
    // m_lock; nothing is raised.
    void SortByStatusNoLock();
    bool AddItem(const _PrintInfo& job);
    // Assigns the record to the first job with its printNo (no re-sort);
    // false when there is none.
    bool UpdateItem(const _PrintInfo& job);
    // Removes the first job with this printNo; false (and one log line)
    // when there is none.
    bool Delete(const SOUI::SStringW& printNo);
    bool DeleteItem(const _PrintInfo& job) { return Delete(job.printNo); }
    // The jobs of the owner's selection, in the selection's order.
    ArrayStruct<_PrintInfo> GetSelectedItems();
    // Row -> printNo of every selected row.
    std::map<int, SOUI::SStringW> GetSelectedPrintNos();
    // Moves every entry to the row its printNo has now; entries whose job is
    // gone are dropped.
    void GetIndexesOfPrintNos(std::map<int, SOUI::SStringW>& rows);
    // Row -> printNo of every job that belongs to a pay order.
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
    // The row index from m_PrintDatas, and the first row of a printNo (-1
    // for none).  The caller holds m_lock.
    void ReindexNoLock();
    int RowOfNoLock(const SOUI::SStringW& printNo) const;

    ArrayStruct<_PrintInfo> m_PrintDatas;  // display order
    // Queued jobs per printer serial number, counted by the last sort.
    std::map<std::wstring, int> m_queueCounts;
    // printNo -> its first row in m_PrintDatas.
    std::unordered_map<std::wstring, size_t> m_rowOfPrintNo;
    SOUI::SCriticalSection m_lock;  // guards m_PrintDatas, m_queueCounts and m_rowOfPrintNo
};
