// The main window: its pure decisions, the object, its initialisation and
// the account state (sign-in and sign-out).
#include "desktop/main/maindlg.h"

#include <chrono>
#include <thread>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/main/handover.h"
#include "desktop/main/usersystemsink.h"
#include "desktop/pay/paidprint.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/sshellnotifyicon.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/update/updatedlg.h"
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
#include "task/desktoplauncher.h"
#include "task/hostprinttask.h"
#include "task/printertask.h"
#include "task/printstatussender.h"
#include "task/printtask.h"
#include "task/sockettask.h"
#include "usersystem/logintask.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

using SOUI::SStringW;

// ---- decisions ------------------------------------------------------------------

IndicatorChange IndicatorAfterMessage(int action, const SocketInfo* info) {
    if (action == SOCKET_ACTION_CLOSED) return IndicatorChange::NotConnected;
    if (action != SOCKET_ACTION_LOGIN && action != SOCKET_ACTION_HEART) return IndicatorChange::Keep;
    if (!info) return IndicatorChange::Keep;
    const auto* reply = dynamic_cast<const SocketBoolReply*>(info);
    return info->code == 0 && reply && reply->data ? IndicatorChange::Connected
                                                   : IndicatorChange::NotConnected;
}

PrinterListOutcome DecidePrinterList(bool hasData, bool empty, bool pending, bool member) {
    if (!hasData) return PrinterListOutcome::Ignore;
    if (empty && pending && !member) return PrinterListOutcome::ScanPage;
    return PrinterListOutcome::SignedInPanel;
}

// ---- the object -------------------------------------------------------------------

CMainDlg::CMainDlg(ProgramStart start)
    : CZarixWindow(L"LAYOUT:XML_MAINWND", L"main"),
      m_start(std::move(start)),
      m_addFiles(*this, MainAddFilesPort{
                            [this](const SOUI::SStringW& text, int type) { ShowToast(text, type); },
                            [this] { OnBtnAddPrinter(); },
                            [this] { StartPrinterListTask(TASK_TYPE_PRINTER_LIST); },
                            [this] { StartPrintListTask(); },
                        }),
      m_scanPage(*this, CHostPrintersModule::GetInstance(),
                 MainScanPort{
                     [this] { return m_pageState; },
                     [this](int state) { SetPageState(state); },
                     [this](const SOUI::SStringW& text, int type) { ShowToast(text, type); },
                     [this](const std::wstring& serial, bool share, bool confirmed) {
                         SetPageState(kPageSignedIn);
                         StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
                         if (!confirmed) return;
                         if (share)
                             ShowShareDlgFor(m_hostPrinters->FindPrinterBySn(SOUI::SStringW(serial.c_str())));
                         else
                             ShowAddedPrinterSettingDlg(SOUI::SStringW(serial.c_str()));
                     },
                 }) {
    m_webSocket = &CWebSocketClient::GetInstance();
    m_webSocket->SetSink(this);
    m_hostPrinters = CHostPrintersModule::GetInstance();
    if (SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr()) {
        center->addEvent<EventMianDlgClose>();
    }
}

CMainDlg::~CMainDlg() {
    m_webSocket->SetSink(nullptr);
    // The update window calls back into this window: it goes first.
    m_updates.End();
    if (SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr()) {
        center->removeEvent(EventMianDlgClose::EventID);
    }
}

void CMainDlg::OnFinalMessage(SOUI::HWND hWnd) {
    // Nothing is handed to a window that is gone.
    CAppContext& context = CAppContext::GetInstance();
    if (context.GetMainWnd() == hWnd) context.SetMainWnd(nullptr);
    CZarixUserSystemSink::GetInstance().ForgetReceiver(Mailbox().get());
    // The sign-out's toast has no parent: it ends with the program's window.
    DestroyAllToasts();
    CZarixWindow::OnFinalMessage(hWnd);
}

int CMainDlg::Post(CTask* task) {
    std::unique_ptr<CTask> owned(task);
    if (m_quitting) return -1;
    return Tasks().Post(std::move(owned));
}

// ---- initialisation -------------------------------------------------------------

