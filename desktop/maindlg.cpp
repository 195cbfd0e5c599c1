/*
 * Runs the main window: sign-in, sign-out, finished tasks, pushed socket messages and control
 * events become page changes and new queue tasks. OnInitDialog sets the start state; a sign-in
 * then starts the list tasks and the socket, and the first accepted printer list opens the
 * signed-in page and starts host printing. Results of tasks, socket messages and the printer scan
 * pass through RunOnUiThread before they touch the window. m_printerListPending is true until a
 * list is accepted, and m_quitting makes Post refuse tasks. Quitting destroys the window at once,
 * or through FinishPendingQuit when a modal loop is still running.
 */
#include "desktop/maindlg.h"

#include <chrono>
#include <thread>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/handover.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/sshellnotifyicon.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/uidispatcher.h"
#include "desktop/usersystemsink.h"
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

// The scan thread waits this half second before it looks for printers, so its result cannot
// replace the scanning page any sooner.
constexpr int kScanDelayMs = 500;
// Code of a refused socket login after which the user is told the reason and signed out.
constexpr int kPushLoginTooManyHosts = 30006;
// When a failed cancel carries this value in ret, the server's own msg is shown in place of the
// fixed text.
constexpr int kReplyCodeServerText = 50005;

// The window while it exists; read and written on the UI thread only.
CMainDlg* g_mainDlg = nullptr;

// The English text is the key of the lookup in the "main" context, so changing a text in the code
// also cuts it off from its translations.
SStringW Tr(const wchar_t* text) {
    return SOUI::TR(SStringW(text), L"main");
}

}  // namespace

// ---- decisions ------------------------------------------------------------------

IndicatorChange IndicatorAfterMessage(int action, const SocketInfo* info) {
    // Decided before info is looked at, so that a close that comes without any info still turns
    // the indicator off.
    if (action == SOCKET_ACTION_CLOSED) return IndicatorChange::NotConnected;
    if (action != SOCKET_ACTION_LOGIN && action != SOCKET_ACTION_HEART) return IndicatorChange::Keep;
    if (!info) return IndicatorChange::Keep;
    // A reply of another type leaves this null and counts as not connected. So code 0 with data
    // true gives Connected, while code 0 with data false, or any other code, gives NotConnected.
    const auto* reply = dynamic_cast<const SocketBoolReply*>(info);
    return info->code == 0 && reply && reply->data ? IndicatorChange::Connected
                                                   : IndicatorChange::NotConnected;
}

// An empty list leads to the scan page only for a non-member who is still waiting for the first
// accepted list. The same empty list gives the signed-in panel for a member, or once pending is
// false. Without data nothing changes, whatever the other three say.
PrinterListOutcome DecidePrinterList(bool hasData, bool empty, bool pending, bool member) {
    if (!hasData) return PrinterListOutcome::Ignore;
    if (empty && pending && !member) return PrinterListOutcome::ScanPage;
    return PrinterListOutcome::SignedInPanel;
}

// ---- the object -------------------------------------------------------------------

CMainDlg::CMainDlg() : SHostScaleWnd(L"LAYOUT:XML_MAINWND") {
    m_webSocket = &CWebSocketClient::GetInstance();
    // The client gets a plain pointer to this object, so it has to be taken back before the object
    // goes; the destructor and QuitApplication both do that.
    m_webSocket->SetSink(this);
    m_hostPrinters = CHostPrintersModule::GetInstance();
    // The close event is registered for as long as this object lives; sign-out and a quit from
    // inside a modal loop fire it to end open dialogs.
    if (SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr()) {
        center->addEvent<EventMianDlgClose>();
    }
}

CMainDlg::~CMainDlg() {
    m_webSocket->SetSink(nullptr);
    if (SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr()) {
        center->removeEvent(EventMianDlgClose::EventID);
    }
}

void CMainDlg::OnFinalMessage(SOUI::HWND hWnd) {
    // Nothing is handed to a window that is gone.
    CAppContext& context = CAppContext::GetInstance();
    // Cleared only while it still names this window, so that a handle set by another window since
    // then is kept.
    if (context.GetMainWnd() == hWnd) context.SetMainWnd(nullptr);
    if (g_mainDlg == this) g_mainDlg = nullptr;
    SHostScaleWnd::OnFinalMessage(hWnd);
}

// Takes over the task: during a quit it is deleted here and -1 comes back, so callers must not
// touch it afterwards. StartHostPrintTasks reads a positive result as the id of an accepted task.
int CMainDlg::Post(CTask* task) {
    if (m_quitting) {
        delete task;
        return -1;
    }
    return CAsyncTask::GetInstance().PostTask(task, true);
}

// ---- initialisation -------------------------------------------------------------

