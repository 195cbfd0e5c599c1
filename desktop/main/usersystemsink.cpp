#include "desktop/main/usersystemsink.h"

#include "common/appcontext.h"
#include "desktop/login/loginwindow.h"
#include "platform/soui/core/ssimplewnd.h"

CZarixUserSystemSink& CZarixUserSystemSink::GetInstance() {
    static CZarixUserSystemSink sink;
    return sink;
}

void CZarixUserSystemSink::ShowLoginDlg() {
    // An open login window is brought to the front and keeps its callback;
    // a success reports through the sign-on manager's sink (this object),
    // so the callback has nothing more to do.
    desktop::ShowLoginWindow(CAppContext::GetInstance().GetMainWnd(), [] {});
}

void CZarixUserSystemSink::EnableLoginDlg(bool enable) {
    desktop::EnableLoginWindow(enable);
}

void CZarixUserSystemSink::ForgetLoginDlg() {
    // The login window keeps its own pointer and clears it when it closes.
}

void CZarixUserSystemSink::CloseLoginDlg() {
    desktop::CloseLoginWindow();
}

void CZarixUserSystemSink::OnLoginStatusChanged(bool signedIn, const std::wstring& message) {
    SOUI::HWND main = CAppContext::GetInstance().GetMainWnd();
    if (!main) return;
    std::wstring text = message;
    SOUI::SendMessage(main, signedIn ? WM_SYSTEM_LOGIN : WM_SYSTEM_LOGOUT,
                      reinterpret_cast<SOUI::WPARAM>(&text), 0);
}
