/*
 * The install and uninstall handlers test the page, ask the host what must hold, store the
 * decision in m_nUserAction and then change m_view or end the wizard through Destroy. Attach must
 * come first: its callbacks are the way back to the wizard thread and the way to end the wizard.
 * Once the user goes ahead, a thread runs SimulateProgress, which hands each step to the wizard
 * thread as a closure instead of touching m_view. That thread follows the wizard through the
 * atomic flags alone.
 */
#include "setup/setupwizard.h"

#include <chrono>
#include <cstdio>

#include "common/textencoding.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sstrutil.h"
#include "setup/utility.h"

namespace {

constexpr int kWindowHeightDp = 466;
constexpr int kExpandedHeightDp = 546;

std::string Encoded(const std::wstring& value) {
    return UrlEncode(SOUI::WideToUtf8(value));
}

}  // namespace

CSetupWizard::CSetupWizard(int mode, int silent, IWizardHost& host, WizardOptions options)
    : m_mode(mode), m_silent(silent), m_host(host), m_options(std::move(options)) {}

CSetupWizard::~CSetupWizard() {
    // Set before the joins: a progress thread tests the flag at each step and leaves, where
    // otherwise it would run through its remaining steps. The joins are needed because the threads
    // hold this, and because destroying a std::thread that is still joinable ends the process.
    m_bDestroyed = true;
    for (std::thread& t : m_progressThreads) {
        if (t.joinable()) t.join();
    }
}

void CSetupWizard::Attach(std::function<bool(std::function<void()>)> runOnUi, std::function<void()> destroy) {
    m_runOnUi = std::move(runOnUi);
    m_destroy = std::move(destroy);
}

void CSetupWizard::OnInitDialog() {
    m_view.page = m_mode == 0 ? WizardPage::Install : WizardPage::Uninstall;
    m_view.capMainVisible = true;
    // Stays off until OnCheckAccess(true); OnBtnInstall tests it again, so a click routed here too
    // early does nothing.
    m_view.installEnabled = false;
}

void CSetupWizard::Destroy(bool closing) {
    // The exchange lets the first caller through alone, so m_destroy runs at most once however
    // many paths end the wizard; m_bClosing keeps what that first caller asked for.
    if (m_bDestroyed.exchange(true)) return;
    if (closing) m_bClosing = true;
    m_view.carouselRunning = false;
    if (m_destroy) m_destroy();
}

void CSetupWizard::OnCheckAccess(bool checked) {
    m_view.checkAccess = checked;
    m_view.installEnabled = checked;
}

// Returns true only after a pass that finds no program. Any answer of the tip but kCloseTipExit
// leads to another search, so a forced close that did not work brings the tip up again, with the
// pid found then.
bool CSetupWizard::CheckProgramClosed() {
    for (;;) {
        pid_t pid = m_host.FindMainProgram(kSetupProgramImage);
        if (pid == 0) {
            // Cleared again so that an uninstallation whose program was
            // closed on the way still shows its progress.
            m_bProgramRunning = false;
            return true;
        }
        m_bProgramRunning = true;
        if (m_host.ShowCloseTip(pid, m_mode != 0) == kCloseTipExit) return false;
    }
}

void CSetupWizard::OnBtnInstall() {
    if (m_view.page != WizardPage::Install || !m_view.installEnabled) return;
    if (m_host.IsSetupOlderThanInstalled()) {
        m_host.ShowMessage(L"当前软件版本低于已经安装的版本，不能覆盖安装", false);
        m_nUserAction = kWizardCancelled;
        Destroy(false);
        return;
    }
    if (!CheckProgramClosed()) {
        m_nUserAction = kWizardCancelled;
        Destroy(true);
        return;
    }
    // An install folder is an absolute path; anything else changes nothing.
    const std::string path = SOUI::WideToUtf8(m_view.editPath);
    if (path.empty() || path[0] != '/') return;
    if (!m_host.HasEnoughDiskSpace(path)) {
        m_host.ShowMessage(L"安装失败！磁盘空间不足", false);
        m_nUserAction = kWizardCancelled;
        Destroy(false);
        return;
    }
    // The installer's thread may act on this as soon as it is stored, so it comes after the last
    // check that can still refuse.
    m_nUserAction = kWizardProceed;
    m_view.capMainVisible = false;
    m_view.page = WizardPage::Installing;
    m_view.heightDp = kWindowHeightDp;
    m_view.carouselRunning = true;
    StartProgressThread(true);
}

void CSetupWizard::OnBtnUninstall() {
    if (m_view.page != WizardPage::Uninstall) return;
    if (!CheckProgramClosed()) {
        m_nUserAction = kWizardCancelled;
        Destroy(true);
        return;
    }
    // The service is stopped off the window's thread (its wait is bounded
    // but may be long); the decision follows once it has stopped, so that
    // the installer removes nothing while the service still runs.
    m_view.capMainVisible = false;
    m_view.page = WizardPage::Uninstalling;
    // The closure must not touch m_view, which belongs to the wizard thread, so the page is
    // changed before it starts. The simulated progress follows on the same thread, after the
    // service call has returned.
    m_progressThreads.emplace_back([this] {
        m_host.CloseService();
        m_nUserAction = kWizardProceed;
        SimulateProgress(false);
    });
}

