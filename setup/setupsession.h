// What the installer's calls do, one object per installer process (the C
// exports of zarixsetup.h forward to one of them; tests make their own with a
// scripted host).
//
// Every call that needs the wizard waits for it at most readyTimeout; a
// wizard that never became ready, or has ended, answers at once with the
// "closed" values: the option getters true, GetInstallPath 0 with an empty
// text, CheckAppStart false, the decision waits -1.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "setup/setupwizard.h"
#include "setup/wizardthread.h"

struct SetupSessionOptions {
    std::chrono::milliseconds readyTimeout{30000};
    // How often a decision wait looks at the decision code.
    std::chrono::milliseconds decisionPoll{50};
    // Whether this process can show the wizard's window; without one only a
    // silent wizard can start.
    bool canShowWindow = false;
    // The view of a wizard that is not silent (wizardwindow.h); none: such a
    // wizard runs unseen with the host's dialogs (tests).
    WizardViewFactory makeView;
    // Called once by the first SetupInit of a wizard that is shown, before
    // its thread starts: what the process's environment needs for the
    // window (setenv is safe only while no other thread runs).
    std::function<void()> prepareProcessForWindow;
    WizardOptions wizard;
};

class CSetupSession {
public:
    CSetupSession(IWizardHost& host, SetupSessionOptions options);
    CSetupSession(const CSetupSession&) = delete;
    CSetupSession& operator=(const CSetupSession&) = delete;

    // Starts the wizard thread and waits until the wizard exists.  False
    // when a second call comes, the thread cannot start, the wizard does not
    // become ready, or a window is asked for where none can be shown.
    bool SetupInit(int mode, int silent);
    void SetSetupInstallPath(const std::wstring& path);
    void SetIsInstalled(bool installed);
    int GetMyTempInfo();
    // Days since the first installation plus 1 (0 for an invalid date);
    // kept, not used.
    void SetInstallDate(const std::string& yyyymmdd, const std::string& today);
    bool CheckAppStart(const std::wstring& imageName);
    int SetupWaitUserAction();
    std::wstring GetInstallPath();
    bool GetCreateIcon();
    bool GetQuickLaunch();
    bool GetAutoStart();
    void UpdateProgress(int position, int maximum);
    int SetupWaitCompleted();
    // In place of SetupWaitCompleted after a failed installation: a shown
    // wizard shows text and ends once the user answered; -1.
    int SetupInstallFailed(const std::wstring& text);
    int UninstallComplete();
    int UninstallWaitComplete();
    // Asks in the shown wizard whether to try a failed step again (the
    // printer removal's prompt); false at once without a started wizard,
    // and false, unasked, for a silent or ended one.
    bool AskRetry(const std::wstring& text);
    // Shows a notice in the shown wizard (an OK button); nothing without a
    // started wizard or for a silent or ended one.
    void ShowNotice(const std::wstring& text);

    CSetupWizard* Wizard() { return m_thread.Wizard(); }
    CWizardThread& Thread() { return m_thread; }
    int InstallDays() const { return m_installDays; }

private:
    // Waits (bounded) until the wizard exists; null when it never will.
    CSetupWizard* Ready();
    // The next decision: polls until one is written or the wizard has ended
    // without one (-1).
    int WaitDecision(CSetupWizard* wizard);

    IWizardHost& m_host;
    const SetupSessionOptions m_options;
    bool m_started = false;  // SetupInit was called
    bool m_running = false;  // and started the wizard thread
    int m_installDays = 0;
    CWizardThread m_thread;
};
