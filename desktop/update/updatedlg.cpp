/*
 * Drives the update window: button events are routed to actions, the actions start or cancel a
 * worker thread through hooks, and results handed in from outside change the panels. The number in
 * m_state is what ties this together, since it selects the visible panels, the meaning of Retry
 * and the steps of closing. The rules themselves come from the presenter functions, and this class
 * carries them out on the controls. Closing ends in the deletion of the object, so a caller of
 * OnClose must not touch it afterwards.
 */
#include "desktop/update/updatedlg.h"

#include <utility>

#include "desktop/uicontrol/smsgboxex.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/smsgbox.h"

using SOUI::SStringW;

CUpdateDlg::CUpdateDlg(Hooks hooks)
    : CZarixWindow(L"LAYOUT:XML_UPDATE_DLG", L"dlg_update"), m_hooks(std::move(hooks)) {}

CUpdateDlg::~CUpdateDlg() {
    // A download still running reports to nobody.
    if (m_thread) m_thread->Cancel();
}

void CUpdateDlg::OnFinalMessage(SOUI::HWND hWnd) {
    CZarixWindow::OnFinalMessage(hWnd);
    // The hook is moved into a local first, so it is gone from m_hooks while it runs. It still
    // receives a valid object, and it must not delete it, as the next line does.
    if (auto onDestroyed = std::move(m_hooks.onDestroyed)) onDestroyed(this);
    delete this;
}

void CUpdateDlg::OnOpened() {
    SetState(m_state);
}

bool CUpdateDlg::OnCloseAsked(SOUI::WPARAM, SOUI::LPARAM) {
    OnClose(false);
    return true;
}

// Stores the state before it touches the controls, then sets all the panels, so that nothing of
// the earlier state stays visible. State 2, for example, shows the update panel and the progress
// but hides both buttons. A control missing from the layout is skipped.
void CUpdateDlg::SetState(int state) {
    m_state = state;
    const UpdatePanels panels = PanelsOf(state);
    auto show = [this](const wchar_t* name, bool visible) {
        if (SOUI::SWindow* w = Ctl(name)) w->SetVisible(visible ? TRUE : FALSE, TRUE);
    };
    show(L"checking_panel", panels.checking);
    show(L"update_panel", panels.update);
    show(L"btn_update", panels.buttons);
    show(L"btn_no_update", panels.buttons);
    show(L"download_pro", panels.progress);
    show(L"download_status", panels.progress);
    show(L"lastest_panel", panels.latest);
}

void CUpdateDlg::SetUpdateInfo(const update_info& offer) {
    m_offer = offer;
    if (SOUI::SWindow* version = Ctl(L"version"))
        version->SetWindowText(SStringW(VersionLineOf(offer.version.str()).c_str()));
    if (SOUI::SWindow* desc = Ctl(L"edit_update_info")) desc->SetWindowText(offer.upgradeDesc);
}

void CUpdateDlg::SetProgress(int percent) {
    ZLOG(SOUI::LOG_LEVEL_INFO, "update progress = %d", percent);
    auto* bar = static_cast<SOUI::SProgress*>(Ctl(L"download_pro"));
    // Without the bar the status text is left alone too.
    if (!bar) return;
    if (SOUI::SWindow* status = Ctl(L"download_status"))
        status->SetWindowText(
            SStringW(FormatPercentLine(Tr(L"Downloading... %d%%").c_str(), percent).c_str()));
    bar->SetValue(percent);
}

void CUpdateDlg::DownloadRes(bool success, int failure) {
    if (success) {
        if (auto* bar = static_cast<SOUI::SProgress*>(Ctl(L"download_pro"))) bar->SetValue(100);
        ZLOG(SOUI::LOG_LEVEL_INFO, "update download success");
        // The quit hook runs before OnClose, because m_hooks may be gone after it. The state goes
        // back to 0 in between, for which CloseStepsOf asks no cancel.
        if (m_hooks.quit) m_hooks.quit(m_offer.force != 0, true);
        SetState(kUpdateChecking);
        OnClose(true);  // the object may be gone now
        return;
    }
    const SStringW text = Tr(DownloadFailureText(failure));
    if (SOUI::SWindow* status = Ctl(L"download_status")) status->SetWindowText(text);
    ZWLOG(SOUI::LOG_LEVEL_WARN, L"update download fail %s", text.c_str());
    ShowErrorPrompt(text);
}

