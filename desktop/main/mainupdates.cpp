#include "desktop/main/mainupdates.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/updateinfo.h"
#include "desktop/main/usersystemsink.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/update/updatedlg.h"
#include "desktop/update/updatethread.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/smsgbox.h"

using SOUI::SStringW;

namespace {

// The update thread's reports, carried to the main window through its
// mailbox, posted in order (the query's reply as a copy): a result may open
// a prompt with a modal loop, which must not run inside a call that the
// thread waits for.  A report that comes after the window has gone is
// dropped, so the window is alive whenever one runs.
class CMainUpdateSink : public IUpdateSink {
public:
    CMainUpdateSink(std::shared_ptr<CUiMailbox> mailbox, CMainUpdates* updates)
        : m_mailbox(std::move(mailbox)), m_main(updates) {}

    void OnUpdateResult(const ResObjStruct<update_info>* reply) override {
        std::shared_ptr<ResObjStruct<update_info>> copy;
        if (reply) copy = std::make_shared<ResObjStruct<update_info>>(*reply);
        m_mailbox->Post([main = m_main, copy] { main->OnResult(copy.get()); });
    }
    void OnUpdateProgress(int percent) override {
        m_mailbox->Post([main = m_main, percent] { main->OnProgress(percent); });
    }
    void OnUpdateDownloaded(bool ok, int failure) override {
        m_mailbox->Post([main = m_main, ok, failure] { main->OnDownloaded(ok, failure); });
    }

private:
    std::shared_ptr<CUiMailbox> m_mailbox;
    CMainUpdates* m_main;
};

}  // namespace

CMainUpdates::CMainUpdates(CZarixWindow& window, std::function<void(bool silent, bool install)> quit)
    : m_window(window), m_quit(std::move(quit)) {}

CMainUpdates::~CMainUpdates() {
    EndThreads();
}

void CMainUpdates::End() {
    if (m_dialog && m_dialog->IsWindow()) m_dialog->DestroyWindow();
    EndThreads();
}

std::shared_ptr<CUpdateThread> CMainUpdates::StartThread(int mode, const update_info& offer,
                                                         bool userInitiated) {
    auto thread = std::make_shared<CUpdateThread>(
        UpdateThreadOptions::ForProgram(), std::make_shared<CMainUpdateSink>(m_window.Mailbox(), this));
    thread->SetMode(mode);
    thread->SetUserInitiated(userInitiated);
    thread->SetAutomatic(!userInitiated);
    thread->SetOffer(offer);
    if (!thread->Start()) return nullptr;
    std::erase_if(m_started, [](const std::weak_ptr<CUpdateThread>& t) { return t.expired(); });
    m_started.push_back(thread);
    return thread;
}

void CMainUpdates::EndThreads() {
    // A cancelled transfer ends at libcurl's next progress call (at least
    // once a second); the threads report through the mailbox and never wait
    // for this thread.
    constexpr std::chrono::milliseconds kEndWait{3000};
    std::vector<std::shared_ptr<CUpdateThread>> running;
    if (m_checks) running.push_back(m_checks);
    for (const std::weak_ptr<CUpdateThread>& started : m_started) {
        if (std::shared_ptr<CUpdateThread> thread = started.lock()) running.push_back(std::move(thread));
    }
    m_started.clear();
    for (const auto& thread : running) thread->Cancel();
    // One deadline for all of them: the window's end waits kEndWait at most.
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    for (const auto& thread : running) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!thread->WaitFinished(std::max(left, std::chrono::milliseconds(0))))
            ZLOG(SOUI::LOG_LEVEL_WARN, "an update thread did not end within %lld ms",
                 static_cast<long long>(kEndWait.count()));
    }
}

