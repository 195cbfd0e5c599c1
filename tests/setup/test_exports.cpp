// The shared library as the installer host loads it: the 19 functions by
// name, and the installer's orders of calls.  The library keeps one wizard
// per process, so each road runs in a child process of its own that loads
// the library afresh and reports the checks that failed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/tempdir.h"

namespace {

struct Exports {
    void* handle = nullptr;
    void (*SetProductInfo)(const char16_t*, const char16_t*, const char16_t*);
    bool (*SetupInit)(int, int);
    void (*SetSetupInstallPath)(const char16_t*);
    void (*SetIsInstalled)(bool);
    void (*SetInstallDate)(const char16_t*);
    int (*GetMyTempInfo)(const char16_t*, const char16_t*);
    bool (*CheckAppStart)(const char16_t*);
    int (*SetupWaitUserAction)();
    int (*GetInstallPath)(char16_t*, int);
    bool (*GetCreateIcon)();
    bool (*GetQuickLaunch)();
    bool (*GetAutoStart)();
    void (*UpdateProgress)(int, int);
    int (*SetupWaitCompleted)();
    int (*UninstallComplete)();
    int (*UninstallWaitComplete)();
    void (*SetupUninit)();

    bool Load(std::string* error) {
        const char* build = std::getenv("ZARIX_BUILD_DIR");
        std::string path = std::string(build ? build : ".") + "/bin/libZarixPrinterSetup.so";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *error = dlerror();
            return false;
        }
        bool ok = true;
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            if (!fn) {
                *error += std::string("missing ") + name + "\n";
                ok = false;
            }
        };
        get(SetProductInfo, "SetProductInfo");
        get(SetupInit, "SetupInit");
        get(SetSetupInstallPath, "SetSetupInstallPath");
        get(SetIsInstalled, "SetIsInstalled");
        get(SetInstallDate, "SetInstallDate");
        get(GetMyTempInfo, "GetMyTempInfo");
        get(CheckAppStart, "CheckAppStart");
        get(SetupWaitUserAction, "SetupWaitUserAction");
        get(GetInstallPath, "GetInstallPath");
        get(GetCreateIcon, "GetCreateIcon");
        get(GetQuickLaunch, "GetQuickLaunch");
        get(GetAutoStart, "GetAutoStart");
        get(UpdateProgress, "UpdateProgress");
        get(SetupWaitCompleted, "SetupWaitCompleted");
        get(UninstallComplete, "UninstallComplete");
        get(UninstallWaitComplete, "UninstallWaitComplete");
        get(SetupUninit, "SetupUninit");
        for (const char* name : {"InstallPrinter", "UninstallPrinter"}) {
            if (!dlsym(handle, name)) {
                *error += std::string("missing ") + name + "\n";
                ok = false;
            }
        }
        return ok;
    }
};

// Runs road in a child process with a private runtime folder and registry,
// so that no running program or install record of the real user is seen;
// answers what the child reported ("" when every check held).
std::string RunRoad(const std::function<void(Exports&, std::string*)>& road) {
    testsupport::TempDir dir("setupexports");
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        setenv("ZARIX_REGISTRY_ROOT", dir.path().c_str(), 1);
        std::string failures;
        Exports e;
        if (e.Load(&failures)) road(e, &failures);
        if (write(fds[1], failures.data(), failures.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "child ended abnormally\n";
    return out;
}

#define CHECK(cond)                                                       \
    do {                                                                  \
        if (!(cond)) *failures += std::string("failed: ") + #cond + "\n"; \
    } while (0)

}  // namespace

TEST(SetupExports, SilentInstallInTheInstallersOrder) {
    std::string report = RunRoad([](Exports& e, std::string* failures) {
        e.SetProductInfo(u"ZarixPrinter", u"agent", u"1.0.0.0");
        CHECK(e.SetupInit(0, 1));
        e.SetSetupInstallPath(u"/home/用户/ZarixPrinter");
        e.SetIsInstalled(false);
        CHECK(e.GetMyTempInfo(u"a", nullptr) == 0);
        e.SetInstallDate(u"20240101");
        CHECK(e.CheckAppStart(u"ZarixPrinter"));
        CHECK(e.SetupWaitUserAction() == 1);
        char16_t path[64];
        CHECK(e.GetInstallPath(path, 64) == 21);
        CHECK(std::u16string(path) == u"/home/用户/ZarixPrinter");
        // Too small a buffer: cut and terminated, the need reported.
        char16_t small[8];
        CHECK(e.GetInstallPath(small, 8) == 21);
        CHECK(std::u16string(small) == u"/home/用");
        CHECK(e.GetCreateIcon() && e.GetQuickLaunch() && e.GetAutoStart());
        e.UpdateProgress(1, 3);
        e.UpdateProgress(1, 0);  // no maximum: ignored rather than divided by
        CHECK(e.SetupWaitCompleted() == 1);
        e.SetupUninit();
        // Only the installer ends a silent wizard; afterwards every call
        // answers at once with its closed value.
        CHECK(e.UninstallComplete() == 0);
        CHECK(e.GetInstallPath(path, 64) == 0 && path[0] == 0);
        CHECK(e.GetAutoStart());
        CHECK(!e.CheckAppStart(u"ZarixPrinter"));
        CHECK(e.SetupWaitUserAction() == 1);  // silent answers 1 without a wizard
        CHECK(!e.SetupInit(0, 1));            // once per process
    });
    EXPECT_EQ(report, "");
}

TEST(SetupExports, SilentUninstallEndsWithUninstallWaitComplete) {
    std::string report = RunRoad([](Exports& e, std::string* failures) {
        CHECK(e.SetupInit(1, 1));
        CHECK(e.CheckAppStart(u"ZarixPrinter"));
        CHECK(e.SetupWaitUserAction() == 1);
        CHECK(e.UninstallWaitComplete() == 1);
        CHECK(e.UninstallComplete() == 0);
    });
    EXPECT_EQ(report, "");
}

TEST(SetupExports, VisibleWizardIsRefusedWithoutAWindow) {
    std::string report = RunRoad([](Exports& e, std::string* failures) {
        CHECK(!e.SetupInit(0, 0));
        CHECK(e.SetupWaitUserAction() == -1);
        char16_t path[4] = {u'x', 0, 0, 0};
        CHECK(e.GetInstallPath(path, 4) == 0 && path[0] == 0);
    });
    EXPECT_EQ(report, "");
}
