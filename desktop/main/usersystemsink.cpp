#include "desktop/main/usersystemsink.h"

#include "common/appcontext.h"
#include "desktop/login/loginwindow.h"
#include "desktop/window/uimailbox.h"

CZarixUserSystemSink& CZarixUserSystemSink::GetInstance() {
    static CZarixUserSystemSink sink;
    return sink;
}

void CZarixUserSystemSink::SetReceiver(std::shared_ptr<CUiMailbox> mailbox, SignOnChanged onChanged) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_mailbox = std::move(mailbox);
    m_onChanged = std::move(onChanged);
}

void CZarixUserSystemSink::ForgetReceiver(const CUiMailbox* mailbox) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_mailbox.get() != mailbox) return;
    m_mailbox.reset();
    m_onChanged = nullptr;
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
    std::shared_ptr<CUiMailbox> mailbox;
    SignOnChanged onChanged;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        mailbox = m_mailbox;
        onChanged = m_onChanged;
    }
    if (!mailbox || !onChanged) return;
    // The call runs only while the window is open.
    mailbox->Send([&] { onChanged(signedIn, message); });
}
