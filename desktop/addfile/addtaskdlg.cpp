#include "desktop/addfile/addtaskdlg.h"

#include <utility>

#include "desktop/addfile/addfilerules.h"
#include "desktop/addfile/progressrelay.h"
#include "platform/soui/ui/scontrols.h"
#include "task/convertprinttask.h"

CAddTaskDlg::CAddTaskDlg(std::wstring path, bool poster, int64_t printerId, TaskMaker makeTask)
    : CZarixDialog(L"LAYOUT:XML_ADD_TASK_DLG", L"dlg_add_task"),
      m_makeTask(makeTask ? std::move(makeTask)
                          : [](ITaskSink* sink, const std::wstring& p, bool isPoster,
                               int64_t id) -> std::unique_ptr<CTask> {
          return std::make_unique<CConvertPrintTask>(sink, SOUI::SStringW(p), isPoster, id);
      }),
      m_presenter(
          std::move(path), poster, printerId,
          CAddTaskPresenter::Port{
              [this](const std::wstring& p, bool isPoster, int64_t id) { return PostTask(p, isPoster, id); },
              [this](int id) {
                  if (m_current) CProgressRelay::Forget(m_current);
                  m_current = nullptr;
                  Tasks().Cancel(id);
              },
              [this](int code) { EndDialog(code); },
              [this] { Show(); },
          }) {
    Tasks().On<PrintFileData>(TASK_TYPE_CONVERT_PRINT, [this](const TaskResult<PrintFileData>& r) {
        m_current = nullptr;
        m_presenter.OnResult(r.task.GetId(), r.code, r.data);
    });
}

int CAddTaskDlg::PostTask(const std::wstring& path, bool poster, int64_t printerId) {
    std::unique_ptr<CTask> task = m_makeTask(CProgressRelay::Sink(), path, poster, printerId);
    CTask* raw = task.get();
    m_current = raw;
    CProgressRelay::Watch(raw, Mailbox(), [this](CTask* from, double percent) {
        if (from == m_current) m_presenter.OnProgress(m_presenter.TaskId(), percent);
    });
    const int id = Tasks().Post(std::move(task));
    if (id < 0) {
        CProgressRelay::Forget(raw);
        m_current = nullptr;
    }
    return id;
}

void CAddTaskDlg::OnInitDialog() {
    if (SOUI::SWindow* name = Ctl(L"filename")) {
        const SOUI::SStringW line(m_presenter.FileLine(Tr(kTextPoster).str()));
        name->SetWindowText(line);
        name->SetToolTipText(line);
    }
}

SOUI::BOOL CAddTaskDlg::ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                             SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                             SOUI::DWORD dwMsgMapID) {
    // The kit opens the mailbox on WM_INITDIALOG first: the task starts
    // after it, so its results and progress have a way in.
    const SOUI::BOOL handled =
        CZarixDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    if (uMsg == SOUI::WM_INITDIALOG && dwMsgMapID == 0) m_presenter.Start();
    if (uMsg == SOUI::WM_DESTROY && m_current) {
        CProgressRelay::Forget(m_current);
        m_current = nullptr;
    }
    return handled;
}

void CAddTaskDlg::Show() {
    const bool failed = m_presenter.GetState() == CAddTaskPresenter::State::Failed;
    if (SOUI::SWindow* status = Ctl(L"txt_status")) status->SetWindowText(Tr(m_presenter.StatusText()));
    if (auto* progress = dynamic_cast<SOUI::SProgress*>(Ctl(L"progress"))) {
        progress->SetAttribute(L"posSkin", failed ? L"skin_progress_fail" : L"skin_progress_pos", FALSE);
        // After a failure the bar stays where it stopped, in the failure colour.
        if (!failed) progress->SetValue(m_presenter.Progress());
        progress->Invalidate();
    }
    if (SOUI::SWindow* panel = Ctl(L"fail_panel")) panel->SetVisible(failed ? TRUE : FALSE, TRUE);
    if (SOUI::SWindow* panel = Ctl(L"runing_panel")) panel->SetVisible(failed ? FALSE : TRUE, TRUE);
}

SOUI::BOOL CAddTaskDlg::_HandleEvent(SOUI::EventArgs* evt) {
    if (evt && evt->GetID() == kEventMainDlgClose) {
        m_presenter.OnMainClosing();
        return TRUE;
    }
    const bool routed = RouteEvent(AddTaskRoutes(), evt, [this](AddTaskAction action, SOUI::EventArgs*) {
        m_presenter.Run(action);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