SOUI::LRESULT CMainDlg::OnInitDialog() {
    CAppContext& context = CAppContext::GetInstance();
    // The service and its tasks watch this object to know that the desktop
    // program runs (and leave host printing to it).
    m_startEvent = platform::NamedObject::Create(kDesktopStartEvent);
    // Comes after the start event is created, so that a service starting now already finds the
    // sign that the desktop program runs.
    CUtility::StartServiceIfStopped();

    const std::wstring commandLine = context.GetCommandLine().str();
    // "-verysilent" hides the window just as "-hide" does; it is kept apart because it is reported
    // differently below.
    const bool verySilent = commandLine.find(L"-verysilent") != std::wstring::npos;
    m_hiddenStart = verySilent || commandLine.find(L"-hide") != std::wstring::npos;

    // Has to be set before the automatic sign-in and the login window, which takes this handle as
    // its owner. g_mainDlg must be set before a scan can end, or the result would be dropped.
    context.SetMainWnd(m_hWnd);
    g_mainDlg = this;
    // From here on WM_SIZE may switch the maximise and restore buttons; earlier size messages skip
    // that step.
    m_initialised = true;
    m_tray = FindChildByName2<SShellNotifyIcon>(L"tray_main");
    // A start by the service ("-verysilent") keeps the tray icon: it is the
    // user's way to the window, which stays closed until asked for.

    if (!context.IsShowNew()) {
        if (SOUI::SWindow* badge = Find(L"new_ico")) badge->SetVisible(FALSE);
    }
    UpdatePhotoRegion();
    // Set before the automatic sign-in, which can run OnSystemLogin inside StartAutoLogin and so
    // ask for the first list.
    m_printerListPending = true;
    ShowConnection(false);

    // Until this is set, a sign-out message is ignored and ActivateMainWindow stops early. The
    // sink is registered before StartAutoLogin, since a sign-in reported inside that call needs a
    // receiver.
    m_loginUtil = &CLoginUtil::GetInstance();
    m_loginUtil->SetSink(&CZarixUserSystemSink::GetInstance());
    // With a stored ticket the sign-in is reported inside this call (on
    // this thread, so WM_SYSTEM_LOGIN is handled at once).
    m_loginUtil->StartAutoLogin();
    StartListenLoginTask();
    // Asked after the automatic sign-in: if that worked, OnSystemLogin has already put up the
    // loading page, and a scan must not replace it.
    if (!CUserInfo::IsLogin()) {
        SetPageState(kPageScanning);
        StartLocalPrinterScan();
    }

    // A hidden start opens neither window. Otherwise a signed-in user gets the main window and
    // anyone else the login window alone.
    if (!m_hiddenStart) {
        if (CUserInfo::IsLogin()) {
            ShowWindow(SOUI::SW_SHOWNORMAL);
        } else {
            CZarixUserSystemSink::GetInstance().ShowLoginDlg();
        }
    }
    // A start with "-verysilent" is counted under its own name; one with "-hide" counts like an
    // ordinary start.
    CUtility::ReportUsage(verySilent ? L"启动量_服务调用" : L"100001",
                          SStringW(Utf8ToWide(CUserInfo::GetUserInfo().userId)));
    const std::wstring debugMarker = Utf8ToWide(platform::SelfExecutableDir()) + L"/debug.dll";
    // Only the presence of this file beside the executable matters here: it makes the bind button
    // visible and is not loaded.
    if (IsPathExist(debugMarker.c_str())) {
        if (SOUI::SWindow* bind = Find(L"btn_bind_printer")) bind->SetVisible(TRUE);
    }
    return 0;
}

// ---- page states ------------------------------------------------------------------

void CMainDlg::SetPageState(int state) {
    // Applies one page state to the whole window: which controls show, whether adding is enabled,
    // the look of the title bar and the margin. Controls the layout does not have are skipped, so
    // a state can be set with any layout.
    const PageStateView view = ViewOfPageState(state);
    // A value below kPageScanning or above kPageSignedIn is stored as kPageLoading, so that later
    // comparisons never meet an unknown state.
    m_pageState = state < kPageScanning || state > kPageSignedIn ? kPageLoading : state;
    for (const auto& [name, shown] : view.visible) {
        if (SOUI::SWindow* w = Find(name)) w->SetVisible(shown ? TRUE : FALSE, TRUE);
    }
    if (SOUI::SWindow* add = Find(L"btn_add")) add->EnableWindow(view.addEnabled ? TRUE : FALSE, TRUE);
    // NotifyTaskFailed may have left its failure text and the retry button here; a new load has to
    // start without them.
    if (m_pageState == kPageLoading) {
        if (SOUI::SWindow* status = Find(L"loading_status")) status->SetWindowText(Tr(L"Loading..."));
        if (SOUI::SWindow* retry = Find(L"btn_retry")) retry->SetVisible(FALSE, TRUE);
    }
    for (const ControlAttribute& a : view.titleBar) {
        if (SOUI::SWindow* w = Find(a.control)) {
            w->SetAttribute(SStringW(a.attribute), SStringW(a.value), FALSE);
            w->Invalidate();
        }
    }
    SetHostAttribute(L"margin", view.hostMargin);
}

// Looks for local printers on a thread of its own and ends on either the found page or the
// no-printer page. Callers put up the scanning page first. A call during a running scan does
// nothing, and the result of that scan serves both.
void CMainDlg::StartLocalPrinterScan() {
    // The flag is set before the thread starts, so that a second request
    // that comes before the thread runs starts no second scan.
    if (m_scanning.exchange(true)) return;
    // The thread is detached and nobody waits for it, so it captures nothing of the window, not
    // even this.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kScanDelayMs));
        CPrinterModule* printers = CPrinterModule::GetInstance();
        const bool found = printers->EnumPrinterInfo();
        // The window is reached through the dispatcher only: when it is gone
        // the step is dropped and this thread touches nothing of it.
        RunOnUiThread([found] {
            // Read inside the UI step and not on the scan thread, because g_mainDlg belongs to the
            // UI thread and may have become null during the scan.
            CMainDlg* self = g_mainDlg;
            if (!self) return;
            if (SOUI::SWindow* list = self->Find(L"printer_lists")) {
                // Rows of an earlier scan go first, so that they do not stand beside the new
                // result.
                list->DestroyAllChildren();
                list->Invalidate();
            }
            // Counts the local printers that no known printer claims by its equipmentSn. With
            // local printers A, B and C and only B bound, fresh is 2 and the found page opens;
            // with all three bound it is 0 and the no-printer page opens, as it does when the
            // enumeration fails.
            int fresh = 0;
            if (found) {
                const std::vector<_HostPrinterInfo> bound = self->m_hostPrinters->GetPrinters();
                for (const auto& local : CPrinterModule::GetInstance()->GetPrinters()) {
                    bool isBound = false;
                    for (const _HostPrinterInfo& p : bound)
                        isBound = isBound || p.equipmentSn == local->printerId;
                    if (!isBound) ++fresh;
                }
            }
            self->SetPageState(fresh > 0 ? kPagePrintersFound : kPageNoPrinter);
            // Cleared last and on the UI thread, so a new scan can start only after the page of
            // this one has been set.
            self->m_scanning = false;
        });
    }).detach();
}

