/*
 * Binds the add-task window to its presenter. The constructor hands the presenter callbacks that
 * post and cancel the conversion task, end the dialog and redraw it; button events, results and
 * progress come back as calls on the presenter. The dialog keeps no conversion state of its own:
 * Show reads it afresh from the presenter each time. Nothing is posted before OnOpened calls
 * Start.
 */
#include "desktop/addfile/addtaskdlg.h"

#include <utility>

#include "desktop/addfile/addfilerules.h"
#include "platform/soui/ui/scontrols.h"
#include "task/convertprinttask.h"

// The callbacks capture this while the object is still being built. That works because the
// presenter's constructor only stores them; the first one runs from Start.
CAddTaskDlg::CAddTaskDlg(std::wstring path, bool poster, int64_t printerId, TaskMaker makeTask)
    : CZarixDialog(L"LAYOUT:XML_ADD_TASK_DLG", L"dlg_add_task"),
      m_makeTask(makeTask ? std::move(makeTask)
                          : [](ITaskSink* sink, const std::wstring& p, bool isPoster,
                               int64_t id) -> TaskPtrOf<CConvertPrintTask> {
          return std::make_unique<CConvertPrintTask>(sink, SOUI::SStringW(p), isPoster, id);
      }),
      m_presenter(
          std::move(path), poster, printerId,
          CAddTaskPresenter::Port{
              [this](const std::wstring& p, bool isPoster, int64_t id) { return PostTask(p, isPoster, id); },
              [this](int id) { Tasks().Cancel(id); },
              [this](int code) { EndDialog(code); },
              [this] { Show(); },
          }) {}

// A result brings the id of its own task, so the presenter can drop one that is not current.
// Progress comes as a bare figure and is given the presenter's current id.
int CAddTaskDlg::PostTask(const std::wstring& path, bool poster, int64_t printerId) {
    return Tasks().Post(
        m_makeTask(CWindowTasks::Sink(), path, poster, printerId),
        [this](const TaskResultOf<CConvertPrintTask>& r) {
            m_presenter.OnResult(r.task.GetId(), r.code, r.data);
        },
        [this](double percent) { m_presenter.OnProgress(m_presenter.TaskId(), percent); });
}

void CAddTaskDlg::OnInitDialog() {
    if (SOUI::SWindow* name = Ctl(L"filename")) {
        const SOUI::SStringW line(m_presenter.FileLine(Tr(kTextPoster).str()));
        name->SetWindowText(line);
        name->SetToolTipText(line);
    }
}

void CAddTaskDlg::OnOpened() {
    m_presenter.Start();
}

void CAddTaskDlg::OnMainWindowClose() {
    m_presenter.OnMainClosing();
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
    // Both panels are set on each call, so a Retry after a failure swaps them back.
    if (SOUI::SWindow* panel = Ctl(L"fail_panel")) panel->SetVisible(failed ? TRUE : FALSE, TRUE);
    if (SOUI::SWindow* panel = Ctl(L"runing_panel")) panel->SetVisible(failed ? FALSE : TRUE, TRUE);
}

SOUI::BOOL CAddTaskDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(AddTaskRoutes(), evt, [this](AddTaskAction action, SOUI::EventArgs*) {
        m_presenter.Run(action);
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
