// The main window's pushed messages: the connection indicator, the job
// notices and host printing's cancels.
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
#include "task/hostprinttask.h"
#include "task/printertask.h"
#include "task/printstatussender.h"
#include "task/printtask.h"
#include "task/sockettask.h"
#include "usersystem/logintask.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

using SOUI::SStringW;

namespace {

constexpr int kPushLoginTooManyHosts = 30006;

}  // namespace

// ---- pushed messages --------------------------------------------------------------------

void CMainDlg::OnMessage(int action, SocketInfo* info) {
    if (action < 1 || action > SOCKET_ACTION_CLOSED) return;
    // The message lives in the connection's thread during this call only:
    // the send waits until the UI thread has handled it (or dropped it, the
    // window being closed).
    Mailbox()->Send([this, action, info] { OnWebSocketMessage(info, action); });
}

void CMainDlg::OnWebSocketMessage(SocketInfo* info, int action) {
    const IndicatorChange indicator = IndicatorAfterMessage(action, info);
    if (indicator != IndicatorChange::Keep) ShowConnection(indicator == IndicatorChange::Connected);
    const auto* job = dynamic_cast<const SocketDataInfo<_PrintInfo>*>(info);
    const bool jobOk = info && info->code == 0 && job && !job->data.printNo.IsEmpty();
    const std::wstring cache = CAppContext::GetInstance().GetCacheFileDir();
    auto deleteCached = [&cache](const SStringW& printNo) {
        // Only a print number that is a plain file name names a file of ours.
        if (cache.empty() || !CHostPrintTask::IsSafePrintNo(printNo)) return;
        const std::wstring file = cache + printNo.str() + CAppContext::GetCacheExtension(true);
        // A single file only: a folder of that name is not one of ours.
        if (!IsDirectory(file.c_str())) DeletePath(file.c_str());
    };
    switch (action) {
        case SOCKET_ACTION_LOGIN:
            if (!info) break;
            if (indicator == IndicatorChange::Connected) {
                StartHostPrintTasks();
                StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
            } else if (info->code == kPushLoginTooManyHosts) {
                ShowMessageBox(
                    m_hWnd,
                    Tr(L"Login failed. The number of hosts logged in with the current account exceeds 3")
                        .c_str(),
                    Tr(L"Zarix Printer").c_str(), SOUI::MB_OK, GetScale());
                m_loginUtil->LogoutAsync(L"");
            }
            break;
        case SOCKET_ACTION_DEVICE_STATUS: {
            const auto* reply = dynamic_cast<const SocketBoolReply*>(info);
            if (info && info->code == 0 && reply && reply->data) RefreshPrinterListAfterWrite();
            break;
        }
        case SOCKET_ACTION_NEW_JOB:
            if (!jobOk) break;
            if (const _HostPrinterInfo printer = m_hostPrinters->FindPrinterById(job->data.equipmentId);
                printer.printLeaflet.id > 0) {
                CConductPrintModule::GetInstance()->AddConductPrintInfo(job->data,
                                                                        printer.printLeaflet.position);
            }
            StartPrintListTask();
            break;
        case SOCKET_ACTION_JOB_CHANGED:
            if (!jobOk) break;
            // The row shows the change at once; the list fetched next
            // brings the order and numbering.
            if (m_printAdapter) m_printAdapter->UpdateItem(job->data);
            StartPrintListTask();
            break;
        case SOCKET_ACTION_JOB_CANCEL:
            if (!jobOk) break;
            CancelHostPrintJob(job->data.printNo);
            // No list is fetched after a cancel: its row goes here.
            if (m_printAdapter) m_printAdapter->DeleteItem(job->data);
            deleteCached(job->data.printNo);
            if (const _HostPrinterInfo printer = m_hostPrinters->FindPrinterById(job->data.equipmentId);
                !printer.equipmentSn.IsEmpty() && printer.printLeaflet.id > 0) {
                CConductPrintModule::GetInstance()->CountPrintResult(job->data.batchNo, CONDUCT_CANCELLED);
            }
            break;
        case SOCKET_ACTION_JOB_STATUS:
            if (!jobOk) break;
            if (job->data.status == L"2" || job->data.status == L"3" || job->data.status == L"4") {
                deleteCached(job->data.printNo);
            }
            StartPrintListTask();
            break;
        case SOCKET_ACTION_LEAFLET:
            if (info && info->code == 0) RefreshPrinterListAfterWrite();
            break;
        default:
            break;
    }
}