void CMainDlg::UpdatePhotoRegion() {
    // The avatar is drawn inside a rounded frame by its skin; the toolkit
    // clips child windows to their rectangles, so no region is needed.
}

void CMainDlg::ApplyDpiScale(int scale, const SOUI::RECT& rc) {
    // The base class scales first; the photo region is brought up to date after that, at the new
    // size.
    SHostScaleWnd::ApplyDpiScale(scale, rc);
    UpdatePhotoRegion();
}

void CMainDlg::ShowToast(const SStringW& text, int type) {
    ::ShowToast(m_hWnd, text, GetScale(), type);
}

void CMainDlg::ShowConnection(bool connected) {
    // Kept even if the layout has neither of the two controls, so the flag does not depend on what
    // is drawn.
    m_connected = connected;
    if (SOUI::SWindow* img = Find(L"socket_img")) {
        img->SetAttribute(L"skin", connected ? L"skin_success" : L"skin_fail", FALSE);
        img->Invalidate();
    }
    if (SOUI::SWindow* text = Find(L"socket_txt")) {
        text->SetWindowText(Tr(connected ? L"Service connection succeeded" : L"Service connection failed"));
    }
}

void CMainDlg::ShowUser() {
    const UserInfo user = CUserInfo::GetUserInfo();
    // The nickname wins and the user name stands in when it is empty. The reference points into
    // the local copy user, which outlives its uses here.
    const std::string& shown = user.nickname.empty() ? user.userName : user.nickname;
    for (const wchar_t* name : {L"user_name", L"big_user_name"}) {
        if (SOUI::SWindow* w = Find(name)) w->SetWindowText(SStringW(Utf8ToWide(shown)));
    }
    if (SOUI::SWindow* id = Find(L"user_id")) id->SetWindowText(SStringW(Utf8ToWide(user.userId)));
}

void CMainDlg::UpdatePrintCount() {
    const int jobs = CHostPrintModule::GetInstance()->GetPrintInfoCount();
    if (SOUI::SWindow* count = Find(L"print_count_text")) {
        SStringW text;
        // The translated text is itself the format string, so each translation has to keep exactly
        // one %d. The same holds for the printer count below.
        text.Format(Tr(L"%d print jobs").c_str(), jobs);
        count->SetWindowText(text);
    }
    if (SOUI::SWindow* printers = Find(L"printer_count_text")) {
        const int n = static_cast<int>(m_hostPrinters->GetPrinters().size());
        SStringW text;
        text.Format(Tr(L"%d printers").c_str(), n);
        printers->SetWindowText(text);
    }
}

// ---- sign-in and sign-out ------------------------------------------------------

void CMainDlg::OnSystemLogin() {
    // The login window closes before the main window changes, and the loading page is set before
    // the list tasks start, so that a quick failure finds the page whose text and retry button it
    // uses.
    CZarixUserSystemSink::GetInstance().CloseLoginDlg();
    ShowUser();
    SetPageState(kPageLoading);
    StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
    // If this result arrives before the first printer list has been accepted, OnPrintList drops
    // it; OnPrinterList asks for the print list again, so nothing is lost.
    StartPrintListTask();
    ConnectWebSocket();
    StartPollStaticTask();
    // After a hidden start a sign-in leaves the window closed until ActivateMainWindow clears the
    // flag.
    if (!m_hiddenStart) ShowWindow(SOUI::SW_SHOWNORMAL);
}

// Takes the window back to the state before sign-in. The order matters: dialogs end first, then
// the server is told, running work is cancelled, the account's data is cleared, and only then do
// new tasks start.
void CMainDlg::OnSystemLogOut(const std::wstring&) {
    // Dialogs over the window end themselves.
    if (SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr()) {
        EventMianDlgClose evt;
        // Fired synchronously, so the dialogs have had the event before the printers and tasks
        // they may show are cleared.
        center->FireEventSync(&evt);
    }
    // Needs the connection, so it goes out before Close.
    if (CAppContext::GetInstance().IsHostPrinter()) m_webSocket->SendClearTask();
    // Must come before the starters below, or the fresh listen and poll tasks would be cancelled
    // along with the old ones.
    CAsyncTask::GetInstance().CancelAll(true);
    m_webSocket->Close();
    m_hostPrinters->Clear();
    // The ids belong to tasks that have just been cancelled. The next account starts its own and
    // fills the map again.
    m_hostPrintTasks.clear();
    // The next account's first list counts as a first one again: an empty list may lead to the
    // scan, and a failure shows on the loading page.
    m_printerListPending = true;
    ShowConnection(false);
    SetPageState(kPageScanning);
    StartLocalPrinterScan();
    // CancelAll ended the listening and polling tasks too, so both are posted anew.
    StartListenLoginTask();
    StartPollStaticTask();
    if (!m_hiddenStart) CZarixUserSystemSink::GetInstance().ShowLoginDlg();
}

// ---- task starters -------------------------------------------------------------------

void CMainDlg::StartPrinterListTask(int typeId) {
    Post(new CPrinterListTask(this, typeId));
}

void CMainDlg::StartPrintListTask() {
    Post(new CPrintListTask(this));
}

