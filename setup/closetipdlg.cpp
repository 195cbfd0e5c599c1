/*
 * Shows the running-program tip and turns its buttons into the dialog's end code.
 * ProcessWindowMessage sets the texts and the position once at initialisation; _HandleEvent then
 * answers the commands, and for a forced close it runs the stored callback on m_pid before ending
 * the dialog. Other messages and events go to the base class.
 */
#include "setup/closetipdlg.h"

#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/swnd.h"
#include "setup/setupwizard.h"

CCloseTipDlg::CCloseTipDlg(pid_t pid, bool uninstall, std::function<void(pid_t)> forceClose)
    : SOUI::SHostDialog(L"LAYOUT:XML_SETUP_TIP"),
      m_pid(pid),
      m_uninstall(uninstall),
      m_forceClose(std::move(forceClose)) {}

const wchar_t* CCloseTipDlg::UninstallTip() {
    return L"Program files cannot be removed while Zarix Printer runs.";
}

SOUI::BOOL CCloseTipDlg::ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                              SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                              SOUI::DWORD dwMsgMapID) {
    if (uMsg == SOUI::WM_INITDIALOG && dwMsgMapID == 0) {
        SetWindowText(SOUI::TR(GetHostAttr().title, GetHostAttr().trCtx).c_str());
        if (m_uninstall) {
            // The layout already holds the installation's text, so only an uninstallation replaces
            // it; without a child named "tip" the dialog keeps what the layout gives.
            if (SOUI::SWindow* tip = FindChildByName(L"tip"))
                tip->SetWindowText(SOUI::TR(UninstallTip(), L"setup_tip"));
        }
        // The dialog's own initialisation runs as well; then the tip goes
        // over the wizard that owns it (a display without a window manager
        // would leave it in the screen's corner).
        const SOUI::BOOL handled =
            SOUI::SHostDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
        CenterWindow();
        return handled;
    }
    return SOUI::SHostDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

SOUI::BOOL CCloseTipDlg::_HandleEvent(SOUI::EventArgs* evt) {
    if (evt->GetID() == SOUI::EventCmd::EventID) {
        switch (evt->idFrom) {
            case kCloseTipForce:
                // Runs before EndDialog, so the attempt to end the program is over when the caller
                // looks for it again. An empty std::function would throw when called, hence the
                // test.
                if (m_forceClose) m_forceClose(m_pid);
                EndDialog(kCloseTipForce);
                return TRUE;
            case kCloseTipRetry:
                EndDialog(kCloseTipRetry);
                return TRUE;
            case kCloseTipExit:
                EndDialog(kCloseTipExit);
                return TRUE;
            default:
                break;
        }
    }
    return SOUI::SHostDialog::_HandleEvent(evt);
}
