// zarix-setup: the installer host.  Loads libZarixPrinterSetup.so from its
// own folder and calls it in the installer's order; copies the programs of
// its folder into the install folder and records them (setup/installer.h).
//
//   zarix-setup install [--silent] [--dir FOLDER] [--no-shortcut] [--no-menu]
//                       [--no-autostart] [--no-service]
//                       [--printer | --no-printer]
//   zarix-setup uninstall [--silent]
//
// Without --silent the wizard's window leads the user (it needs a display);
// with it nothing is shown and the flags alone decide.  The options the
// wizard reports are narrowed by the flags either way.
//
// The virtual printer is installed where CUPS allows it: by default a
// failure is reported and the rest of the installation stands; --printer
// makes a failure fail the installation; --no-printer leaves it out.  Its
// backend must be root's: run as another user, the setup adds the queue
// only when root has put the backend in place, and otherwise says (on the
// standard error and in the wizard) the command root runs for it.
//
// Exit status 0 when everything is in place (or gone), 1 when the wizard
// refused or a step failed, 2 for a usage error.
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/channelcode.h"
#include "platform/process/process.h"
#include "platform/soui/core/sconv.h"
#include "setup/installer.h"
#include "setup/setupwizard.h"
#include "setup/utf16.h"
#include "setup/utility.h"
#include "setup/virtualprinter.h"

namespace {

struct Exports {
    void (*SetProductInfo)(const char16_t*, const char16_t*, const char16_t*) = nullptr;
    bool (*SetupInit)(int, int) = nullptr;
    void (*SetSetupInstallPath)(const char16_t*) = nullptr;
    void (*SetIsInstalled)(bool) = nullptr;
    bool (*CheckAppStart)(const char16_t*) = nullptr;
    int (*SetupWaitUserAction)() = nullptr;
    int (*GetInstallPath)(char16_t*, int) = nullptr;
    bool (*GetCreateIcon)() = nullptr;
    bool (*GetQuickLaunch)() = nullptr;
    bool (*GetAutoStart)() = nullptr;
    void (*UpdateProgress)(int, int) = nullptr;
    bool (*InstallPrinter)(const char16_t*) = nullptr;
    bool (*UninstallPrinter)() = nullptr;
    int (*SetupWaitCompleted)() = nullptr;
    int (*SetupInstallFailed)(int, const char16_t*) = nullptr;
    int (*UninstallComplete)() = nullptr;
    int (*UninstallWaitComplete)() = nullptr;
    void (*SetupUninit)() = nullptr;
};

template <typename F>
bool Bind(void* lib, const char* name, F* fn) {
    *fn = reinterpret_cast<F>(dlsym(lib, name));
    return *fn != nullptr;
}

bool Load(Exports* e) {
    std::string path = platform::SelfExecutableDir() + "/libZarixPrinterSetup.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "zarix-setup: %s\n", dlerror());
        return false;
    }
    return Bind(lib, "SetProductInfo", &e->SetProductInfo) && Bind(lib, "SetupInit", &e->SetupInit) &&
           Bind(lib, "SetSetupInstallPath", &e->SetSetupInstallPath) &&
           Bind(lib, "SetIsInstalled", &e->SetIsInstalled) && Bind(lib, "CheckAppStart", &e->CheckAppStart) &&
           Bind(lib, "SetupWaitUserAction", &e->SetupWaitUserAction) &&
           Bind(lib, "GetInstallPath", &e->GetInstallPath) && Bind(lib, "GetCreateIcon", &e->GetCreateIcon) &&
           Bind(lib, "GetQuickLaunch", &e->GetQuickLaunch) && Bind(lib, "GetAutoStart", &e->GetAutoStart) &&
           Bind(lib, "UpdateProgress", &e->UpdateProgress) &&
           Bind(lib, "InstallPrinter", &e->InstallPrinter) &&
           Bind(lib, "UninstallPrinter", &e->UninstallPrinter) &&
           Bind(lib, "SetupWaitCompleted", &e->SetupWaitCompleted) &&
           Bind(lib, "SetupInstallFailed", &e->SetupInstallFailed) &&
           Bind(lib, "UninstallComplete", &e->UninstallComplete) &&
           Bind(lib, "UninstallWaitComplete", &e->UninstallWaitComplete) &&
           Bind(lib, "SetupUninit", &e->SetupUninit);
}