void CMainDlg::StartPrinterStatusTask() {
    // OnPrinterList calls this for every account, so members are sorted out here.
    if (CUserInfo::IsMember()) return;
    Post(new CPrinterStatusTask(this));
}

void CMainDlg::StartListenLoginTask() {
    Post(new CListenLoginThread(this));
}

void CMainDlg::StartPollStaticTask() {
    Post(new CPollStaticThread(this));
}

void CMainDlg::ConnectWebSocket() {
    // QuitApplication has taken the sink away by then; going on would register this window again
    // and reopen the connection.
    if (m_quitting) return;
    // Set before Connect, so that the first message of the new connection already has a receiver.
    m_webSocket->SetSink(this);
    m_webSocket->Connect();
    Post(new CSocketHeartTask(this));
    Post(new CSocketDaemonTask(this));
    Post(new CSocketSyncTask(this));
}

void CMainDlg::StartHostPrintTasks() {
    // Enterprise members never host printing.
    if (CUserInfo::IsMember()) return;
    for (const _HostPrinterInfo& printer : m_hostPrinters->GetLocalPrinters()) {
        // A printer whose task runs already: the queue refuses the second.
        const int id = Post(new CHostPrintTask(this, printer.id));
        // When the queue refuses a printer whose task already runs, the id stored earlier stays.
        // It still names the running task, and CancelHostPrintJob reaches the task through it.
        if (id > 0) m_hostPrintTasks[printer.id] = id;
    }
}

void CMainDlg::CancelHostPrintJob(const SStringW& printNo) {
    // The print number does not say which printer's task holds the job, so every known task is
    // asked. An id whose task has ended may still be in the map and does no harm.
    for (const auto& entry : m_hostPrintTasks) {
        // Looked up under the queue's lock: a task that ended meanwhile is
        // simply not found.
        CAsyncTask::GetInstance().VisitTask(entry.second, [&printNo](CTask& task) {
            if (auto* hostPrint = dynamic_cast<CHostPrintTask*>(&task)) hostPrint->CancelJob(printNo);
        });
    }
}

std::map<int64_t, int> CMainDlg::HostPrintTasks() const {
    return m_hostPrintTasks;
}

std::vector<std::vector<SStringW>> CMainDlg::PendingCommandLines() const {
    // A copy in order of arrival, oldest first; changing it does not change the waiting lists.
    return {m_cmdLines.begin(), m_cmdLines.end()};
}

// ---- task results ----------------------------------------------------------------------

void CMainDlg::OnTaskResult(CTask* task, int code, int, void* data) {
    if (!task) return;
    // Task and data are captured as pointers, not copied, so both must still exist when this step
    // runs. The window is touched only inside it.
    RunOnUiThread([this, task, code, data] {
        if (code == 0) {
            NotifyTaskSuccess(task, data);
        } else {
            NotifyTaskFailed(task, data);
        }
    });
}

// Mostly reloads instead of editing what is shown: after a change to a printer the printer list is
// asked for again, and after a cancel or a move to the top the print list.
void CMainDlg::NotifyTaskSuccess(CTask* task, void* data) {
    switch (task->GetType()) {
        case TASK_TYPE_PRINTER_LIST:
        case TASK_TYPE_PRINTER_LIST_OTHER:
            OnPrinterList(task, data);
            break;
        case TASK_TYPE_UPDATE_PRINTER:
        case TASK_TYPE_DELETE_PRINTER:
            // These two tasks must hand over a _HostPrinterInfo or null. With null there is no
            // local configuration to remove, but the list is still reloaded.
            if (data) {
                const auto& printer = *static_cast<const _HostPrinterInfo*>(data);
                CAppContext::GetInstance().DeletePrinterLocalConfig(printer.id,
                                                                    CUserInfo::GetUserInfo().userId);
            }
            StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
            break;
        case 21:  // unbind
        case 22:  // share cancelled
        case 40:  // enterprise permissions
        case 45:  // alarm setting
            StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
            break;
        case TASK_TYPE_PRINT_LIST:
            OnPrintList(data);
            break;
        case TASK_TYPE_DELETE:
            ShowToast(Tr(L"Cancel printing succeeded!"), TOAST_SUCCESS);
            StartPrintListTask();
            break;
        case TASK_TYPE_DELETE + 1:  // batch cancel
            ShowToast(Tr(L"Cancel printing succeeded!"), TOAST_SUCCESS);
            break;
        case TASK_TYPE_TOP:
            ShowToast(Tr(L"Top success!"), TOAST_SUCCESS);
            StartPrintListTask();
            break;
        case CHostPrintTask::kTypeId:
            OnHostPrintResult(true, data);
            break;
        default:
            break;
    }
}

void CMainDlg::NotifyTaskFailed(CTask* task, void* data) {
    switch (task->GetType()) {
        case TASK_TYPE_PRINTER_LIST:
            // Before the first accepted list the user is on the loading page, so the failure and
            // the retry button appear there. Later the present page stays and a toast tells of the
            // failed refresh.
            if (m_printerListPending) {
                if (SOUI::SWindow* status = Find(L"loading_status"))
                    status->SetWindowText(Tr(L"Failed to load data"));
                if (SOUI::SWindow* retry = Find(L"btn_retry")) retry->SetVisible(TRUE, TRUE);
            } else {
                ShowToast(Tr(L"Failed to refresh printer list!"), TOAST_FAILURE);
            }
            break;
        case TASK_TYPE_DELETE: {
            const auto* reply = static_cast<const ResStruct*>(data);
            // A null reply, or a ret other than 50005, gets the general text, so the server's
            // wording appears for that one code alone.
            if (reply && reply->ret == kReplyCodeServerText) {
                ShowToast(SStringW(Utf8ToWide(reply->msg)), TOAST_FAILURE);
            } else {
                ShowToast(Tr(L"Failed to cancel printing!"), TOAST_FAILURE);
            }
            break;
        }
        case TASK_TYPE_TOP:
            ShowToast(Tr(L"Topping failed!"), TOAST_FAILURE);
            break;
        case CHostPrintTask::kTypeId:
            OnHostPrintResult(false, data);
            break;
        default:
            break;
    }
}

