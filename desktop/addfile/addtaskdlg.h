// CAddTaskDlg: the add-task dialog ("LAYOUT:XML_ADD_TASK_DLG", translation
// context "dlg_add_task"), run modally by the main window for one document
// (or a printer's poster).  Its conversion task converts the document where
// needed, uploads it, waits for the service's conversion and fetches the
// copy; the dialog shows the name, a status line and the progress, Cancel
// while it runs and Retry after a failure.  It ends with kEndOk and the
// document (Result) once converted, and with kEndCancel on Cancel, its close
// button or the main window's close event; every end cancels the task with
// its sink detached.
//
// The rules are in CAddTaskPresenter (addtaskpresenter.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/task/asynctask.h"
#include "desktop/addfile/addtaskpresenter.h"
#include "desktop/window/windowkit.h"
#include "task/convertprinttask.h"
#include "task/taskresult.h"

class CAddTaskDlg : public CZarixDialog {
public:
    // Makes the conversion task with the given sink (CConvertPrintTask for
    // the program; tests give their own).
    using TaskMaker = std::function<TaskPtrOf<CConvertPrintTask>(ITaskSink* sink, const std::wstring& path,
                                                                 bool poster, int64_t printerId)>;

    CAddTaskDlg(std::wstring path, bool poster, int64_t printerId, TaskMaker makeTask = nullptr);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    const CAddTaskPresenter& Presenter() const { return m_presenter; }
    const PrintFileData& Result() const { return m_presenter.Result(); }

private:
    void OnInitDialog() override;
    // The conversion starts once the mailbox is open: its results and
    // progress have a way in.
    void OnOpened() override;
    void OnMainWindowClose() override;
    void Show();
    int PostTask(const std::wstring& path, bool poster, int64_t printerId);

    TaskMaker m_makeTask;
    CAddTaskPresenter m_presenter;
};
