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

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "usersystem/loginutil.h"

class CUiMailbox;

class CZarixUserSystemSink : public IUserSystemSink {
public:
    static CZarixUserSystemSink& GetInstance();

    // What hears a change: a user signed in, or signed out with a message
    // that says why (may be empty).
    using SignOnChanged = std::function<void(bool signedIn, const std::wstring& message)>;
    // The window that hears the changes from now on, run through its
    // mailbox (which drops them once the window is gone).
    void SetReceiver(std::shared_ptr<CUiMailbox> mailbox, SignOnChanged onChanged);
    // The window of that mailbox is going: it hears nothing more.
    void ForgetReceiver(const CUiMailbox* mailbox);

    void ShowLoginDlg() override;
    void EnableLoginDlg(bool enable) override;
    void ForgetLoginDlg() override;
    void CloseLoginDlg() override;
    void OnLoginStatusChanged(bool signedIn, const std::wstring& message) override;

private:
    std::mutex m_lock;  // m_mailbox, m_onChanged
    std::shared_ptr<CUiMailbox> m_mailbox;
    SignOnChanged m_onChanged;
};
