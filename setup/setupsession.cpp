/*
 * Turns the installer's blocking calls into work on the wizard's own thread. SetupInit starts that
 * thread; later calls get the wizard from Ready, which waits for it, and pass their work to
 * RunOnUiThread. The user's answers travel another way: the wizard leaves a code in m_nUserAction,
 * and WaitDecision polls for it on the caller's thread. Calls that end the wizard then give its
 * thread a bounded time to finish.
 */
#include "setup/setupsession.h"

#include "setup/utility.h"

// Only a reference to host is kept, and SetupInit hands it to the wizard thread, so the host must
// outlive the session.
CSetupSession::CSetupSession(IWizardHost& host, SetupSessionOptions options)
    : m_host(host), m_options(std::move(options)) {}

bool CSetupSession::SetupInit(int mode, int silent) {
    // The flag is set before the checks below, so a first call that fails also uses up the only
    // attempt.
    if (m_started) return false;
    m_started = true;
    if (silent != 1 && !m_options.canShowWindow) return false;
    if (silent != 1 && m_options.prepareProcessForWindow) m_options.prepareProcessForWindow();
    if (!m_thread.Start(mode, silent, m_host, m_options.wizard, m_options.makeView)) return false;
    // Set before the wait, so that after a timeout here later calls can still reach a wizard that
    // becomes ready late.
    m_running = true;
    return m_thread.WaitReady(m_options.readyTimeout);
}

CSetupWizard* CSetupSession::Ready() {
    if (!m_running) return nullptr;
    return m_thread.WaitReady(m_options.readyTimeout) ? m_thread.Wizard() : nullptr;
}

int CSetupSession::WaitDecision(CSetupWizard* wizard) {
    for (;;) {
        // The exchange takes the code and clears it in one step, so each answer is used once and
        // the wait after the installation cannot return the earlier go-ahead.
        int action = wizard->m_nUserAction.exchange(kWizardNoDecision);
        if (action != kWizardNoDecision) return action;
        if (m_thread.IsFinished()) {
            // A decision written just before the end still counts.
            action = wizard->m_nUserAction.exchange(kWizardNoDecision);
            return action != kWizardNoDecision ? action : kWizardCancelled;
        }
        std::this_thread::sleep_for(m_options.decisionPoll);
    }
}

void CSetupSession::SetSetupInstallPath(const std::wstring& path) {
    if (CSetupWizard* w = Ready()) m_thread.RunOnUiThread([w, path] { w->SetInstallPath(path); });
}

void CSetupSession::SetIsInstalled(bool installed) {
    if (CSetupWizard* w = Ready()) m_thread.RunOnUiThread([w, installed] { w->SetInstalled(installed); });
}

int CSetupSession::GetMyTempInfo() {
    Ready();
    return 0;
}

void CSetupSession::SetInstallDate(const std::string& yyyymmdd, const std::string& today) {
    if (!Ready()) return;
    int days = CUtility::GetDaysBetween(today, yyyymmdd);
    // A difference of 0 is stored as 1 and one of 9 as 10; a negative one becomes 0.
    m_installDays = days < 0 ? 0 : days + 1;
}

bool CSetupSession::CheckAppStart(const std::wstring& imageName) {
    CSetupWizard* w = Ready();
    if (!w) return false;
    bool closed = false;
    // The lambda holds references to closed and imageName, so RunOnUiThread must not return while
    // it can still run.
    m_thread.RunOnUiThread([w, &closed, &imageName] { closed = w->WaitProgramClosed(imageName); });
    // In mode 0, which zarix-setup passes for an install, a wizard that is already closing gets
    // time to end before the caller hears the refusal.
    if (!closed && w->Mode() == 0 && w->m_bClosing) m_thread.WaitFinished(m_options.readyTimeout);
    return closed;
}

int CSetupSession::SetupWaitUserAction() {
    CSetupWizard* w = Ready();
    if (!w) return kWizardCancelled;
    // A silent wizard has no user to decide, so polling for an answer would be pointless.
    if (w->Silent()) return kWizardProceed;
    return WaitDecision(w);
}

