// CBatchPrintMcAdapter: the documents gathered for one batch in the batch
// print dialog ("mclv_file_list"): name, size or conversion state, and a
// delete button.  Deleting a row cancels the file's conversion task and
// raises EventMCItemSubBtnClick with code = the task id and text = the path.
// Entries are FilePreviewData keyed by filePath (exact comparison).
#pragma once

#include "common/records/printjobrecords.h"
#include "desktop/adapter/adapterbase.h"

class CAsyncTask;

class CBatchPrintMcAdapter : public TOwnedAdapter<SOUI::SMcAdapterBase> {
public:
    // Conversion tasks are cancelled in the process-wide task queue.
    CBatchPrintMcAdapter();
    // Tasks are cancelled in queue (tests).
    explicit CBatchPrintMcAdapter(CAsyncTask* queue) : m_pTasks(queue) {}

    int getCount() override { return static_cast<int>(m_list.size()); }
    SOUI::SStringW GetColumnName(int iCol) const override { return adapter::ColumnName(iCol); }
    void getView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

    void SetData(const ArrayStruct<FilePreviewData>& list);
    ArrayStruct<FilePreviewData> GetData() const { return m_list; }
    bool AddItem(const FilePreviewData& file);
    // Overwrites the first entry with its path; false when there is none.
    bool UpdateItem(const FilePreviewData& file);
    // Removes the first entry with its path; false when there is none.
    bool DeleteItem(const FilePreviewData& file);
    // Cancels and removes the row in the window's user data; false for a
    // row outside the list.
    bool DeleteRow(SOUI::SWindow* wnd);
    // Entries still waiting for their conversion (state 0).
    int GetWaitingCount();
    void NotifyCountChange() { RaiseCountChangeOf(getCount()); }
    // Ascending by the Chinese collation of the paths (no lock, no notice).
    void SortByPath();

protected:
    bool OnBtnDeleteClick(SOUI::EventArgs* e);
    void CancelTask(int taskId);

    ArrayStruct<FilePreviewData> m_list;  // display order
    CAsyncTask* m_pTasks;                 // not owned
    SOUI::SCriticalSection m_lock;        // guards m_list
};

// a sorts before b: the Chinese collation of the whole paths.
bool CompareFilePath(const FilePreviewData& a, const FilePreviewData& b);
