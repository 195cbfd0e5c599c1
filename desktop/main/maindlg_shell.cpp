// The main window as the program's shell: the tray icon, the hand-over of a
// second start, quitting, and the kit's hooks it answers (shown, resized,
// pressed, the tray's press and menu).
#include <chrono>
#include <thread>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/addfile/namealias.h"
#include "desktop/main/handover.h"
#include "desktop/main/maindlg.h"
#include "desktop/main/usersystemsink.h"
#include "desktop/printer/qrcodedlg.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/sshellnotifyicon.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/update/updatedlg.h"
#include "desktop/update/updatesetup.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "platform/dialog/filedialog.h"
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

// ---- tray, hand-over, quitting ------------------------------------------------------------

void CMainDlg::ActivateMainWindow() {
    // A hidden start checks for updates on its first activation.
    if (m_hiddenStart) m_updates.Check(false);
    if (m_tray && m_tray->GetIconData().cbSize == kNotifyIconDataSize) {
        Shell_NotifyIconW(NIM_ADD, &m_tray->GetIconData());
    }
    m_hiddenStart = false;
    if (!m_loginUtil) return;
    if (CUserInfo::IsLogin()) {
        ShowWindow(SOUI::SW_RESTORE);
        ShowWindow(SOUI::SW_SHOWNORMAL);
        SetWindowPos(SOUI::HWND_TOPMOST, 0, 0, 0, 0, SOUI::SWP_NOMOVE | SOUI::SWP_NOSIZE);
        SetWindowPos(SOUI::HWND_NOTOPMOST, 0, 0, 0, 0, SOUI::SWP_NOMOVE | SOUI::SWP_NOSIZE);
        SOUI::SetForegroundWindow(m_hWnd);
    } else {
        CZarixUserSystemSink::GetInstance().ShowLoginDlg();
    }
}

void CMainDlg::OnHandOver(const HandOver& handOver) {
    std::wstring names;
    for (const std::wstring& f : handOver.files) names += (names.empty() ? L"" : L" | ") + f;
    ZWLOG(SOUI::LOG_LEVEL_INFO, L"CmdLine:%s", names.c_str());
    switch (handOver.action) {
        case HandOverAction::Refused:
        case HandOverAction::Nothing:
            break;
        case HandOverAction::Activate:
            ActivateMainWindow();
            break;
        case HandOverAction::Quit:
            QuitApplication(true, false);
            break;
        case HandOverAction::Files:
            ActivateMainWindow();
            // Each hand-over keeps its own list until it is printed, so a
            // second one that comes while the first is handled is not lost.
            m_addFiles.Queue(handOver.files);
            Mailbox()->Post([this] { m_addFiles.PrintQueued(); });
            break;
    }
}

void CMainDlg::OnCloseButton() {
    if (!CUserInfo::GetTgt().empty()) {
        // A signed-in user keeps the program running.  Hidden, the window
        // comes back only through the tray icon; while no tray shows it (no
        // tray host has started yet) the window is minimised instead, so the
        // taskbar still leads back to it.
        const bool trayShown = m_tray && TrayShowsIcon(m_tray->GetIconData());
        ShowWindow(trayShown ? SOUI::SW_HIDE : SOUI::SW_MINIMIZE);
    } else {
        QuitApplication(false, false);
    }
}

