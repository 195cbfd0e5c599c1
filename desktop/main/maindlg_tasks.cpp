// The main window's tasks: starting them and their typed results on the UI
// thread (host printing's results included).
#include <chrono>
#include <thread>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/adapter/printmcadapter.h"
#include "desktop/main/handover.h"
#include "desktop/main/maindlg.h"
#include "desktop/main/usersystemsink.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/sshellnotifyicon.h"
#include "desktop/uicontrol/stoast.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "platform/namedobject/namedobject.h"
#include "platform/process/process.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/snotifycenter.h"
#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/slistbox.h"
#include "platform/soui/ui/smsgbox.h"
#include "platform/soui/ui/sviewevents.h"
#include "task/companytask.h"
#include "task/hostprinttask.h"
#include "task/printertask.h"
#include "task/printtask.h"
#include "task/sharetask.h"
#include "task/sockettask.h"
#include "usersystem/logintask.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

using SOUI::SStringW;

// ---- task starters -------------------------------------------------------------------

int CMainDlg::StartPrinterListTask(int typeId) {
    return Post(new CPrinterListTask(CWindowTasks::Sink(), typeId),
                [this](const TaskResultOf<CPrinterListTask>& r) { OnPrinterList(r); });
}

void CMainDlg::FetchPrinterListAgain() {
    m_printerListAgain = !m_quitting && StartPrinterListTask(TASK_TYPE_PRINTER_LIST) < 0;
    if (m_printerListAgain)
        SetTimer(kPrinterListAgainTimerId, kPrinterListAgainMs);
    else
        KillTimer(kPrinterListAgainTimerId);
}

void CMainDlg::StartPrintListTask() {
    Post(new CPrintListTask(CWindowTasks::Sink()),
         [this](const TaskResultOf<CPrintListTask>& r) { OnPrintList(r); });
}

void CMainDlg::StartPrinterStatusTask() {
    if (CUserInfo::IsMember()) return;
    Post(new CPrinterStatusTask(CWindowTasks::Sink()));
}

void CMainDlg::StartListenLoginTask() {
    Post(new CListenLoginThread(CWindowTasks::Sink()));
}

void CMainDlg::StartPollStaticTask() {
    Post(new CPollStaticThread(CWindowTasks::Sink()));
}

void CMainDlg::ConnectWebSocket() {
    if (m_quitting) return;
    m_webSocket->SetSink(this);
    m_webSocket->Connect();
    Post(new CSocketHeartTask(CWindowTasks::Sink()));
    Post(new CSocketDaemonTask(CWindowTasks::Sink()));
    Post(new CSocketSyncTask(CWindowTasks::Sink()));
}

void CMainDlg::StartHostPrintTasks() {
    m_hostPrint.StartTasks(CWindowTasks::Sink(), [this](CHostPrintTask* task) {
        return Post(task, [this](const TaskResultOf<CHostPrintTask>& r) { OnHostPrintResult(r); });
    });
}

void CMainDlg::CancelHostPrintJob(const SStringW& printNo) {
    m_hostPrint.CancelJob(printNo);
}

std::map<int64_t, int> CMainDlg::HostPrintTasks() const {
    return m_hostPrint.Tasks();
}

void CMainDlg::WritePrinter(const _HostPrinterInfo& printer, PrinterWrite what) {
    // The task is the engine's until its result has been handled here.
    auto* task = new CUpdatePrinterTask(CWindowTasks::Sink(), printer);
    Post(task, [this, what, task](const TaskResultOf<CUpdatePrinterTask>& r) {
        OnPrinterWritten(r, what, task->RefusalMessage());
    });
}

void CMainDlg::DeletePrinterOfAccount(const _HostPrinterInfo& printer) {
    Post(new CDeletePrinterTask(CWindowTasks::Sink(), printer),
         [this](const TaskResultOf<CDeletePrinterTask>& r) { OnPrinterWritten(r, PrinterWrite::Delete); });
}

void CMainDlg::PostPrinterChange(TaskPtrOf<CPrinterShareEndTask> task) {
    Post(std::move(task), [this](const TaskResultOf<CPrinterShareEndTask>& r) {
        if (r.Succeeded()) FetchPrinterListAgain();
    });
}

// ---- task results ----------------------------------------------------------------------

