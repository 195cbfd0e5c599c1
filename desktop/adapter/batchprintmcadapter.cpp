/*
 * Shows the files of a batch with their conversion state and lets a row be deleted together with
 * its task. Entries are matched by path through SamePath, while clicks arrive by row: getView
 * stores the position in the delete button, and the click handler turns it back into an entry.
 * Both ways of deleting a row cancel the task first and then remove the entry by path. SetData,
 * AddItem, UpdateItem and DeleteItem hold m_lock while they change the list.
 */
#include "desktop/adapter/batchprintmcadapter.h"

#include "common/task/asynctask.h"
#include "common/utility.h"

using namespace SOUI;

namespace {

// The predicate keeps a reference to file, so file must outlive the search and should not be an
// element of the list that is being erased from.
auto SamePath(const FilePreviewData& file) {
    return [&file](const FilePreviewData& f) { return f.filePath == file.filePath; };
}

}  // namespace

bool CompareFilePath(const FilePreviewData& a, const FilePreviewData& b) {
    return FilePreviewBefore(a, b);
}

CBatchPrintMcAdapter::CBatchPrintMcAdapter() : m_pTasks(&CAsyncTask::GetInstance()) {}

void CBatchPrintMcAdapter::SetData(const ArrayStruct<FilePreviewData>& list) {
    SAutoLock lock(m_lock);
    if (&list != &m_list) m_list = list;
    ChangedAndCount();
}

bool CBatchPrintMcAdapter::AddItem(const FilePreviewData& file) {
    SAutoLock lock(m_lock);
    AppendNoLock(m_list, file);
    return true;
}

bool CBatchPrintMcAdapter::UpdateItem(const FilePreviewData& file) {
    SAutoLock lock(m_lock);
    // An unknown path changes nothing, so it returns before the observers are told.
    if (!AssignFirst(m_list, file, SamePath(file))) return false;
    notifyDataSetInvalidated();
    return true;
}

bool CBatchPrintMcAdapter::DeleteItem(const FilePreviewData& file) {
    SAutoLock lock(m_lock);
    return EraseFirstNoLock(m_list, SamePath(file));
}

void CBatchPrintMcAdapter::CancelTask(int taskId) {
    // A negative id counts as no task, while 0 is passed on to the queue. The queue pointer may be
    // null, as the second constructor takes whatever it is given.
    if (m_pTasks && taskId >= 0) m_pTasks->Cancel(taskId, true);
}

bool CBatchPrintMcAdapter::DeleteRow(SWindow* wnd) {
    int row = adapter::RowOfWindow(wnd, getCount());
    if (row < 0) return false;
    // Copied out of the list, since the entry is erased while file still serves as the search key.
    FilePreviewData file = m_list[static_cast<size_t>(row)];
    CancelTask(file.taskId);
    DeleteItem(file);
    notifyDataSetChanged();
    return true;
}

int CBatchPrintMcAdapter::GetWaitingCount() {
    SAutoLock lock(m_lock);
    int n = 0;
    for (const auto& f : m_list) n += f.state == FILE_PREVIEW_ACCEPTED ? 1 : 0;
    return n;
}

void CBatchPrintMcAdapter::SortByPath() {
    SortFilePreviews(m_list);
}

void CBatchPrintMcAdapter::getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) {
    if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
    if (position < 0 || position >= getCount()) return;
    const FilePreviewData file = m_list[static_cast<size_t>(position)];
    SWindow* name = pItem->FindChildByName(L"txt_name");
    SWindow* size = pItem->FindChildByName(L"txt_size");
    SWindow* del = pItem->FindChildByName(L"btn_delete");
    SWindow* errorPanel = pItem->FindChildByName(L"error_panel");
    SWindow* loadingPanel = pItem->FindChildByName(L"loading_panel");
    SWindow* successPanel = pItem->FindChildByName(L"success_panel");
    SWindow* errorText = pItem->FindChildByName(L"error_text");
    if (del) del->SetUserData(static_cast<ULONG_PTR>(position));

    SStringW shown = adapter::DoubleAmpersands(CUtility::GetFileName(file.filePath, true));
    adapter::SetTextAndTip(name, shown, shown);
    // A reused panel may still have the grey of a failed file, so the normal colour is set before
    // the state can change it.
    if (name) name->SetAttribute(L"colorText", L"#333333", FALSE);
    switch (file.state) {
        case FILE_PREVIEW_ACCEPTED:
            if (size) size->SetWindowText(CUtility::FormatFileSize(static_cast<uint64_t>(file.fileSize)));
            break;
        case FILE_PREVIEW_FAILED:
            if (errorText) errorText->SetWindowText(adapter::Tr(L"Print preview failed", L"dlg_add_task"));
            if (name) name->SetAttribute(L"colorText", L"#bbbbbb", FALSE);
            break;
        case FILE_PREVIEW_UNSUPPORTED:
            if (errorText) errorText->SetWindowText(adapter::Tr(L"Unsupported format", L"dlg_batch_add"));
            if (name) name->SetAttribute(L"colorText", L"#bbbbbb", FALSE);
            break;
        default:
            break;
    }
    // Each binding sets all four parts, so a reused row keeps nothing visible from its former
    // state. A ready file, for example, shows success_panel and hides the size and the other two
    // panels.
    if (size) size->SetVisible(file.state == FILE_PREVIEW_ACCEPTED, FALSE);
    if (loadingPanel) loadingPanel->SetVisible(file.state == FILE_PREVIEW_PREPARING, FALSE);
    if (successPanel) successPanel->SetVisible(file.state == FILE_PREVIEW_READY, FALSE);
    if (errorPanel)
        errorPanel->SetVisible(file.state == FILE_PREVIEW_FAILED || file.state == FILE_PREVIEW_UNSUPPORTED,
                               FALSE);
    if (del)
        del->GetEventSet()->subscribeEvent(EventCmd::EventID, &CBatchPrintMcAdapter::OnBtnDeleteClick, this);
}

bool CBatchPrintMcAdapter::OnBtnDeleteClick(EventArgs* e) {
    SWindow* sender = adapter::SenderWindow(e);
    if (!sender) return false;
    int row = adapter::RowOfWindow(sender, getCount());
    if (row < 0) return false;
    FilePreviewData file = m_list[static_cast<size_t>(row)];
    CancelTask(file.taskId);
    // The event goes out while the entry is still in the list. Its values come from the copy and
    // the removal goes by path, so a listener that changes the list does not make the row number
    // matter.
    EventMCItemSubBtnClick evt(m_pOwner);
    evt.nCode = file.taskId;
    evt.strText = file.filePath;
    FireThroughOwner(evt);
    DeleteItem(file);
    return false;
}
