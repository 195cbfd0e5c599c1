#include "desktop/main/usersystemsink.h"

#include "common/appcontext.h"
#include "desktop/login/loginwindow.h"
#include "desktop/main/maindlg.h"

CZarixUserSystemSink& CZarixUserSystemSink::GetInstance() {
    static CZarixUserSystemSink sink;
    return sink;
}

void CZarixUserSystemSink::SetMainWindow(CMainDlg* main) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_main = main;
    m_mailbox = main ? main->Mailbox() : nullptr;
}

void CZarixUserSystemSink::ForgetMainWindow(CMainDlg* main) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_main != main) return;
    m_main = nullptr;
    m_mailbox.reset();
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
    CMainDlg* main = nullptr;
    std::shared_ptr<CUiMailbox> mailbox;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        main = m_main;
        mailbox = m_mailbox;
    }
    if (!mailbox) return;
    // The call runs only while the window is open, so main is alive there.
    mailbox->Send([main, signedIn, &message] {
        if (signedIn)
            main->OnSystemLogin();
        else
            main->OnSystemLogOut(message);
    });
}