CUpdateDlg* CMainUpdates::CreateDialog() {
    CUpdateDlg::Hooks hooks;
    // The window's own threads: a download, or a repeated check that the
    // user asked for.
    hooks.start = [this](int mode, const update_info& offer) { return StartThread(mode, offer, true); };
    hooks.onDestroyed = [this](CUpdateDlg* gone) {
        if (m_dialog == gone) m_dialog = nullptr;
    };
    // The quit runs once the update window is gone.
    hooks.quit = [this](bool silent, bool install) {
        m_window.Mailbox()->Post([this, silent, install] { m_quit(silent, install); });
    };
    auto* dlg = new CUpdateDlg(std::move(hooks));
    if (!dlg->Create(m_window.m_hWnd)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "the update window could not be created");
        delete dlg;
        return nullptr;
    }
    dlg->CenterWindow(m_window.m_hWnd);
    m_dialog = dlg;
    return dlg;
}

void CMainUpdates::Check(bool userInitiated) {
    ZLOG(SOUI::LOG_LEVEL_INFO, "CheckUpdate");
    if (!m_checks) {
        m_checks = std::make_shared<CUpdateThread>(
            UpdateThreadOptions::ForProgram(), std::make_shared<CMainUpdateSink>(m_window.Mailbox(), this));
    }
    // A check still running is not started again; it reports with the
    // flags set here.
    m_checks->SetUserInitiated(userInitiated);
    m_checks->SetAutomatic(!userInitiated);
    m_checks->Start();
    if (!userInitiated) return;
    if (!m_dialog && CreateDialog()) m_dialog->SetState(kUpdateChecking);
    if (m_dialog) m_dialog->ShowWindow(SOUI::SW_SHOWNORMAL);
}

void CMainUpdates::OnResult(const ResObjStruct<update_info>* reply) {
    ZLOG(SOUI::LOG_LEVEL_INFO, "OnUpdate Begin");
    switch (DecideUpdateResult(reply)) {
        case UpdateResultStep::NetworkError:
            if (m_dialog) m_dialog->ShowWindow(SOUI::SW_HIDE);
            ShowMessageBox(m_window.m_hWnd,
                           TrIn(L"login", L"Network exception, please try again later").c_str(),
                           m_window.Tr(L"Zarix Printer").c_str(), SOUI::MB_OK, m_window.GetScale());
            return;
        case UpdateResultStep::ShowOffer: {
            const update_info& offer = reply->data;
            if (!m_dialog) {
                ZWLOG(SOUI::LOG_LEVEL_INFO, L"pUpdateInfo info version =%s,md5=%s,downloadUrl=%s",
                      offer.version.c_str(), offer.md5.c_str(), offer.downloadUrl.c_str());
                if (!CreateDialog()) return;
            }
            if (offer.IsForced()) {
                // Nothing but the update window can be used.
                m_dialog->SetWindowPos(SOUI::HWND_TOPMOST, 0, 0, 0, 0, SOUI::SWP_NOMOVE | SOUI::SWP_NOSIZE);
                CZarixUserSystemSink::GetInstance().EnableLoginDlg(false);
                if (SOUI::SWindow* root = m_window.GetRoot()) root->EnableWindow(FALSE, TRUE);
            }
            m_dialog->SetUpdateInfo(offer);
            m_dialog->SetState(kUpdateOffered);
            m_dialog->ShowWindow(SOUI::SW_SHOWNORMAL);
            return;
        }
        case UpdateResultStep::ShowLatest:
            ZLOG(SOUI::LOG_LEVEL_INFO, "OnUpdate No Update");
            if (m_dialog) m_dialog->SetState(kUpdateLatest);
            return;
        case UpdateResultStep::ShowError:
            ZLOG(SOUI::LOG_LEVEL_INFO, "OnUpdate Ret =%d", reply->ret);
            if (m_dialog) {
                const std::wstring format =
                    TrIn(L"dlg_update", L"Upgrade detection failed with error code:%d").c_str();
                m_dialog->ShowErrorPrompt(SStringW(FormatCodeLine(format, reply->ret).c_str()));
            }
            return;
    }
}

void CMainUpdates::OnProgress(int percent) {
    if (m_dialog) m_dialog->SetProgress(percent);
}

void CMainUpdates::OnDownloaded(bool ok, int failure) {
    if (m_dialog) m_dialog->DownloadRes(ok, failure);
}