void CSetupWizard::OnClose() {
    if (m_bDestroyed) return;
    if ((m_mode == 0 && m_view.page == WizardPage::Installing) ||
        (m_mode != 0 && m_view.page == WizardPage::Uninstalling))
        return;
    // An unfinished installation asks first and stays open on Cancel; an uninstallation or a
    // finished installation closes without a question.
    if (!m_bInstallFinished && m_mode == 0) {
        if (!m_host.ShowMessage(L"确定要退出 “岚柯智慧打印” 安装程序？", true)) return;
    }
    m_nUserAction = kWizardCancelled;
    Destroy(true);
}

void CSetupWizard::OnBtnStart() {
    m_nUserAction = kWizardFinished;
    Destroy(true);
}

void CSetupWizard::OnInstallOption() {
    if (m_view.optionsExpanded) {
        m_view.heightDp = kWindowHeightDp;
        m_view.optionArrowSkin = L"skin_window_comboxdown";
        m_view.optionsExpanded = false;
    } else {
        m_view.heightDp = kExpandedHeightDp;
        m_view.optionArrowSkin = L"skin_window_comboxup";
        m_view.optionsExpanded = true;
    }
}

// Examples: /opt gives /opt/ZarixPrinter, / gives /ZarixPrinter, and /opt/zarixprinter comes back
// with its own case kept. The size test comes first, since for a shorter path the subtraction
// would wrap and substr would throw.
std::string CSetupWizard::BrowsedInstallPath(const std::string& folder) {
    static const std::string kLeaf = "ZarixPrinter";
    std::string path = folder;
    if (path.size() >= kLeaf.size() &&
        SOUI::EqualsNoCaseAscii(std::string_view(path).substr(path.size() - kLeaf.size()), kLeaf))
        return path;
    if (path.empty() || path.back() != '/') path += '/';
    return path + kLeaf;
}

void CSetupWizard::OnBtnBrowser() {
    if (!m_view.browseEnabled) return;
    std::string folder;
    if (!m_host.BrowseFolder(&folder) || folder.empty()) return;
    m_view.editPath = SOUI::Utf8ToWide(BrowsedInstallPath(folder));
}

std::string CSetupWizard::LicenseUrl() const {
    return "https://" + m_options.licenceHost +
           "/portal/products/readereula.html?agent=" + Encoded(CUtility::GetAgent()) +
           "&product_id=" + Encoded(CUtility::GetProductId()) +
           "&version=" + Encoded(CUtility::GetProductVersion());
}

std::string CSetupWizard::PrivacyUrl() const {
    return "https://" + m_options.privacyHost +
           "/agreement/zarixprivacy.html?agent=" + Encoded(CUtility::GetAgent()) +
           "&product_id=" + Encoded(CUtility::GetProductId()) +
           "&version=" + Encoded(CUtility::GetProductVersion());
}

std::string CSetupWizard::PostInstallUrl() const {
    return "https://" + m_options.licenceHost + "/dayin/install?agent=" + Encoded(CUtility::GetAgent()) +
           "&product_id=ZarixPrinter&version=" + Encoded(CUtility::GetProductVersion()) +
           "&productname=ZarixPrinter&type=ZarixPrinter_zarix";
}

void CSetupWizard::OpenLicensePage() {
    m_host.OpenUrl(LicenseUrl());
}

void CSetupWizard::OpenPrivacyPage() {
    m_host.OpenUrl(PrivacyUrl());
}

void CSetupWizard::OpenPostInstallPage() {
    m_host.OpenUrl(PostInstallUrl());
}

void CSetupWizard::OnCarouselTimer() {
    if (m_view.carouselRunning) m_view.carouselPage = (m_view.carouselPage + 1) % 2;
}

void CSetupWizard::SetInstallPath(const std::wstring& path) {
    m_view.editPath = path;
}

void CSetupWizard::SetInstalled(bool installed) {
    m_view.browseEnabled = !installed;
    m_view.editPathBackground = installed ? L"#eeeeee" : L"#ffffff";
}

// maximum must not be 0; UpdateInstallProgress sees to that. Example: 1 of 3 is 33.33 and shows
// 33%; 1 of 8 is 12.5 and shows 12%, as a tie goes to the even digit in the default rounding mode.
std::wstring CSetupWizard::InstallProgressText(int position, int maximum) {
    float percent = static_cast<float>(position) * 100.0f / static_cast<float>(maximum);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(percent));
    return L"正在安装... " + SOUI::Utf8ToWide(buf) + L"%";
}