int WizardFailed(bool silent) {
    if (!silent)
        std::fprintf(stderr, "zarix-setup: the wizard cannot be shown here (no display?); try --silent\n");
    return 1;
}

// The program did not quit when asked (silent) or the user chose to leave
// the setup in its running-program tip.
int ProgramStillRuns() {
    std::fprintf(stderr, "zarix-setup: ZarixPrinter is running and did not quit; close it and try again\n");
    return 1;
}

// "立即使用": starts the installed desktop program for the user who installs,
// detached from the setup (a session of its own, its standard streams on
// /dev/null), so that it stays when the setup and its terminal end.  Run as
// root through sudo, it starts as the user who called sudo: the desktop
// program is that user's, never root's.  False when it could not start.
bool StartInstalledProgram(const std::string& installDir) {
    const std::string program = installDir + "/ZarixPrinter";
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    std::string userName;
    std::string home;
    const char* sudoUid = std::getenv("SUDO_UID");
    if (uid == 0 && sudoUid && *sudoUid) {
        unsigned long value = 0;
        const char* end = sudoUid + std::strlen(sudoUid);
        auto [stop, ec] = std::from_chars(sudoUid, end, value);
        const struct passwd* pw =
            ec == std::errc() && stop == end ? ::getpwuid(static_cast<uid_t>(value)) : nullptr;
        if (!pw) return false;
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        userName = pw->pw_name;
        home = pw->pw_dir;
    }
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::setsid() < 0) ::_exit(1);
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        if (!userName.empty()) {
            if (::initgroups(userName.c_str(), gid) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(uid, uid, uid) != 0)
                ::_exit(126);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("USER", userName.c_str(), 1);
            ::setenv("LOGNAME", userName.c_str(), 1);
        }
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (::chdir(installDir.c_str()) != 0) ::_exit(127);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The distribution channel of what this setup installs: the code its folder
// (the programs it copies) names, else the build's own, as the installed
// program sends it.  The wizard's web pages carry it.
std::u16string Agent() {
    return WideToUtf16(ProgramAgentCode(SOUI::Utf8ToWide(platform::SelfExecutableDir())));
}

void OnProgress(void* context, int done, int total) {
    static_cast<Exports*>(context)->UpdateProgress(done, total);
}

enum class PrinterChoice { Auto, Required, Skipped };

// What the command line asks of an install.
struct InstallArgs {
    InstallRequest request;  // the entries and the service; the rest is filled later
    PrinterChoice printer = PrinterChoice::Auto;
    bool silent = false;
};