void CMainDlg::OnPrinterList(CTask* task, void* data) {
    // The cast relies on both printer list tasks handing over this array type or null.
    const auto* printers = static_cast<const ArrayStruct<_HostPrinterInfo>*>(data);
    const PrinterListOutcome outcome = DecidePrinterList(printers != nullptr, printers && printers->empty(),
                                                         m_printerListPending, CUserInfo::IsMember());
    if (outcome == PrinterListOutcome::Ignore) return;
    if (outcome == PrinterListOutcome::ScanPage) {
        // The scan starts only from a page that comes after kPagePrintersFound in the order of
        // states. While the scanning page is up, or after a scan has ended, further empty lists
        // leave the page alone and do not scan again.
        if (m_pageState > kPagePrintersFound) {
            SetPageState(kPageScanning);
            StartLocalPrinterScan();
        }
        return;
    }
    SetPageState(kPageSignedIn);
    // Cleared only for an accepted list, not on the scan path above. From now on OnPrintList takes
    // results and a failed refresh shows as a toast.
    m_printerListPending = false;
    UpdatePrintCount();
    // A list loaded by a click on a printer row has the other type: it refreshes the page and
    // counts but starts no host printing and loads no print list.
    if (task->GetType() == TASK_TYPE_PRINTER_LIST) {
        StartHostPrintTasks();
        StartPrintListTask();
    }
    StartPrinterStatusTask();
    PostMessage(WM_PRINT_CMDLINE_FILES, 0, 0);
}

void CMainDlg::OnPrintList(void* data) {
    // The printer list decides the first page, so a print list that overtakes it must not switch
    // to the signed-in panel.
    if (m_printerListPending) return;
    // Done before the check for data: even an answer without data brings up the panel, and only
    // the count stays as it was.
    SetPageState(kPageSignedIn);
    if (!data) return;
    UpdatePrintCount();
}

void CMainDlg::OnHostPrintResult(bool printed, void* data) {
    if (!data) return;
    // The job is changed in place, so the new status, and on failure the filled-in description, is
    // seen by whoever else holds the same object.
    auto& job = *static_cast<_PrintInfo*>(data);
    if (printed) {
        SendHostPrintStatus(job.printNo, kPrintStatusPrinted, Tr(L"Printing succeeded"), job.pageCount,
                            job.printedCount);
        job.status = kPrintStatusPrinted;
    } else {
        // A reason the task has already given is kept and sent; the general text fills in only for
        // an empty one.
        if (job.statusDesc.IsEmpty()) job.statusDesc = Tr(L"Printing failed: unknown error");
        SendHostPrintStatus(job.printNo, kPrintStatusFailed, job.statusDesc, job.pageCount, job.printedCount);
        job.status = kPrintStatusFailed;
    }
    UpdatePrintCount();
}

// ---- pushed messages --------------------------------------------------------------------

void CMainDlg::OnMessage(int action, SocketInfo* info) {
    // Actions below 1 or above SOCKET_ACTION_CLOSED are dropped here and never reach the UI
    // thread.
    if (action < 1 || action > SOCKET_ACTION_CLOSED) return;
    RunOnUiThread([this, action, info] { OnWebSocketMessage(info, action); });
}

void CMainDlg::OnWebSocketMessage(SocketInfo* info, int action) {
    // Worked out for every action, before the switch, so that a close, which has no case there,
    // still changes the indicator.
    const IndicatorChange indicator = IndicatorAfterMessage(action, info);
    if (indicator != IndicatorChange::Keep) ShowConnection(indicator == IndicatorChange::Connected);
    const auto* job = dynamic_cast<const SocketDataInfo<_PrintInfo>*>(info);
    // Guards each use of job below: the message has code 0, really carries print job data and
    // names a print number. The casts give null for a missing info or another type, and the cases
    // then stop early.
    const bool jobOk = info && info->code == 0 && job && !job->data.printNo.IsEmpty();
    const std::wstring cache = CAppContext::GetInstance().GetCacheFileDir();
    auto deleteCached = [&cache](const SStringW& printNo) {
        // Only a print number that is a plain file name names a file of ours.
        if (cache.empty() || !CHostPrintTask::IsSafePrintNo(printNo)) return;
        // The parts are joined without a separator, so the cache folder's path has to end with
        // one.
        const std::wstring file = cache + printNo.str() + CAppContext::GetCacheExtension(true);
        DeletePath(file.c_str());
    };
    switch (action) {
        case SOCKET_ACTION_LOGIN:
            if (!info) break;
            if (indicator == IndicatorChange::Connected) {
                // After a reconnect the printers already known start at once. The list asked for
                // next then starts any new ones, and the queue refuses those that run already.
                StartHostPrintTasks();
                StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
            } else if (info->code == kPushLoginTooManyHosts) {
                ShowMessageBox(
                    m_hWnd,
                    Tr(L"Login failed. The number of hosts logged in with the current account exceeds 3")
                        .c_str(),
                    Tr(L"Zarix Printer").c_str(), SOUI::MB_OK, GetScale());
                // Comes after the message box, so the sign-out starts once the user has closed the
                // message.
                m_loginUtil->LogoutAsync(L"");
            }
            break;
        case SOCKET_ACTION_DEVICE_STATUS: {
            const auto* reply = dynamic_cast<const SocketBoolReply*>(info);
            if (info && info->code == 0 && reply && reply->data) StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
            break;
        }
        case SOCKET_ACTION_NEW_JOB:
            if (!jobOk) break;
            // Only a printer with a leaflet, that is with printLeaflet.id above 0, has the job
            // added for leaflet printing; the print list is reloaded either way.
            if (const _HostPrinterInfo printer = m_hostPrinters->FindPrinterById(job->data.equipmentId);
                printer.printLeaflet.id > 0) {
                CConductPrintModule::GetInstance()->AddConductPrintInfo(job->data,
                                                                        printer.printLeaflet.position);
            }
            StartPrintListTask();
            break;
        case SOCKET_ACTION_JOB_CHANGED:
            if (!jobOk) break;
            StartPrintListTask();
            break;
        case SOCKET_ACTION_JOB_CANCEL:
            if (!jobOk) break;
            // The task is told to stop the job before the cached file goes, so that the file is
            // not taken from a job still meant to print.
            CancelHostPrintJob(job->data.printNo);
            deleteCached(job->data.printNo);
            if (const _HostPrinterInfo printer = m_hostPrinters->FindPrinterById(job->data.equipmentId);
                !printer.equipmentSn.IsEmpty() && printer.printLeaflet.id > 0) {
                CConductPrintModule::GetInstance()->CountPrintResult(job->data.batchNo, CONDUCT_CANCELLED);
            }
            break;
        case SOCKET_ACTION_JOB_STATUS:
            if (!jobOk) break;
            // These three values end the need for the cached file; with any other status it stays.
            // The print list is reloaded in both cases.
            if (job->data.status == L"2" || job->data.status == L"3" || job->data.status == L"4") {
                deleteCached(job->data.printNo);
            }
            StartPrintListTask();
            break;
        case SOCKET_ACTION_LEAFLET:
            if (info && info->code == 0) StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
            break;
        default:
            break;
    }
}

