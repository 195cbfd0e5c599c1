// The install and uninstall wizard as state and rules: its pages, the
// controls' states, the checks before anything is installed or removed, the
// decision code the installer's waiting calls read, and the simulated
// progress.  No toolkit window: a view draws View() and routes clicks here;
// without a view (a silent run) the same rules run unseen.
//
// Threads: every operation except the atomic fields and the progress threads
// runs on the wizard thread (setup/wizardthread.h).  The decision code and
// the flags are atomics, since the installer's thread reads and resets them
// and the progress threads read them.
//
// What the wizard needs of the world (the checks, the dialogs, the browser)
// comes through IWizardHost, so that tests give scripted answers.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/buildsettings.h"

enum class WizardPage { Install, Installing, InstallFinish, Uninstall, Uninstalling, UninstallFinish };

// Decision codes of the user as the installer's calls see them.
inline constexpr int kWizardNoDecision = 0;
inline constexpr int kWizardProceed = 1;
inline constexpr int kWizardFinished = 2;
inline constexpr int kWizardCancelled = -1;

// Steps of a failed installation (SetupInstallFailed) and what the wizard
// says for each (English source texts, translated in the context
// "setup_tip"; "%1" is the file or folder).
inline constexpr int kSetupFailedStep = 0;
inline constexpr int kSetupFailedProgram = 1;
inline constexpr const wchar_t* kSetupFailedStepText = L"The installation failed: %1 could not be installed.";
inline constexpr const wchar_t* kSetupFailedProgramText =
    L"The installation failed: %1 cannot start, a library or a file it needs is missing or damaged. Download "
    L"the setup again.";

// End codes of the running-program tip: force close and continue, retry,
// leave the setup.
inline constexpr int kCloseTipForce = 1;
inline constexpr int kCloseTipRetry = 4;
inline constexpr int kCloseTipExit = 2;

class IWizardHost {
public:
    virtual ~IWizardHost() = default;
    virtual bool IsSetupOlderThanInstalled() = 0;
    virtual bool HasEnoughDiskSpace(const std::string& folder) = 0;
    // The running desktop program's pid, 0 when it does not run.
    virtual pid_t FindMainProgram(const std::wstring& imageName) = 0;
    // Asks the running program to quit (its "-close" hand-over).
    virtual void AskProgramToQuit() = 0;
    // Stops the background service, bounded; the result is only logged.
    // Called on a thread of the wizard's own, never on the wizard thread.
    virtual bool CloseService() = 0;
    // A modal message; true when the user answered OK.
    virtual bool ShowMessage(const std::wstring& text, bool okCancel) = 0;
    // The running-program tip for pid; answers one of kCloseTip*.  A forced
    // close has ended the program (or tried to) before it answers.
    virtual int ShowCloseTip(pid_t pid, bool uninstall) = 0;
    // The tip's forced close: asks the program to quit, then ends the
    // process pid (bounded).
    virtual void ForceCloseProgram(pid_t pid) = 0;
    // The folder browser; false when the user cancelled.
    virtual bool BrowseFolder(std::string* folder) = 0;
    virtual void OpenUrl(const std::string& url) = 0;
};

struct WizardOptions {
    // The simulated progress's sleeps in percent of their normal length
    // (tests make them short).
    int progressPacePercent = 100;
    // Silent wait for the program to quit: pause between the passes and the
    // whole time before the wizard gives up.
    int silentQuitPollMs = 250;
    int silentQuitLimitMs = 30000;
    // Hosts of the product's web pages, from the build settings: the
    // product's site (the licence and the finishing page) and the privacy
    // notice's.
    std::string licenceHost = BuildSettings::Get("licenceHost");
    std::string privacyHost = BuildSettings::Get("privacyHost");
};

// What a view shows.  Sizes in dp.
struct WizardView {
    WizardPage page = WizardPage::Install;
    bool capMainVisible = true;
    bool optionsExpanded = false;
    int heightDp = 466;
    bool checkAccess = false;
    bool installEnabled = false;
    bool browseEnabled = true;
    std::wstring editPath;
    std::wstring editPathBackground = L"#ffffff";
    std::wstring optionArrowSkin = L"skin_window_comboxdown";
    bool checkShortcut = true;
    bool checkQuickLaunch = true;
    bool checkAutoStart = true;
    std::wstring installText = L"正在安装... 0%";
    int installPos = 0;
    int installMax = 100;
    std::wstring uninstallText = L"正在卸载... 0%";
    int uninstallPos = 0;
    int carouselPage = 0;
    bool carouselRunning = false;
};

