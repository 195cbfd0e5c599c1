// The desktop program's receiver of sign-on changes.  It owns the way to
// the login window (opened through desktop/login/loginwindow.h) and hands
// every sign-in and sign-out to the main window through its mailbox: a
// waiting send, so that the main window has taken the change when the
// sign-on object goes on (at start the sign-in with a stored ticket is
// reported on the UI thread itself and handled at once).
//
// Threads: the login-window operations and SetMainWindow run on the UI
// thread; OnLoginStatusChanged comes from any thread (the sign-on object's
// workers).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "usersystem/loginutil.h"

class CMainDlg;
class CUiMailbox;

class CZarixUserSystemSink : public IUserSystemSink {
public:
    static CZarixUserSystemSink& GetInstance();

    // The main window that hears the changes from now on (its mailbox
    // drops them once it is gone).
    void SetMainWindow(CMainDlg* main);
    // main is going: it hears nothing more.
    void ForgetMainWindow(CMainDlg* main);

    void ShowLoginDlg() override;
    void EnableLoginDlg(bool enable) override;
    void ForgetLoginDlg() override;
    void CloseLoginDlg() override;
    void OnLoginStatusChanged(bool signedIn, const std::wstring& message) override;

private:
    std::mutex m_lock;  // m_main, m_mailbox
    CMainDlg* m_main = nullptr;
    std::shared_ptr<CUiMailbox> m_mailbox;
};