// ---- tray, hand-over, quitting ------------------------------------------------------------

void CMainDlg::ActivateMainWindow() {
    // The icon is added again only when cbSize has the expected value, which means that its data
    // has been filled in.
    if (m_tray && m_tray->GetIconData().cbSize == kNotifyIconDataSize) {
        Shell_NotifyIconW(NIM_ADD, &m_tray->GetIconData());
    }
    // Ends the hidden start for good: later sign-ins and sign-outs open their windows again.
    m_hiddenStart = false;
    if (!m_loginUtil) return;
    if (CUserInfo::IsLogin()) {
        ShowWindow(SOUI::SW_RESTORE);
        ShowWindow(SOUI::SW_SHOWNORMAL);
        // Made topmost and at once not topmost again: this lifts the window above the others
        // without keeping it there. Size and position stay as they are.
        SetWindowPos(SOUI::HWND_TOPMOST, 0, 0, 0, 0, SOUI::SWP_NOMOVE | SOUI::SWP_NOSIZE);
        SetWindowPos(SOUI::HWND_NOTOPMOST, 0, 0, 0, 0, SOUI::SWP_NOMOVE | SOUI::SWP_NOSIZE);
        SOUI::SetForegroundWindow(m_hWnd);
    } else {
        CZarixUserSystemSink::GetInstance().ShowLoginDlg();
    }
}

SOUI::LRESULT CMainDlg::OnCopyData(const std::string& payload) {
    SStringW text;
    // Decides what the payload asks for and fills text, which the log line and the file case then
    // use.
    const HandOverAction action = DecideHandOver(payload, &text);
    ZWLOG(SOUI::LOG_LEVEL_INFO, L"CmdLine:%s", text.c_str());
    switch (action) {
        case HandOverAction::Refused:
        case HandOverAction::Nothing:
            break;
        case HandOverAction::Activate:
            ActivateMainWindow();
            break;
        case HandOverAction::Quit:
            // Quits silently: a quit handed over by another start asks no question, even on a host
            // printer.
            QuitApplication(true, false);
            break;
        case HandOverAction::Files: {
            // Comes first, so the user sees the window, or the login window when nobody is signed
            // in, before the files are dealt with.
            ActivateMainWindow();
            CAppContext& context = CAppContext::GetInstance();
            context.SetCommandLine(text);
            std::vector<SStringW> args = CAppContext::SplitArgsText(text);
            context.SetArgs(args);
            // Each hand-over keeps its own list until it is printed, so a
            // second one that comes while the first is handled is not lost.
            if (!args.empty()) m_cmdLines.push_back(std::move(args));
            PostMessage(WM_PRINT_CMDLINE_FILES, 0, 0);
            break;
        }
    }
    return 0;
}

void CMainDlg::OnPrintCmdLineFiles() {
    if (!CUserInfo::IsLogin() || m_cmdLinePrinting) return;
    // The lists wait, oldest first, for the printing road of named files,
    // which takes them from PendingCommandLines.
}

void CMainDlg::OnCloseButton() {
    // With a ticket-granting ticket at hand the close button only hides the window and the program
    // goes on working; without one it quits, and a host printer is asked first.
    if (!CUserInfo::GetTgt().empty()) {
        ShowWindow(SOUI::SW_HIDE);
    } else {
        QuitApplication(false, false);
    }
}