class CSetupWizard {
public:
    // mode 0 install, any other uninstall; silent 1: never shown.
    CSetupWizard(int mode, int silent, IWizardHost& host, WizardOptions options = {});
    ~CSetupWizard();  // waits for the progress threads
    CSetupWizard(const CSetupWizard&) = delete;
    CSetupWizard& operator=(const CSetupWizard&) = delete;

    // Set by the wizard thread before OnInitDialog: runs work on the wizard
    // thread and waits (false when the wizard is gone), and ends the wizard
    // (the window's destruction).
    void Attach(std::function<bool(std::function<void()>)> runOnUi, std::function<void()> destroy);

    // ---- Wizard thread ----
    void OnInitDialog();
    const WizardView& View() const { return m_view; }
    // Clicks and window events.
    void OnCheckAccess(bool checked);
    void OnBtnInstall();
    void OnBtnUninstall();
    void OnClose();     // WM_CLOSE, btn_close, btn_continue
    void OnBtnStart();  // btn_start, btn_uninstall_finish
    void OnInstallOption();
    void OnBtnBrowser();
    void OpenLicensePage();
    void OpenPrivacyPage();
    void OnCarouselTimer();
    // The installer's window operations.
    void SetInstallPath(const std::wstring& path);
    std::wstring GetInstallPath() const { return m_view.editPath; }
    void SetInstalled(bool installed);
    void UpdateInstallProgress(int position, int maximum);
    void UpdateUninstallProgress(int position);
    bool WaitProgramClosed(const std::wstring& imageName);
    void ShowInstallFinished();
    // The installation failed: a shown wizard shows text (OK), then the
    // wizard ends.
    void ShowInstallFailed(const std::wstring& text);
    void ShowUninstallFinished();
    void CloseByInstaller();
    // An OK/Cancel question about one of the installer's own steps (try it
    // again?) on the wizard's window; false, nothing shown, when the wizard
    // is silent or gone.
    bool AskRetry(const std::wstring& text);
    // Shows text with an OK button in a shown wizard; nothing when silent.
    void ShowNotice(const std::wstring& text);
    bool IsCreateIconChecked() const { return m_view.checkShortcut; }
    bool IsQuickLaunchChecked() const { return m_view.checkQuickLaunch; }
    bool IsAutoStartChecked() const { return m_view.checkAutoStart; }

    // ---- Any thread ----
    void OpenPostInstallPage();
    // Address of a web page (values percent-encoded).
    std::string LicenseUrl() const;
    std::string PrivacyUrl() const;
    std::string PostInstallUrl() const;

    int Mode() const { return m_mode; }
    bool Silent() const { return m_silent == 1; }
    std::atomic<int> m_nUserAction{kWizardNoDecision};
    std::atomic<bool> m_bInstallFinished{false};
    std::atomic<bool> m_bInstallFailed{false};
    bool InstallEnded() const { return m_bInstallFinished || m_bInstallFailed; }
    std::atomic<bool> m_bUninstallFinished{false};
    std::atomic<bool> m_bProgramRunning{false};
    std::atomic<bool> m_bClosing{false};
    std::atomic<bool> m_bDestroyed{false};

    // The texts of the install progress: "正在安装... N%", N = position ×
    // 100 / maximum in single precision, rounded as "%.0f" rounds.
    static std::wstring InstallProgressText(int position, int maximum);
    // The folder chosen in the browser with "ZarixPrinter" appended unless
    // it already ends so (without regard to case).
    static std::string BrowsedInstallPath(const std::string& folder);

private:
    bool CheckProgramClosed();
    void Destroy(bool closing);
    void StartProgressThread(bool install);
    void SimulateProgress(bool install);
    void SleepPaced(int ms) const;

    const int m_mode;
    const int m_silent;
    IWizardHost& m_host;
    const WizardOptions m_options;
    WizardView m_view;
    std::function<bool(std::function<void()>)> m_runOnUi;
    std::function<void()> m_destroy;
    std::vector<std::thread> m_progressThreads;
};