int CUpdateDlg::Ask(const SStringW& text, const SStringW& caption, const SStringW& ok,
                    const SStringW& cancel) {
    if (m_hooks.ask) return m_hooks.ask(m_hWnd, text, caption, ok, cancel);
    return ShowMessageBox(m_hWnd, text.c_str(), caption.c_str(), SOUI::MB_OKCANCEL, GetScale(),
                          ok.IsEmpty() ? nullptr : ok.c_str(), cancel.IsEmpty() ? nullptr : cancel.c_str());
}

// Any answer but OK closes the window. With a forced offer OnClose then asks a second question,
// and refusing that one keeps the window open.
void CUpdateDlg::ShowErrorPrompt(const SStringW& text) {
    if (Ask(text, Tr(L"Prompt"), Tr(L"Retry"), Tr(L"Cancel")) == SOUI::IDOK) {
        OnRetry();
    } else {
        OnClose(false);
    }
}

void CUpdateDlg::OnRetry() {
    ZLOG(SOUI::LOG_LEVEL_INFO, "update download fail Click Retry");
    switch (RetryOf(m_state)) {
        case RetryStep::Recheck:
            SetState(kUpdateChecking);
            // Without a start hook the pointer becomes null, which OnClose reads as having no
            // thread.
            m_thread = m_hooks.start ? m_hooks.start(CUpdateThread::kQuery, m_offer) : nullptr;
            break;
        case RetryStep::Download:
            StartDownload();
            break;
        case RetryStep::RestartDownload:
            // The bar still stands where the failed download left it, so it is set back first.
            SetProgress(0);
            StartDownload();
            break;
        case RetryStep::Nothing:
            break;
    }
}

void CUpdateDlg::StartDownload() {
    SetState(kUpdateDownloading);
    // The earlier thread, if any, is let go; it ends its run on its own.
    if (m_thread) m_thread->Cancel();
    m_thread = m_hooks.start ? m_hooks.start(CUpdateThread::kDownload, m_offer) : nullptr;
}

void CUpdateDlg::OnClose(bool skipQuestion) {
    if (m_closing || !IsWindow()) return;
    // For a forced offer in state 2 with a thread, a plain close asks, cancels, quits and
    // destroys. With skipQuestion it neither asks nor quits.
    const CloseSteps steps = CloseStepsOf(skipQuestion, m_offer.IsForced(), m_state, m_thread != nullptr);
    if (steps.askForced &&
        Ask(Tr(L"This application needs to be forcibly upgraded. It will not be available after shutdown. "
               L"Please upgrade!"),
            Tr(L"Zarix Printer"), SStringW(), SStringW()) != SOUI::IDOK) {
        return;
    }
    // Set after the question, so that a refused close can be tried again; from here on a nested
    // call returns at once.
    m_closing = true;
    if (steps.cancelThread && m_thread) m_thread->Cancel();
    if (steps.quitProgram && m_hooks.quit) m_hooks.quit(true, false);
    // Must stay last: the destroyed window leads to OnFinalMessage, which deletes this object.
    DestroyWindow();
}

void CUpdateDlg::RunAction(UpdateAction action) {
    switch (action) {
        case UpdateAction::Minimise:
            SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_MINIMIZE, 0);
            break;
        case UpdateAction::Close:
            OnClose(false);
            break;
        case UpdateAction::StartDownload:
            StartDownload();
            break;
        case UpdateAction::Retry:
            OnRetry();
            break;
    }
}

SOUI::BOOL CUpdateDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(UpdateRoutes(), evt, [this](UpdateAction action, SOUI::EventArgs*) {
        RunAction(action);
        return true;
    });
    // Events that no route takes go on to the base class.
    return routed ? TRUE : CZarixWindow::_HandleEvent(evt);
}
