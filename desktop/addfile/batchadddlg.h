// CBatchAddDlg: the batch dialog ("LAYOUT:XML_BATCH_DLG", translation
// context "dlg_batch_add"), run modally with up to ten chosen paths (and
// the paths the caller's print job already holds).  The user adds files
// (file dialog or drop) and removes rows; OK converts and uploads every
// file that passed its local check, one conversion task per file, and the
// dialog ends by itself with kEndOk once none is pending and one succeeded.
// The caller then reads PrintFiles and FailedFiles.  Cancel asks first when
// rows are listed, cancels the conversions (sinks detached) and removes the
// converted local copies; the main window's close event does the same.
//
// The rules are in CBatchAddPresenter (batchaddpresenter.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/task/asynctask.h"
#include "desktop/addfile/batchaddpresenter.h"
#include "desktop/addfile/droptarget.h"
#include "desktop/window/windowkit.h"
#include "task/convertprinttask.h"
#include "task/taskresult.h"

class CBatchPrintMcAdapter;

class CBatchAddDlg : public CZarixDialog, public IFileDropHandler {
public:
    // Makes a conversion task for one file with the given sink.
    using TaskMaker = std::function<TaskPtrOf<CConvertPrintTask>(ITaskSink* sink, const std::wstring& path)>;

    // Without makeTask the files are converted by CConvertPrintTask, and
    // the LibreOffice processes for the listed office documents start while
    // the user looks at the list.
    CBatchAddDlg(std::vector<std::wstring> initial, std::vector<std::wstring> listed,
                 TaskMaker makeTask = nullptr);

    ArrayStruct<PrintFileData> GetPrintFiles() const { return m_presenter.Converted(); }
    std::vector<std::wstring> GetFailedFiles() const { return m_presenter.Failed(); }
    const CBatchAddPresenter& Presenter() const { return m_presenter; }

    // IFileDropHandler
    bool CanDrop() override { return m_presenter.CanDrop(); }
    void OnDropFiles(const std::vector<std::wstring>& names, SOUI::SWindow* target) override;

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

private:
    void OnInitDialog() override;
    // After the mailbox opened: a toast for duplicates among the first
    // paths waits in it until the window shows.
    void OnOpened() override;
    // The program quits (or signs out): nobody is asked, nothing stays.
    void OnMainWindowClose() override;
    void Show();
    void ShowDuplicates(const std::vector<std::wstring>& duplicates, bool opening);

    // The program's own conversion tasks (no maker given): only they use
    // LibreOffice processes worth starting ahead.
    const bool m_realConversions;
    TaskMaker m_makeTask;
    CBatchAddPresenter m_presenter;
    CBatchPrintMcAdapter* m_adapter = nullptr;  // held by the list view
    SOUI::SStringW m_pendingToast;
};