void CMainDlg::OnPrinterWritten(const TaskResult<_HostPrinterInfo>& r, PrinterWrite what,
                                const std::string& refusal) {
    if (!r.Succeeded()) {
        // Nothing changed in the cloud: the rows still hold the record as it
        // was, and the details show it again (a rename's edit included).
        // The cloud's own reason (a name already in use) says more than ours.
        static constexpr const wchar_t* kRefused[] = {
            L"Failed to rename the printer", L"Failed to set the default printer",
            L"Failed to save the printer parameters", L"Failed to delete the printer"};
        ShowToast(refusal.empty() ? Tr(kRefused[static_cast<int>(what)]) : SStringW(Utf8ToWide(refusal)),
                  TOAST_FAILURE);
        ShowSelectedDetailsAgain();
        return;
    }
    // A printer written to the cloud: the record shows at once, and the list
    // is fetched again.  Its local options go only with a delete: a rename, a
    // new default or new capabilities keep them.
    if (what == PrinterWrite::Delete && r.data)
        CAppContext::GetInstance().DeletePrinterLocalConfig(r.data->id, CUserInfo::GetUserInfo().userId);
    else if (r.data && what != PrinterWrite::Default)
        ShowChangedPrinter(*r.data);
    FetchPrinterListAgain();
}

void CMainDlg::OnPrinterList(const TaskResult<ArrayStruct<_HostPrinterInfo>>& result) {
    if (!result.Succeeded()) {
        // Only the full list's failure shows, and only when no fetch is
        // about to be posted again.
        if (result.task.GetType() != TASK_TYPE_PRINTER_LIST || m_printerListAgain) return;
        if (m_printerListPending) {
            ShowSpinner(L"loading_gif", false);
            if (SOUI::SWindow* status = Ctl(L"loading_status"))
                status->SetWindowText(Tr(L"Failed to load data"));
            if (SOUI::SWindow* retry = Ctl(L"btn_retry")) retry->SetVisible(TRUE, TRUE);
        } else {
            ShowToast(Tr(L"Failed to refresh printer list!"), TOAST_FAILURE);
        }
        return;
    }
    const ArrayStruct<_HostPrinterInfo>* printers = result.data;
    // Whether a quit or a sign-out asks first depends on it.
    ZLOG(SOUI::LOG_LEVEL_INFO, "printer list in: %zu printers, %s", printers ? printers->size() : size_t{0},
         CAppContext::GetInstance().IsHostPrinter() ? "this computer hosts printers" : "none hosted here");
    const PrinterListOutcome outcome = DecidePrinterList(printers != nullptr, printers && printers->empty(),
                                                         m_printerListPending, CUserInfo::IsMember());
    if (outcome == PrinterListOutcome::Ignore) return;
    if (outcome == PrinterListOutcome::ScanPage) {
        if (m_pageState > kPagePrintersFound) {
            SetPageState(kPageScanning);
            m_scanPage.Start();
        }
        return;
    }
    SetPageState(kPageSignedIn);
    m_printerListPending = false;
    FillPrinterLists(*printers);
    if (result.task.GetType() == TASK_TYPE_PRINTER_LIST) {
        StartHostPrintTasks();
        StartPrintListTask();
    }
    StartPrinterStatusTask();
    Mailbox()->Post([this] { m_addFiles.PrintQueued(); });
}

void CMainDlg::OnPrintList(const TaskResult<ArrayStruct<_PrintInfo>>& result) {
    if (!result.Succeeded() || m_printerListPending) return;
    SetPageState(kPageSignedIn);
    if (!result.data) return;
    m_queue.Fill(*result.data);
}

void CMainDlg::OnHostPrintResult(const TaskResult<_PrintInfo>& result) {
    // The task reports the job it printed, or the job that failed.
    _PrintInfo* job = result.Succeeded() ? result.data : result.failure;
    if (!job) return;
    HostPrintReport report;
    m_hostPrint.OnResult(result.code, job, &report);
    // The job as reported, for whoever reads it after this handler.
    job->status = report.status;
    if (!result.Succeeded()) job->statusDesc = report.statusDesc;
    // A printed job leaves the queue; a failed one shows its failure.
    m_queue.ShowPrinted(*job, result.Succeeded(), report.send);
}
