// The desktop program's receiver of sign-on changes.  It owns the way to
// the login window (opened through desktop/login/loginwindow.h) and turns every
// sign-in and sign-out into a message to the main window: WM_SYSTEM_LOGIN
// or WM_SYSTEM_LOGOUT, sent synchronously with the address of the message
// text in wParam (valid while the message is handled).
//
// Threads: the login-window operations run on the UI thread;
// OnLoginStatusChanged comes from any thread (the sign-on object's
// workers); the synchronous send brings it to the UI thread.
#pragma once

#include <string>

#include "platform/soui/core/sdef.h"
#include "usersystem/loginutil.h"

// Messages of the main window (WM_USER + n).
constexpr SOUI::UINT WM_SYSTEM_LOGIN = SOUI::WM_USER + 2;
constexpr SOUI::UINT WM_SYSTEM_LOGOUT = SOUI::WM_USER + 3;

class CZarixUserSystemSink : public IUserSystemSink {
public:
    static CZarixUserSystemSink& GetInstance();

    void ShowLoginDlg() override;
    void EnableLoginDlg(bool enable) override;
    void ForgetLoginDlg() override;
    void CloseLoginDlg() override;
    void OnLoginStatusChanged(bool signedIn, const std::wstring& message) override;
};