// Takes everything down in a fixed order and runs once: a second call returns at the top. With
// silent set, neither the question nor the clear message to the server is sent.
void CMainDlg::QuitApplication(bool silent, bool runSetup) {
    if (m_quitting) return;
    CAppContext& context = CAppContext::GetInstance();
    const bool hostPrinter = context.IsHostPrinter();
    if (hostPrinter && !silent) {
        // The wording depends on the jobs: with 3 in the list the user is warned that they will be
        // terminated, with 0 only that remote printing stops.
        const bool busy = CHostPrintModule::GetInstance()->GetPrintInfoCount() > 0;
        const SStringW text = busy ? Tr(L"There is currently a print job in progress. If you exit the smart "
                                        L"print service program, the "
                                        L"print job will be terminated. Are you sure to exit?")
                                   : Tr(L"Exit the smart print service program or shut down the computer, "
                                        L"and remote printing cannot "
                                        L"be performed");
        const SStringW ok = busy ? Tr(L"Exit and terminate the print job") : Tr(L"Quit");
        // Any answer but OK leaves before the first change, so the program simply goes on and a
        // later quit asks again.
        if (ShowMessageBox(m_hWnd, text.c_str(), Tr(L"Zarix Printer").c_str(), SOUI::MB_OKCANCEL, GetScale(),
                           ok.c_str()) != SOUI::IDOK) {
            return;
        }
    }
    // Set after the question and before the teardown, so that nothing started from here on can
    // post a task or open the socket again.
    m_quitting = true;
    // Taken away before Close, so that the closing of the connection is not reported to a window
    // that is going.
    m_webSocket->SetSink(nullptr);
    // Has to go out while the connection is still open; a silent quit leaves it out.
    if (hostPrinter && !silent) m_webSocket->SendClearTask();
    m_webSocket->Close();
    if (m_tray) Shell_NotifyIconW(NIM_DELETE, &m_tray->GetIconData());
    CAsyncTask::GetInstance().CancelAll(true);
    const std::wstring cache = context.GetCacheFileDir();
    // Comes after the tasks were cancelled, since they work with files in this folder. An empty
    // path is left alone and deletes nothing.
    if (!cache.empty()) DeleteDirectoryTree(cache.c_str());
    if (runSetup) {
        // The installer of a downloaded update is started by the update
        // road; without one there is nothing to run.
        ZLOG(SOUI::LOG_LEVEL_WARN, "quit: no downloaded installer to run");
    }
    // Gives up the sign that the desktop program runs, before the window itself goes.
    m_startEvent.reset();
    SOUI::SMessageLoop* loop = SOUI::SMessageLoop::GetCurrent();
    if (loop->GetRunDepth() > 1) {
        // Inside a modal loop (a dialog, a menu): the window must outlive
        // the loops that use it.  The dialogs end themselves on the close
        // event; the loops end with WM_QUIT, and the entry destroys the
        // window once the outer loop has returned.
        m_quitPending = true;
        if (SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr()) {
            EventMianDlgClose evt;
            center->FireEventSync(&evt);
        }
        loop->Quit(0);
        return;
    }
    DestroyWindow();
}

// For the entry, once the outer loop has returned. True means that a quit was put off and is now
// finished; the flag is cleared, so a second call answers false. The window may have been
// destroyed meanwhile, hence the check.
bool CMainDlg::FinishPendingQuit() {
    if (!m_quitPending) return false;
    m_quitPending = false;
    if (IsWindow()) DestroyWindow();
    return true;
}

// ---- control events ----------------------------------------------------------------------

SOUI::BOOL CMainDlg::_HandleEvent(SOUI::EventArgs* evt) {
    // The route is found by event id and sender name together. Without one the base class gets the
    // event; with one it counts as handled, even if RunAction has nothing to do for it.
    const MainRoute* route = evt ? FindMainRoute(evt->GetID(), evt->nameFrom.str()) : nullptr;
    if (!route) return SHostScaleWnd::_HandleEvent(evt);
    RunAction(route->action, evt);
    evt->handled++;
    return TRUE;
}

void CMainDlg::RunAction(MainAction action, SOUI::EventArgs* evt) {
    using A = MainAction;
    switch (action) {
        case A::Close:
            OnCloseButton();
            break;
        case A::Minimize:
            // Sent as a system command, so the window changes state the usual way, and the WM_SIZE
            // that follows switches the title bar buttons.
            SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_MINIMIZE);
            break;
        case A::Maximize:
            SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_MAXIMIZE);
            break;
        case A::Restore:
            SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_RESTORE);
            break;
        case A::Rescan:
            // If a scan is already running no second one starts, but the end of the running one
            // still moves the window on from this page.
            SetPageState(kPageScanning);
            StartLocalPrinterScan();
            break;
        case A::Retry:
            SetPageState(kPageLoading);
            StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
            StartPrintListTask();
            break;
        case A::RenamePrinter:
        case A::RenameSharePrinter: {
            const bool share = action == A::RenameSharePrinter;
            SOUI::SWindow* label = Find(share ? L"share_friendName_label" : L"friendName_label");
            SOUI::SWindow* edit = Find(share ? L"share_friendName_edit" : L"friendName_edit");
            // The swap needs both controls; with one missing the name would vanish or show twice.
            // The edit gets the focus only after it has become visible.
            if (label && edit) {
                edit->SetVisible(TRUE, TRUE);
                label->SetVisible(FALSE, TRUE);
                edit->SetFocus();
            }
            break;
        }
        case A::RefreshPrints:
            ShowToast(Tr(L"Refreshing print list, please wait"), TOAST_INFO);
            StartPrintListTask();
            break;
        case A::RefreshPrinters:
            ShowToast(Tr(L"Refreshing printer list, please wait"), TOAST_INFO);
            StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
            break;
        case A::AdvertiseClose:
            if (SOUI::SWindow* ad = Find(L"img_advertise")) ad->SetVisible(FALSE, TRUE);
            break;
        case A::Login:
            if (!CUserInfo::IsLogin()) CZarixUserSystemSink::GetInstance().ShowLoginDlg();
            break;
        case A::PrinterRowClick:
        case A::ShareRowClick:
            StartPrinterListTask(TASK_TYPE_PRINTER_LIST_OTHER);
            break;
        case A::KeepSelection:
            if (auto* changing = dynamic_cast<SOUI::EventLVSelChanging*>(evt)) {
                // A new selection of -1 would leave no row selected; cancelling the change keeps
                // the present one.
                if (changing->iNewSel == -1) changing->bCancel = TRUE;
            }
            break;
        case A::LeftBar:
            OnLeftBar(evt);
            break;
        default:
            // The pages and dialogs these routes open come with their own
            // windows; until then the controls do nothing.
            break;
    }
}