std::wstring CSetupSession::GetInstallPath() {
    std::wstring path;
    if (CSetupWizard* w = Ready()) m_thread.RunOnUiThread([w, &path] { path = w->GetInstallPath(); });
    return path;
}

bool CSetupSession::GetCreateIcon() {
    bool checked = true;
    if (CSetupWizard* w = Ready())
        m_thread.RunOnUiThread([w, &checked] { checked = w->IsCreateIconChecked(); });
    return checked;
}

bool CSetupSession::GetQuickLaunch() {
    bool checked = true;
    if (CSetupWizard* w = Ready())
        m_thread.RunOnUiThread([w, &checked] { checked = w->IsQuickLaunchChecked(); });
    return checked;
}

bool CSetupSession::GetAutoStart() {
    bool checked = true;
    if (CSetupWizard* w = Ready())
        m_thread.RunOnUiThread([w, &checked] { checked = w->IsAutoStartChecked(); });
    return checked;
}

void CSetupSession::UpdateProgress(int position, int maximum) {
    // A maximum of 0 or less gives no proportion to show, so the call returns without even waiting
    // for the wizard.
    if (maximum <= 0) return;
    if (CSetupWizard* w = Ready())
        m_thread.RunOnUiThread([w, position, maximum] { w->UpdateInstallProgress(position, maximum); });
}

int CSetupSession::SetupWaitCompleted() {
    CSetupWizard* w = Ready();
    if (!w) return kWizardCancelled;
    const bool shown = m_thread.RunOnUiThread([w] { w->ShowInstallFinished(); });
    w->m_bInstallFinished = true;
    // Tested before shown, so a silent wizard answers "proceed" even when the page step did not
    // run.
    if (w->Silent()) return kWizardProceed;
    // A wizard that had ended before shows no finish page; once it was
    // shown, the user's answer counts even when it came at once and the
    // wizard has ended by now.
    if (!shown) return kWizardCancelled;
    w->OpenPostInstallPage();
    return WaitDecision(w);
}

int CSetupSession::SetupInstallFailed(const std::wstring& text) {
    CSetupWizard* w = Ready();
    if (!w) return kWizardCancelled;
    // Ends the simulated progress; the finishing page never shows.
    w->m_bInstallFinished = true;
    m_thread.RunOnUiThread([w, &text] { w->ShowInstallFailed(text); });
    m_thread.WaitFinished(m_options.readyTimeout);
    return kWizardCancelled;
}

int CSetupSession::UninstallComplete() {
    CSetupWizard* w = Ready();
    if (!w) return 0;
    w->m_bUninstallFinished = true;
    m_thread.RunOnUiThread([w] { w->CloseByInstaller(); });
    m_thread.WaitFinished(m_options.readyTimeout);
    return 0;
}

int CSetupSession::UninstallWaitComplete() {
    CSetupWizard* w = Ready();
    if (!w) return kWizardCancelled;
    m_thread.RunOnUiThread([w] { w->ShowUninstallFinished(); });
    w->m_bUninstallFinished = true;
    if (w->Silent()) {
        // Nothing closes a silent wizard but the installer: close it here
        // rather than wait for an end that cannot come.
        m_thread.RunOnUiThread([w] { w->CloseByInstaller(); });
        m_thread.WaitFinished(m_options.readyTimeout);
        return kWizardProceed;
    }
    int action = WaitDecision(w);
    // The answer is already in hand, so a wizard that ends late does not change the result.
    m_thread.WaitFinished(m_options.readyTimeout);
    return action;
}

bool CSetupSession::AskRetry(const std::wstring& text) {
    if (!m_running) return false;
    CSetupWizard* w = Ready();
    if (!w) return false;
    bool retry = false;
    m_thread.RunOnUiThread([w, &retry, &text] { retry = w->AskRetry(text); });
    return retry;
}

void CSetupSession::ShowNotice(const std::wstring& text) {
    if (!m_running) return;
    CSetupWizard* w = Ready();
    if (!w) return;
    m_thread.RunOnUiThread([w, &text] { w->ShowNotice(text); });
}
