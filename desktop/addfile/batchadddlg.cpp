/*
 * Connects the batch window to its presenter, which decides everything about the list. Clicks, row
 * deletions and drops go to the presenter; it answers through the port built in the constructor,
 * which posts tasks, opens the file and message boxes, deletes converted copies and ends the
 * dialog. After a change the presenter calls Show, which copies its rows into the list adapter and
 * sets panels and buttons from them. OnInitDialog must have attached the adapter by then, or the
 * list gets no rows.
 */
#include "desktop/addfile/batchadddlg.h"

#include <utility>

#include "common/fileops.h"
#include "common/utility.h"
#include "desktop/adapter/batchprintmcadapter.h"
#include "desktop/uicontrol/slistevents.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/window/dialogrules.h"
#include "officeconv/calvenda.h"
#include "task/convertprinttask.h"

namespace {

// An empty answer adds nothing: OnBtnAdd stops there.
std::vector<std::wstring> ChooseDocuments(SOUI::HWND owner) {
    std::vector<std::wstring> paths;
    for (const SOUI::SStringW& p : CUtility::GetOpenFiles(owner)) paths.push_back(p.str());
    return paths;
}

}  // namespace

// m_realConversions is read from makeTask before makeTask is moved into m_makeTask. Members are
// initialised in the order of their declaration, so m_realConversions must stay declared first;
// after the move the test would no longer be reliable.
CBatchAddDlg::CBatchAddDlg(std::vector<std::wstring> initial, std::vector<std::wstring> listed,
                           TaskMaker makeTask)
    : CZarixDialog(L"LAYOUT:XML_BATCH_DLG", L"dlg_batch_add"),
      m_realConversions(!makeTask),
      m_makeTask(makeTask ? std::move(makeTask)
                          : [](ITaskSink* sink, const std::wstring& path) -> TaskPtrOf<CConvertPrintTask> {
          // Files of a batch are plain documents: no poster, and so printer id 0.
          return std::make_unique<CConvertPrintTask>(sink, SOUI::SStringW(path), false, 0);
      }),
      m_presenter(
          std::move(initial), std::move(listed),
          CBatchAddPresenter::Port{
              [this](const std::wstring& path) {
                  // The id that Post returns is the key under which the presenter keeps the file's
                  // path; the result is matched to its row by the same id.
                  return Tasks().Post(m_makeTask(CWindowTasks::Sink(), path),
                                      [this](const TaskResultOf<CConvertPrintTask>& r) {
                                          m_presenter.OnResult(r.task.GetId(), r.code, r.data);
                                      });
              },
              [this](int id) { Tasks().Cancel(id); },
              [this] { return ChooseDocuments(m_hWnd); },
              [this] {
                  ShowMessageBox(m_hWnd, Tr(kTextTooManyFiles).c_str(), Tr(kTextCaption).c_str(), SOUI::MB_OK,
                                 GetScale());
              },
              [this](const std::vector<std::wstring>& d, bool opening) { ShowDuplicates(d, opening); },
              [this] {
                  // The caption is the product's name as it stands.
                  return ShowMessageBox(m_hWnd,
                                        Tr(L"The files haven't been printed yet. Are you sure you want to "
                                           L"cancel them all?")
                                            .c_str(),
                                        kTextCaption, SOUI::MB_OKCANCEL, GetScale()) == SOUI::IDOK;
              },
              [](const std::wstring& path) { DeletePath(path.c_str()); },
              [this](int code) { EndDialog(code); },
              [this] { Show(); },
              RealFileFacts(),
              // While the user looks at the list, the LibreOffice processes
              // its conversions will want start (the pool's own threads).
              [this](size_t office) {
                  // Tasks from a caller's own maker start no processes ahead.
                  if (m_realConversions) CCalvenda::PrestartConverters(static_cast<unsigned>(office));
              },
          }) {}

void CBatchAddDlg::OnInitDialog() {
    auto* list = FindChildByName2<SOUI::SMcListViewEx>(L"mclv_file_list");
    if (list) {
        // The smart pointer takes over the reference from new. When SetAdapter succeeds the list
        // view keeps the adapter alive and m_adapter is a plain pointer to it; when it fails the
        // adapter is released here, m_adapter stays null and Show skips it.
        SOUI::SAutoRefPtr<CBatchPrintMcAdapter> adapter;
        adapter.Attach(new CBatchPrintMcAdapter);
        if (list->SetAdapter(adapter)) {
            adapter->SetOwner(list);
            m_adapter = adapter;
        }
    }
    // The empty panel is a target as well, since the list is hidden while there are no rows.
    RegisterFileDropTargets(*this, this, {L"btn_add", L"empty_panel", L"mclv_file_list"});
}

void CBatchAddDlg::OnOpened() {
    m_presenter.Open();
}

void CBatchAddDlg::OnMainWindowClose() {
    // False skips the question but still cancels the tasks and deletes the converted copies.
    m_presenter.OnCancel(false);
}

void CBatchAddDlg::ShowDuplicates(const std::vector<std::wstring>& duplicates, bool opening) {
    // The text is kept in a member because the posted call runs after this function has returned;
    // a local string would be gone by then.
    m_pendingToast = SOUI::SStringW(DuplicateToast(Tr(kTextDuplicates).str(), duplicates));
    auto show = [this] { ShowToast(m_hWnd, m_pendingToast, GetScale(), TOAST_INFO); };
    if (opening)
        Mailbox()->Post(show);
    else
        show();
}

void CBatchAddDlg::Show() {
    if (m_adapter) m_adapter->SetData(m_presenter.Rows());
    const bool any = !m_presenter.Rows().empty();
    // While a batch converts, OK and the add button are disabled, but rows can still be deleted.
    const bool enabled = any && !m_presenter.Busy();
    if (SOUI::SWindow* w = Ctl(L"list_panel")) w->SetVisible(any ? TRUE : FALSE, TRUE);
    if (SOUI::SWindow* w = Ctl(L"empty_panel")) w->SetVisible(any ? FALSE : TRUE, TRUE);
    if (SOUI::SWindow* w = Ctl(L"btn_ok")) w->EnableWindow(enabled ? TRUE : FALSE, TRUE);
    if (SOUI::SWindow* w = Ctl(L"btn_add_print")) w->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}

void CBatchAddDlg::OnDropFiles(const std::vector<std::wstring>& names, SOUI::SWindow*) {
    m_presenter.OnDrop(names);
}

SOUI::BOOL CBatchAddDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(BatchRoutes(), evt, [this](BatchAction action, SOUI::EventArgs* e) {
        switch (action) {
            case BatchAction::Cancel:
                m_presenter.OnCancel();
                break;
            case BatchAction::Ok:
                m_presenter.OnOk();
                break;
            case BatchAction::Add:
                m_presenter.OnBtnAdd();
                break;
            case BatchAction::CountChanged:
                break;  // the panels follow the presenter's rows (Show)
            case BatchAction::RowDeleted:
                // The event carries the row's task id in nCode and its path in strText. The
                // presenter needs both: the id to cancel a running conversion, the path to find
                // the row.
                if (auto* row = dynamic_cast<SOUI::EventMCItemSubBtnClick*>(e))
                    m_presenter.OnRowDeleted(row->nCode, row->strText.str());
                break;
        }
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