void CMainDlg::QuitApplication(bool silent, bool runSetup) {
    if (m_quitting) return;
    CAppContext& context = CAppContext::GetInstance();
    const bool hostPrinter = context.IsHostPrinter();
    if (hostPrinter && !silent) {
        const bool busy = CHostPrintModule::GetInstance()->GetPrintInfoCount() > 0;
        const SStringW text = busy ? Tr(L"There is currently a print job in progress. If you exit the smart "
                                        L"print service program, the "
                                        L"print job will be terminated. Are you sure to exit?")
                                   : Tr(L"Exit the smart print service program or shut down the computer, "
                                        L"and remote printing cannot "
                                        L"be performed");
        const SStringW ok = busy ? Tr(L"Exit and terminate the print job") : Tr(L"Quit");
        if (ShowMessageBox(m_hWnd, text.c_str(), Tr(L"Zarix Printer").c_str(), SOUI::MB_OKCANCEL, GetScale(),
                           ok.c_str()) != SOUI::IDOK) {
            return;
        }
    }
    m_quitting = true;
    m_webSocket->SetSink(nullptr);
    if (hostPrinter && !silent) m_webSocket->SendClearTask();
    m_webSocket->Close();
    if (m_tray) Shell_NotifyIconW(NIM_DELETE, &m_tray->GetIconData());
    // A quit nobody confirmed ("-close", SIGTERM at shutdown) fails no job:
    // the job being printed stays with the spooler or in the journal for the
    // next start.  The user's confirmed quit terminates it.
    if (silent) m_hostPrint.LeaveTasks();
    CAsyncTask::GetInstance().CancelAll(true);
    const std::wstring cache = context.GetCacheFileDir();
    if (!cache.empty()) DeleteDirectoryTree(cache.c_str());
    // The downloaded installer runs once the program has ended (the
    // program's entry starts it, after checking it again).
    if (runSetup) ArmUpdateSetup();
    m_startEvent.reset();
    SOUI::SMessageLoop* loop = SOUI::SMessageLoop::GetCurrent();
    // A file chooser open under the quit is cancelled; it returns once this
    // handler does, to code that still uses the window.
    const bool systemDialog = platform::CancelRunningDialogs();
    if (loop->GetRunDepth() > 1 || systemDialog) {
        // Inside a modal loop (a dialog, a menu, a file chooser): the window
        // must outlive the loops that use it.  The dialogs end themselves on the close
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

bool CMainDlg::FinishPendingQuit() {
    if (!m_quitPending) return false;
    m_quitPending = false;
    if (IsWindow()) DestroyWindow();
    return true;
}

// ---- the kit's hooks ------------------------------------------------------------------------

void CMainDlg::CloseByCode(SOUI::WPARAM code, SOUI::LPARAM detail) {
    if (code == kCloseQuitSilently)
        QuitApplication(true, false);
    else if (code == kCloseQuitAndInstall)
        QuitApplication(detail != 0, true);
    else
        QuitApplication(false, false);
}

bool CMainDlg::OnCloseAsked(SOUI::WPARAM code, SOUI::LPARAM detail) {
    CloseByCode(code, detail);
    return true;
}

bool CMainDlg::OnTimer(SOUI::UINT_PTR id) {
    switch (id) {
        case kPrinterListAgainTimerId:
            FetchPrinterListAgain();
            return true;
        case CMainAdvancePage::kPreviewTimerId:
            m_advancePage.StartPreview();
            return true;
        case CMainAdvert::kTimerId:
            m_advert.Fetch();
            return true;
        default:
            return false;
    }
}

void CMainDlg::OnPointerMoved(SOUI::CPoint at) {
    FollowQrCodeHover(Ctl(L"qrcode_img"), Ctl(L"qrcode_mask"),
                      FindChildByName2<SOUI::SImageWnd>(L"device_qrcode"), at,
                      SelectedPrinter().qrStatus == L"enabled");
}

void CMainDlg::OnPointerLeft() {
    if (SOUI::SWindow* mask = Ctl(L"qrcode_mask"); mask && mask->IsVisible()) mask->SetVisible(FALSE, TRUE);
}

void CMainDlg::OnShown(bool shown) {
    if (shown)
        m_advert.RestorePicture();
    else
        m_advert.DropPicture();
}

void CMainDlg::OnResized(WindowSizing sizing) {
    if (sizing == WindowSizing::Minimised) m_advert.DropPicture();
    if (sizing != WindowSizing::Maximised && sizing != WindowSizing::Restored) return;
    if (IsWindowVisible()) m_advert.RestorePicture();
    if (!m_initialised) return;
    const bool max = sizing == WindowSizing::Maximised;
    if (SOUI::SWindow* restore = Ctl(L"btn_restore")) restore->SetVisible(max ? TRUE : FALSE, TRUE);
    if (SOUI::SWindow* maximise = Ctl(L"btn_max")) maximise->SetVisible(max ? FALSE : TRUE, TRUE);
    if (SOUI::SWindow* root = GetRoot()) root->SetAttribute(L"padding", max ? L"0" : L"7", FALSE);
}

void CMainDlg::OnPressed(SOUI::CPoint at) {
    // The toolkit moves the focus only to a control that takes it: a press
    // beside an open name edit (the model line, the panel) would leave it
    // open.
    LeaveRenameEditOutside(at);
}

bool CMainDlg::OnTrayIconPressed() {
    ActivateMainWindow();
    return true;
}

bool CMainDlg::OnMenuCommand(SOUI::UINT id) {
    // The tray menu's entries.
    if (id == kTrayCmdOpen) {
        ActivateMainWindow();
        return true;
    }
    if (id == kTrayCmdQuit) {
        QuitApplication(false, false);
        return true;
    }
    return false;
}