void CSetupWizard::UpdateInstallProgress(int position, int maximum) {
    if (maximum <= 0) return;
    m_view.installText = InstallProgressText(position, maximum);
    m_view.installMax = maximum;
    // Holds the bar within 0 to maximum: 120 of 100 gives 100, -5 gives 0.
    m_view.installPos = position < 0 ? 0 : (position > maximum ? maximum : position);
}

void CSetupWizard::UpdateUninstallProgress(int position) {
    m_view.uninstallText = L"正在卸载... " + std::to_wstring(position) + L"%";
    m_view.uninstallPos = position < 0 ? 0 : (position > 100 ? 100 : position);
}

bool CSetupWizard::WaitProgramClosed(const std::wstring& imageName) {
    // Taken once, before the loop, so that all passes share one limit; the steady clock does not
    // jump when the system time is set. With the default 250 ms and 30000 ms a silent run asks at
    // most about 120 times.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.silentQuitLimitMs);
    for (;;) {
        pid_t pid = m_host.FindMainProgram(imageName);
        if (pid == 0) {
            m_bProgramRunning = false;
            return true;
        }
        bool exitChosen = false;
        if (Silent()) {
            // Asked again after a pause, up to a limit: a program that does
            // not quit counts as a refusal rather than a wait for ever.
            if (std::chrono::steady_clock::now() >= deadline) {
                exitChosen = true;
            } else {
                m_host.AskProgramToQuit();
                std::this_thread::sleep_for(std::chrono::milliseconds(m_options.silentQuitPollMs));
                continue;
            }
        } else {
            m_bProgramRunning = true;
            exitChosen = m_host.ShowCloseTip(pid, m_mode != 0) == kCloseTipExit;
        }
        if (exitChosen) {
            // An installation ends here together with its wizard; for an uninstallation the false
            // alone tells the caller, and decision and wizard stay as they are.
            if (m_mode == 0) {
                m_nUserAction = kWizardCancelled;
                Destroy(true);
            }
            return false;
        }
    }
}

void CSetupWizard::ShowInstallFinished() {
    m_view.carouselRunning = false;
    m_view.page = WizardPage::InstallFinish;
    m_view.capMainVisible = true;
}

void CSetupWizard::ShowInstallFailed(const std::wstring& text) {
    // The progress line behind the message says so too, and the simulated
    // progress no longer moves it.
    m_bInstallFailed = true;
    m_view.installText = L"安装失败";
    m_view.carouselRunning = false;
    if (!Silent() && !m_bDestroyed) m_host.ShowMessage(text, false);
    // In a shown wizard this comes after the message has been answered, so a caller waiting for
    // the decision goes on only then.
    m_nUserAction = kWizardCancelled;
    Destroy(true);
}

void CSetupWizard::ShowUninstallFinished() {
    m_view.page = WizardPage::UninstallFinish;
    m_view.capMainVisible = true;
}

bool CSetupWizard::AskRetry(const std::wstring& text) {
    if (Silent() || m_bDestroyed) return false;
    return m_host.ShowMessage(text, true);
}

void CSetupWizard::ShowNotice(const std::wstring& text) {
    if (!Silent() && !m_bDestroyed) m_host.ShowMessage(text, false);
}

// Leaves m_nUserAction as it is, so the installer still reads the last decision.
void CSetupWizard::CloseByInstaller() {
    Destroy(true);
}

void CSetupWizard::SleepPaced(int ms) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms * m_options.progressPacePercent / 100));
}

void CSetupWizard::StartProgressThread(bool install) {
    m_progressThreads.emplace_back([this, install] { SimulateProgress(install); });
}

// At 100 percent pace the pauses add up to 59 × 30 + 20 × 50 + 19 × 100 = 4670 ms; step 99 has
// none. The loop ends at 99, so the simulation itself never shows 100%.
void CSetupWizard::SimulateProgress(bool install) {
    // An uninstallation also ends its simulated steps when WaitProgramClosed shows the tip, since
    // m_bProgramRunning is then set.
    auto stopped = [this, install] {
        if (m_bDestroyed) return true;
        return install ? InstallEnded() : (m_bUninstallFinished.load() || m_bProgramRunning.load());
    };
    for (int step = 1; step <= 99; ++step) {
        if (stopped()) return;
        if (step < 60)
            SleepPaced(30);
        else if (step < 80)
            SleepPaced(50);
        else if (step < 99)
            SleepPaced(100);
        if (install ? InstallEnded() : m_bUninstallFinished.load()) return;
        if (!m_runOnUi) return;
        bool delivered = m_runOnUi([this, install, step] {
            // Tested once more on the wizard thread: the end may have been reported since the test
            // before, and a late step must not overwrite the final text.
            if (install ? InstallEnded() : m_bUninstallFinished.load()) return;
            if (install)
                UpdateInstallProgress(step, 100);
            else
                UpdateUninstallProgress(step);
        });
        if (!delivered) return;
    }
}
