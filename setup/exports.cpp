// The C exports: one session per process over the system host.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/soui/core/stranslator.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "platform/soui/ui/stoolkitstart.h"
#include "setup/setupsession.h"
#include "setup/setuptoolkit.h"
#include "setup/systemwizardhost.h"
#include "setup/utf16.h"
#include "setup/utility.h"
#include "setup/virtualprinter.h"
#include "setup/wizardwindow.h"
#include "setup/zarixsetup.h"

namespace {

// The wizard is shown on the desktop's display; without one only a silent
// wizard starts.
SetupSessionOptions WindowOptions() {
    SetupSessionOptions options;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    options.canShowWindow = (x11 && *x11) || (wayland && *wayland);
    options.makeView = [] { return MakeWizardWindowView(WizardWindowOptions{}); };
    // GTK's own texts (the folder chooser) speak the language of the
    // wizard's texts, which the toolkit takes from the language pack.
    options.prepareProcessForWindow = [] {
        if (SOUI::SToolkitStart::HasLanguagePack(CSetupToolkit::DefaultResourceFolder()))
            SOUI::SGtkBackend::UseTextLanguage("zh_CN");
    };
    return options;
}

CSetupSession& Session() {
    // Made on first use and never destroyed: the wizard thread may still
    // run while the process ends.
    static CSystemWizardHost* host = new CSystemWizardHost();
    static CSetupSession* session = new CSetupSession(*host, WindowOptions());
    return *session;
}

std::string Today() {
    time_t now = ::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%4d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return buf;
}

// source translated in the setup's context with arg for its "%1".
std::wstring TranslatedWith(const wchar_t* source, const std::wstring& arg) {
    std::wstring text = SOUI::TR(source, L"setup_tip").c_str();
    const size_t at = text.find(L"%1");
    if (at != std::wstring::npos) text.replace(at, 2, arg);
    return text;
}

}  // namespace

extern "C" {

bool CheckAppStart(const char16_t* processName) {
    return Session().CheckAppStart(Utf16ToWide(processName));
}

bool GetAutoStart(void) {
    return Session().GetAutoStart();
}

bool GetCreateIcon(void) {
    return Session().GetCreateIcon();
}

int GetInstallPath(char16_t* buffer, int size) {
    return CopyUtf16Bounded(Session().GetInstallPath(), buffer, size);
}

int GetMyTempInfo(const char16_t*, const char16_t*) {
    return Session().GetMyTempInfo();
}

bool GetQuickLaunch(void) {
    return Session().GetQuickLaunch();
}

bool InstallPrinter(const char16_t* driverFolder) {
    const std::string folder = WideToUtf8Path(Utf16ToWide(driverFolder));
    const int result = InstallVirtualPrinter(folder);
    // A user's install cannot place the backend: the wizard says who can.
    if (result == kVirtualPrinterNeedsRoot)
        Session().ShowNotice(TranslatedWith(kVirtualPrinterNeedsRootText,
                                            SOUI::Utf8ToWide(VirtualPrinterRootCommand(folder))));
    // A scheduler that would let anybody print in another's name gets no
    // queue: the wizard says what its administrator must change.
    if (result == kVirtualPrinterUnauthenticated)
        Session().ShowNotice(TranslatedWith(kVirtualPrinterUnauthenticatedText, L""));
    return result == 0;
}

void SetInstallDate(const char16_t* yyyymmdd) {
    Session().SetInstallDate(WideToUtf8Path(Utf16ToWide(yyyymmdd)), Today());
}

void SetIsInstalled(bool installed) {
    Session().SetIsInstalled(installed);
}

void SetProductInfo(const char16_t* productId, const char16_t* agent, const char16_t* version) {
    CUtility::SetProductInfo(Utf16ToWide(productId), Utf16ToWide(agent), Utf16ToWide(version));
}

void SetSetupInstallPath(const char16_t* path) {
    Session().SetSetupInstallPath(Utf16ToWide(path));
}

bool SetupInit(int mode, int silent) {
    return Session().SetupInit(mode, silent);
}

void SetupUninit(void) {}

int SetupInstallFailed(int step, const char16_t* subject) {
    return Session().SetupInstallFailed(TranslatedWith(
        step == kSetupFailedProgram ? kSetupFailedProgramText : kSetupFailedStepText, Utf16ToWide(subject)));
}

int SetupWaitCompleted(void) {
    return Session().SetupWaitCompleted();
}

int SetupWaitUserAction(void) {
    return Session().SetupWaitUserAction();
}

int UninstallComplete(void) {
    return Session().UninstallComplete();
}

bool UninstallPrinter(void) {
    // A queue that cannot be deleted is asked about in the shown wizard.
    VirtualPrinterTarget target;
    target.askRetry = [](const std::wstring& prompt) {
        return Session().AskRetry(SOUI::TR(prompt.c_str(), L"setup_tip").c_str());
    };
    return UninstallVirtualPrinter(target) == 0;
}

int UninstallWaitComplete(void) {
    return Session().UninstallWaitComplete();
}

void UpdateProgress(int position, int maximum) {
    Session().UpdateProgress(position, maximum);
}

}  // extern "C"