void CMainDlg::OnOpened() {
    CAppContext& context = CAppContext::GetInstance();
    // The service and its tasks watch this object to know that the desktop
    // program runs (and leave host printing to it).
    m_startEvent = platform::NamedObject::Create(kDesktopPresenceObject);
    CUtility::StartServiceIfStopped();

    const bool verySilent = m_start.verySilent;
    m_hiddenStart = m_start.hidden;
    // The documents on this start's own command line wait in the queue of
    // the hand-overs until a user is signed in and the printer list is
    // loaded; the queue holds them from here on.
    m_addFiles.Queue(std::move(m_start.files));
    m_start.files.clear();

    context.SetMainWnd(m_hWnd);
    m_initialised = true;
    m_tray = FindChildByName2<SShellNotifyIcon>(L"tray_main");
    // A start by the service ("-verysilent") keeps the tray icon: it is the
    // user's way to the window, which stays closed until asked for.

    if (!context.IsShowNew()) {
        if (SOUI::SWindow* badge = Ctl(L"new_ico")) badge->SetVisible(FALSE);
    }
    // The avatar is drawn inside a rounded frame by its skin; the toolkit
    // clips child windows to their rectangles, so no region is needed.
    CreateListAdapters();
    m_advancePage.Init();
    m_addFiles.RegisterDrops();
    m_printerListPending = true;
    ShowConnection(false);

    m_loginUtil = &CLoginUtil::GetInstance();
    CZarixUserSystemSink::GetInstance().SetReceiver(Mailbox(),
                                                    [this](bool signedIn, const std::wstring& message) {
                                                        if (signedIn)
                                                            OnSystemLogin();
                                                        else
                                                            OnSystemLogOut(message);
                                                    });
    m_loginUtil->SetSink(&CZarixUserSystemSink::GetInstance());
    // With a stored ticket the sign-in is reported inside this call (on
    // this thread, so OnSystemLogin runs at once).
    m_loginUtil->StartAutoLogin();
    StartListenLoginTask();
    if (!CUserInfo::IsLogin()) {
        SetPageState(kPageScanning);
        m_scanPage.Start();
    }

    if (!m_hiddenStart) {
        if (CUserInfo::IsLogin()) {
            ShowWindow(SOUI::SW_SHOWNORMAL);
        } else {
            CZarixUserSystemSink::GetInstance().ShowLoginDlg();
        }
        m_updates.Check(false);
    }
    CUtility::ReportUsage(verySilent ? L"启动量_服务调用" : L"100001",
                          SStringW(Utf8ToWide(CUserInfo::GetUserInfo().userId)));
    const std::wstring debugMarker = Utf8ToWide(platform::SelfExecutableDir()) + L"/debug.dll";
    if (IsPathExist(debugMarker.c_str())) {
        if (SOUI::SWindow* bind = Ctl(L"btn_bind_printer")) bind->SetVisible(TRUE);
    }
}

// ---- sign-in and sign-out ------------------------------------------------------

void CMainDlg::OnSystemLogin() {
    ZLOG(SOUI::LOG_LEVEL_INFO, "OnSystemLogin begin");
    CZarixUserSystemSink::GetInstance().CloseLoginDlg();
    // SetPageState shows the account panel (and the left bar for its kind).
    SetPageState(kPageLoading);
    ShowFirstPage();
    CUtility::ReportSignIn(SStringW(Utf8ToWide(CUserInfo::GetUserInfo().userId)));
    ShowUser();
    // The fast-print code images of the account before go with it.
    const std::wstring qrcodes = CAppContext::GetInstance().GetQrcodeDir();
    if (!qrcodes.empty()) DeleteDirectoryTree(qrcodes.c_str());
    StartPrinterListTask(TASK_TYPE_PRINTER_LIST);
    StartPrintListTask();
    ConnectWebSocket();
    StartPollStaticTask();
    m_advert.Schedule();
    if (!m_hiddenStart) ShowWindow(SOUI::SW_SHOWNORMAL);
}

void CMainDlg::OnSystemLogOut(const std::wstring& message) {
    // Before the window's start has reached the sign-on nothing is signed in.
    if (!m_loginUtil) return;
    ZLOG(SOUI::LOG_LEVEL_INFO, "OnSystemLogOut");
    // Why the account went (an expired sign-on, ...), before the login
    // window returns; the main window goes with the account.
    if (!message.empty()) ::ShowToast(nullptr, SStringW(message), GetScale(), TOAST_INFO);
    // The window comes back at the size it opened with: the layout's at the
    // window's scale (a restore from maximised, and a size the user dragged,
    // are undone).
    SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_RESTORE);
    const SOUI::CSize opened = CalcWindowSize();
    SetWindowPos(nullptr, 0, 0, opened.cx, opened.cy,
                 SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_HIDEWINDOW);
    ShowWindow(SOUI::SW_HIDE);
    // Dialogs over the window end themselves.
    if (SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr()) {
        EventMianDlgClose evt;
        center->FireEventSync(&evt);
    }
    if (CAppContext::GetInstance().IsHostPrinter()) m_webSocket->SendClearTask();
    Tasks().CancelAll();
    CAsyncTask::GetInstance().CancelAll(true);
    m_webSocket->Close();
    m_hostPrinters->Clear();
    m_hostPrint.Clear();
    CAppContext::GetInstance().SetHostPrinterFlag(false);
    ClearAccountLists();
    m_advert.Hide();
    m_printerListPending = true;
    ShowConnection(false);
    StartListenLoginTask();
    StartPollStaticTask();
    // Signed out, the window shows the loading page under the login window
    // until the next sign-in's printer list chooses its page.
    SetPageState(kPageLoading);
    if (!m_hiddenStart) CZarixUserSystemSink::GetInstance().ShowLoginDlg();
}