// Reads the install's flags into *args and a --dir into *dir (refused over
// an earlier install, which keeps its folder); false after saying which
// argument is unknown or refused.
bool ParseInstallArgs(int argc, char** argv, bool installed, std::string* dir, InstallArgs* args) {
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc && argv[i + 1][0] == '/' && !installed) {
            *dir = argv[++i];
        } else if (arg == "--silent") {
            args->silent = true;
        } else if (arg == "--no-shortcut") {
            args->request.desktopShortcut = false;
        } else if (arg == "--no-menu") {
            args->request.menuEntry = false;
        } else if (arg == "--no-autostart") {
            args->request.autoStart = false;
        } else if (arg == "--no-service") {
            args->request.installService = false;
        } else if (arg == "--printer") {
            args->printer = PrinterChoice::Required;
        } else if (arg == "--no-printer") {
            args->printer = PrinterChoice::Skipped;
        } else {
            std::fprintf(stderr, "zarix-setup: unknown or refused argument %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

// The wizard from its start to the user's go-ahead, offering dir; the exit
// status when the setup ends there, nothing when the install goes on.
std::optional<int> LeadWizardToGoAhead(Exports& e, const std::string& dir, bool installed, bool silent) {
    const std::u16string version = WideToUtf16(SOUI::Utf8ToWide(ZARIX_FILE_VERSION));
    e.SetProductInfo(u"ZarixPrinter", Agent().c_str(), version.c_str());
    // This program links its own copy of the helpers, apart from the
    // library's: its version check below needs the version too.
    CUtility::SetProductInfo(L"ZarixPrinter", L"", SOUI::Utf8ToWide(ZARIX_FILE_VERSION));
    if (!e.SetupInit(0, silent ? 1 : 0)) return WizardFailed(silent);
    e.SetSetupInstallPath(WideToUtf16(SOUI::Utf8ToWide(dir)).c_str());
    e.SetIsInstalled(installed);
    if (!e.CheckAppStart(u"ZarixPrinter")) return ProgramStillRuns();
    if (e.SetupWaitUserAction() != 1) return 1;
    if (CUtility::IsSetupOlderThanInstalled()) {
        std::fprintf(stderr, "zarix-setup: a newer version is installed\n");
        return 1;
    }
    return std::nullopt;
}

// Completes the request with the wizard's answers (the folder, narrowed
// entries) and what this setup copies; false after saying why the folder
// the user chose cannot be used.
bool TakeWizardAnswers(Exports& e, InstallRequest* request) {
    int needed = e.GetInstallPath(nullptr, 0);
    std::u16string path(static_cast<size_t>(needed) + 1, u'\0');
    e.GetInstallPath(path.data(), needed + 1);
    request->installDir = WideToUtf8Path(Utf16ToWide(path.c_str()));
    const std::string refused = CInstaller::RefusedFolder(request->installDir, request->installService);
    if (!refused.empty()) {
        std::fprintf(stderr, "zarix-setup: %s\n", refused.c_str());
        return false;
    }
    if (!CUtility::HasEnoughDiskSpace(request->installDir)) {
        std::fprintf(stderr, "zarix-setup: less than 1 GiB free for %s\n", request->installDir.c_str());
        return false;
    }
    request->desktopShortcut = request->desktopShortcut && e.GetCreateIcon();
    request->menuEntry = request->menuEntry && e.GetQuickLaunch();
    request->autoStart = request->autoStart && e.GetAutoStart();
    request->sourceDir = platform::SelfExecutableDir();
    // The developers' screenshot tool lies beside the programs in the build
    // folder; a user's install has no use for it.
    request->skipNames = {"soui_screenshot"};
    request->version = SOUI::Utf8ToWide(ZARIX_FILE_VERSION);
    return true;
}

// The virtual printer after the programs are in place, recorded in the
// manifest; false when the install fails with it (it could not be recorded,
// or --printer asked for it and it could not be installed: *failure then
// names it).
bool InstallPrinterStep(Exports& e, const std::string& installDir, PrinterChoice printer,
                        InstallFailure* failure) {
    const std::u16string folder = WideToUtf16(SOUI::Utf8ToWide(installDir));
    if (e.InstallPrinter(folder.c_str())) return CInstaller::AddToManifest(installDir, "printer");
    std::fprintf(stderr, "zarix-setup: the virtual printer could not be installed\n");
    // A user cannot place the backend; root can, with one command.
    const std::string backend = VirtualPrinterBackendDir({}) + "/" + kVirtualPrinterBackendName;
    if (::geteuid() != 0 && !IsSafeBackendFile(backend))
        std::fprintf(stderr,
                     "zarix-setup: its CUPS backend can only be put in place by root; run this command "
                     "as root, then run the setup again:\n  %s\n",
                     VirtualPrinterRootCommand(installDir).c_str());
    if (printer != PrinterChoice::Required) return true;
    failure->subject = SOUI::WideToUtf8(kVirtualPrinterName);
    return false;
}

// The wizard's last page: why the install failed, or the finishing page,
// whose "立即使用" starts the program just installed.
void FinishWizard(Exports& e, bool ok, const InstallFailure& failure, const std::string& installDir) {
    if (!ok) {
        // The wizard says why in place of its finishing page; a program
        // by its name alone, which its few lines hold (the standard error
        // has the whole path).
        const bool program = failure.step == InstallFailure::Step::ProgramCannotStart;
        const std::string subject =
            program ? failure.subject.substr(failure.subject.find_last_of('/') + 1) : failure.subject;
        e.SetupInstallFailed(program ? kSetupFailedProgram : kSetupFailedStep,
                             WideToUtf16(SOUI::Utf8ToWide(subject)).c_str());
    } else if (e.SetupWaitCompleted() == kWizardFinished && !StartInstalledProgram(installDir)) {
        std::fprintf(stderr, "zarix-setup: %s/ZarixPrinter could not be started\n", installDir.c_str());
    }
}

int Install(Exports& e, int argc, char** argv) {
    std::string dir = CUtility::GetInstallLocation();
    const bool installed = !dir.empty();
    if (installed && dir.size() > 1) dir.pop_back();
    if (dir.empty()) dir = CInstaller::DefaultInstallDir();
    InstallArgs args;
    if (!ParseInstallArgs(argc, argv, installed, &dir, &args)) return 2;
    // The folder reaches the wizard and comes back as text: a name of other
    // bytes would be installed under another name.  Refused before anything
    // is made.
    if (!SOUI::IsValidUtf8(dir)) {
        std::fprintf(stderr, "zarix-setup: the install folder's name is not UTF-8 text; choose another\n");
        return 1;
    }
    if (const std::optional<int> status = LeadWizardToGoAhead(e, dir, installed, args.silent)) return *status;
    InstallRequest& request = args.request;
    if (!TakeWizardAnswers(e, &request)) return 1;
    InstallFailure failure;
    bool ok = CInstaller::Install(request, OnProgress, &e, &failure);
    if (!ok) std::fprintf(stderr, "zarix-setup: the installation failed: %s\n", failure.text.c_str());
    if (ok && args.printer != PrinterChoice::Skipped)
        ok = InstallPrinterStep(e, request.installDir, args.printer, &failure);
    FinishWizard(e, ok, failure, request.installDir);
    e.SetupUninit();
    std::printf("%s\n", request.installDir.c_str());
    return ok ? 0 : 1;
}

int Uninstall(Exports& e, int argc, char** argv) {
    bool silent = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--silent") != 0) {
            std::fprintf(stderr, "zarix-setup: unknown argument %s\n", argv[i]);
            return 2;
        }
        silent = true;
    }
    std::string dir = CUtility::GetInstallLocation();
    if (dir.empty()) {
        std::fprintf(stderr, "zarix-setup: nothing is installed\n");
        return 1;
    }
    if (dir.size() > 1) dir.pop_back();
    e.SetProductInfo(u"ZarixPrinter", Agent().c_str(), u"");
    if (!e.SetupInit(1, silent ? 1 : 0)) return WizardFailed(silent);
    if (!e.CheckAppStart(u"ZarixPrinter")) return ProgramStillRuns();
    if (e.SetupWaitUserAction() != 1) return 1;
    // The silent wizard does not stop the service itself; its removal below
    // stops it.
    bool ok = !CInstaller::ManifestHas(dir, "printer") || e.UninstallPrinter();
    ok = CInstaller::Uninstall(dir) && ok;
    // The wizard's finish page waits for the user; a silent one ends here.
    if (silent)
        e.UninstallComplete();
    else
        e.UninstallWaitComplete();
    e.SetupUninit();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: zarix-setup install [--silent] [--dir FOLDER] [--no-shortcut] [--no-menu] "
                     "[--no-autostart] [--no-service] [--printer | --no-printer] | uninstall [--silent]\n");
        return 2;
    }
    Exports e;
    if (!Load(&e)) return 1;
    if (std::strcmp(argv[1], "install") == 0) return Install(e, argc, argv);
    if (std::strcmp(argv[1], "uninstall") == 0) return Uninstall(e, argc, argv);
    std::fprintf(stderr, "zarix-setup: unknown command %s\n", argv[1]);
    return 2;
}
