// The main window's pushed messages: the connection indicator and a
// refused sign-in here, the reactions of a program that hosts printing in
// their home (task/pushreactions.h), with the print queue's rows shown.
#include "desktop/adapter/printmcadapter.h"
#include "desktop/main/maindlg.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "platform/soui/ui/smsgbox.h"
#include "usersystem/loginutil.h"

using SOUI::SStringW;

namespace {

constexpr int kPushLoginTooManyHosts = 30006;

}  // namespace

// ---- pushed messages --------------------------------------------------------------------

void CMainDlg::OnMessage(int action, SocketInfo* info) {
    if (action < 1 || action > SOCKET_ACTION_CLOSED) return;
    // The message lives in the connection's thread during this call only,
    // so the UI thread gets a copy.  Posted, not sent: the UI thread waits
    // for this thread when it connects anew (a sign-in while the last
    // connection closes), and a send that waited for the UI thread here
    // would wait for ever.
    std::shared_ptr<const SocketInfo> message = CopyOfSocketMessage(info);
    Mailbox()->Post([this, action, message] { OnWebSocketMessage(message.get(), action); });
}

void CMainDlg::OnWebSocketMessage(const SocketInfo* info, int action) {
    const IndicatorChange indicator = IndicatorAfterMessage(action, info);
    if (indicator != IndicatorChange::Keep) ShowConnection(indicator == IndicatorChange::Connected);
    // A refused sign-in to the push service: too many computers host for
    // the account.
    if (action == SOCKET_ACTION_LOGIN && info && indicator == IndicatorChange::NotConnected &&
        info->code == kPushLoginTooManyHosts) {
        ShowMessageBox(
            m_hWnd,
            Tr(L"Login failed. The number of hosts logged in with the current account exceeds 3").c_str(),
            Tr(L"Zarix Printer").c_str(), SOUI::MB_OK, GetScale());
        m_loginUtil->LogoutAsync(L"");
        return;
    }
    // What a program that hosts printing does (task/pushreactions.h).
    m_pushReactions.OnMessage(action, info);
}

void CMainDlg::StartHostPrinting() {
    StartHostPrintTasks();
}

void CMainDlg::RefreshPrinters() {
    FetchPrinterListAgain();
}

void CMainDlg::RefreshJobs() {
    StartPrintListTask();
}

void CMainDlg::ShowJobChanged(const _PrintInfo& job) {
    // The row shows the change at once; the list fetched next brings the
    // order and numbering.
    m_queue.ShowChanged(job);
}

void CMainDlg::ShowJobGone(const _PrintInfo& job) {
    m_queue.ShowGone(job);
}