void CMainDlg::OnLeftBar(SOUI::EventArgs* evt) {
    auto* changing = dynamic_cast<SOUI::EventLBSelChanging*>(evt);
    if (!changing) return;
    // -1 means no entry, so the change is cancelled and the bar keeps its entry and page.
    if (changing->nNewSel == -1) {
        changing->bCancel = TRUE;
        return;
    }
    // The entries carry their page in their data (no entry shows page 1).
    auto* bar = dynamic_cast<SOUI::SListBox*>(changing->sender);
    // The index is checked against the list before the entry's data is read with it.
    if (!bar || changing->nNewSel < 0 || changing->nNewSel >= bar->GetCount()) return;
    const wchar_t* shown = LeftBarPage(static_cast<long>(bar->GetItemData(changing->nNewSel)));
    // An entry whose data names no page leaves the present page as it is.
    if (!shown) return;
    for (const wchar_t* page : LeftBarPages()) {
        // Compares pointers, not text: LeftBarPage has to return one of the very pointers
        // LeftBarPages lists, or every page would be hidden.
        if (SOUI::SWindow* w = Find(page)) w->SetVisible(page == shown ? TRUE : FALSE, TRUE);
    }
}

// ---- window messages ------------------------------------------------------------------------

SOUI::BOOL CMainDlg::ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                          SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                          SOUI::DWORD dwMsgMapID) {
    using namespace SOUI;
    switch (uMsg) {
        case WM_INITDIALOG:
            // The base class handles the message before OnInitDialog works with the window; its
            // result is then replaced by that of OnInitDialog.
            SHostScaleWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
            lResult = OnInitDialog();
            return TRUE;
        case WM_SIZE:
            // Minimising changes nothing here. Maximised, the restore button shows and the padding
            // is 0; restored, the maximise button shows and the padding is 7. The message then
            // goes on to the base class.
            if (m_initialised && (wParam == SIZE_MAXIMIZED || wParam == SIZE_RESTORED)) {
                const bool max = wParam == SIZE_MAXIMIZED;
                if (SWindow* restore = Find(L"btn_restore")) restore->SetVisible(max ? TRUE : FALSE, TRUE);
                if (SWindow* maximise = Find(L"btn_max")) maximise->SetVisible(max ? FALSE : TRUE, TRUE);
                if (SWindow* root = GetRoot()) root->SetAttribute(L"padding", max ? L"0" : L"7", FALSE);
            }
            break;
        case WM_CLOSE:
            // wParam tells a quit asked for by the program from an ordinary close. For the install
            // variant a nonzero lParam means without a question.
            if (wParam == kCloseQuitSilently) {
                QuitApplication(true, false);
            } else if (wParam == kCloseQuitAndInstall) {
                QuitApplication(lParam != 0, true);
            } else {
                QuitApplication(false, false);
            }
            // The message ends here and does not reach the base class, so the window stays when
            // the user declines to quit.
            lResult = 0;
            return TRUE;
        case WM_COPYDATA: {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            lResult = 0;
            // The size is checked before anything is copied. The length comes from cbData, so the
            // data needs no terminating zero and may contain some.
            if (cds && cds->lpData && cds->cbData <= kMaxHandOverBytes) {
                OnCopyData(std::string(static_cast<const char*>(cds->lpData), cds->cbData));
            }
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == kTrayCmdOpen) ActivateMainWindow();
            if (LOWORD(wParam) == kTrayCmdQuit) QuitApplication(false, false);
            lResult = 0;
            return TRUE;
        case WM_SYSTEM_LOGIN:
            OnSystemLogin();
            lResult = 0;
            return TRUE;
        case WM_SYSTEM_LOGOUT:
            lResult = 0;
            // Before OnInitDialog has set up the sign-on there is nothing to sign out from, and
            // the message is only answered.
            if (m_loginUtil) {
                // wParam is a pointer to the sender's string, or 0 for no message. The string has
                // to live until this is handled, so the message must be sent and waited for, not
                // posted.
                const auto* text = reinterpret_cast<const std::wstring*>(wParam);
                OnSystemLogOut(text ? *text : std::wstring());
            }
            return TRUE;
        case WM_CHILD_CLOSED:
            if (wParam == 1 && m_loginUtil) CZarixUserSystemSink::GetInstance().ForgetLoginDlg();
            lResult = 0;
            return TRUE;
        case WM_SHOW_MAIN:
            ActivateMainWindow();
            lResult = 0;
            return TRUE;
        case WM_PRINT_CMDLINE_FILES:
            OnPrintCmdLineFiles();
            lResult = 0;
            return TRUE;
        case WM_PRINTER_SETTING_CHANGED:
        case WM_PRINT_DROPPED_FILES:
        case WM_UPDATE_RESULT:
        case WM_UPDATE_PROGRESS:
        case WM_UPDATE_DOWNLOADED:
        case WM_PRINT_POSTER:
            // Messages of the pages and dialogs that come with their windows.
            lResult = 0;
            return TRUE;
        default:
            break;
    }
    // The base class comes before WM_UI_CALL; the cases that returned above never reach it.
    if (SHostScaleWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) return TRUE;
    if (uMsg == WM_UI_CALL) {
        // lParam carries the call to run, and its result goes back to the sender as the answer to
        // the message.
        lResult = RunUiCall(lParam);
        return TRUE;
    }
    return FALSE;
}
