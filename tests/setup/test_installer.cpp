// zarix-setup installing the built programs into a temporary home and
// removing exactly what it installed.  The service manager is the service
// layer's fake, so the real user's systemd is never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/process/process.h"
#include "platform/service/servicemanager.h"
#include "setup/installer.h"
#include "setup/utility.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// The installer in this process, with the entry folders and the install
// record inside a temporary home.
struct InstallerHome {
    TempDir dir{"zarixinstaller"};
    ScopedEnv home{"HOME", dir / "home"};
    ScopedEnv data{"XDG_DATA_HOME", dir / "home/.local/share"};
    ScopedEnv config{"XDG_CONFIG_HOME", dir / "home/.config"};
    ScopedEnv registry{"ZARIX_REGISTRY_ROOT", dir / "registry"};

    InstallRequest Request(const std::string& target) const {
        InstallRequest request;
        request.sourceDir = dir / "source";
        request.installDir = target;
        request.version = L"1.0.0.1";
        request.installService = false;
        // The sources here are not programs: nothing of them can load.
        request.programsToLoad.clear();
        request.resourcesToLoad.clear();
        return request;
    }
    // Every path under the temporary home, relative to it.
    std::vector<std::string> HomeContents() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "home"))
            found.push_back(fs::relative(entry.path(), dir / "home").string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Runs zarix-setup of the build folder, or the program given; its standard
// error goes to errorLog when one is named.
int RunSetup(const TempDir& dir, const std::vector<std::string>& args, const std::string& program = "",
             const std::string& errorLog = "") {
    const char* build = std::getenv("ZARIX_BUILD_DIR");
    fs::create_directories(dir / "tmp");
    platform::SpawnOptions options;
    options.extraEnv = {"HOME=" + dir / "home",
                        "XDG_DATA_HOME=" + dir / "home/.local/share",
                        "XDG_CONFIG_HOME=" + dir / "home/.config",
                        "XDG_RUNTIME_DIR=" + dir / "run",
                        "ZARIX_REGISTRY_ROOT=" + dir / "registry",
                        "ZARIX_FAKE_SERVICE_DIR=" + dir / "services",
                        "TMPDIR=" + dir / "tmp"};
    int code = -1;
    bool finished = false;
    const std::string setup =
        program.empty() ? std::string(build ? build : ".") + "/bin/zarix-setup" : program;
    // The child's standard error is ours for the time it runs.
    int ownError = -1;
    if (!errorLog.empty()) {
        const int log = ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ownError = log >= 0 ? ::dup(2) : -1;
        if (ownError >= 0) ::dup2(log, 2);
        if (log >= 0) ::close(log);
    }
    const bool ran = platform::RunAndWait(setup, args, 300000, &finished, &code, options);
    if (ownError >= 0) {
        ::dup2(ownError, 2);
        ::close(ownError);
    }
    return ran && finished ? code : -1;
}

}  // namespace

TEST(ZarixSetup, InstallsIntoAFolderAndUninstallsExactlyWhatItInstalled) {
    TempDir dir("zarixsetup");
    fs::create_directories(dir / "home/Desktop");
    fs::create_directories(dir / "run");
    const std::string target = dir / "home/apps/ZarixPrinter";

    ASSERT_EQ(RunSetup(dir, {"install", "--silent", "--dir", target, "--no-shortcut", "--no-printer"}), 0);
    EXPECT_TRUE(fs::is_regular_file(target + "/ZarixPrinterService"));
    EXPECT_TRUE(fs::is_regular_file(target + "/libZarixPrinterSetup.so"));
    EXPECT_EQ(access((target + "/ZarixPrinterService").c_str(), X_OK), 0);
    EXPECT_TRUE(fs::is_regular_file(target + "/install-manifest.txt"));
    // Entries as ticked: no desktop shortcut, the menu and autostart ones.
    EXPECT_FALSE(fs::exists(dir / "home/Desktop/岚柯智慧打印.desktop"));
    EXPECT_TRUE(fs::exists(dir / "home/.local/share/applications/岚柯智慧打印.desktop"));
    EXPECT_TRUE(fs::exists(dir / "home/.config/autostart/岚柯智慧打印.desktop"));
    // The service was installed by the installed service program.
    platform::FakeServiceManager services(dir / "services");
    EXPECT_TRUE(services.IsInstalled("ZarixPrinterService"));
    EXPECT_NE(services.UnitText("ZarixPrinterService").find(target + "/ZarixPrinterService"),
              std::string::npos);

    // A second install goes to the recorded folder; --dir cannot move it.
    EXPECT_EQ(RunSetup(dir, {"install", "--silent", "--dir", dir / "elsewhere"}), 2);

    // A file the user put there stays, and with it the folder.
    dir.Write("home/apps/ZarixPrinter/notes.txt", "mine");
    ASSERT_EQ(RunSetup(dir, {"uninstall", "--silent"}), 0);
    EXPECT_FALSE(services.IsInstalled("ZarixPrinterService"));
    EXPECT_FALSE(fs::exists(target + "/ZarixPrinterService"));
    EXPECT_FALSE(fs::exists(target + "/install-manifest.txt"));
    EXPECT_FALSE(fs::exists(dir / "home/.local/share/applications/岚柯智慧打印.desktop"));
    EXPECT_FALSE(fs::exists(dir / "home/.config/autostart/岚柯智慧打印.desktop"));
    EXPECT_TRUE(fs::is_regular_file(target + "/notes.txt"));
    // The install record is gone: nothing left to uninstall.
    EXPECT_EQ(RunSetup(dir, {"uninstall", "--silent"}), 1);

    // A fresh folder goes with its missing parents and the entry folders
    // it made; folders that were there before (the home, the desktop) stay.
    const std::string fresh = dir / "home/apps2/sub/ZarixPrinter";
    ASSERT_EQ(RunSetup(dir, {"install", "--silent", "--dir", fresh, "--no-service", "--no-printer"}), 0);
    EXPECT_TRUE(fs::exists(dir / "home/Desktop/岚柯智慧打印.desktop"));
    ASSERT_EQ(RunSetup(dir, {"uninstall", "--silent"}), 0);
    EXPECT_FALSE(fs::exists(dir / "home/apps2"));
    EXPECT_FALSE(fs::exists(dir / "home/.config/autostart"));
    EXPECT_FALSE(fs::exists(dir / "home/Desktop/岚柯智慧打印.desktop"));
    EXPECT_TRUE(fs::exists(dir / "home/Desktop"));
}

// A name in the copied folder, or a line added to the manifest, that reads
// like other manifest lines makes the uninstall delete nothing outside the
// places the install puts things.
TEST(Installer, UninstallDeletesOnlyWhatTheInstallPutInItsPlaces) {
    InstallerHome h;
    const std::string victim = h.dir.Write("home/victim.txt", "keep");
    fs::create_directories(h.dir / "home/keepdir");
    h.dir.Write("source/ZarixPrinter", "program");
    h.dir.Write("source/a\nfile " + victim + "\ndir " + (h.dir / "home/keepdir"), "forged");
    const std::string target = h.dir / "home/apps/ZarixPrinter";

    ASSERT_TRUE(CInstaller::Install(h.Request(target)));
    EXPECT_TRUE(fs::is_regular_file(target + "/a\nfile " + victim + "\ndir " + (h.dir / "home/keepdir")));
    {
        std::ofstream manifest(CInstaller::ManifestPath(target), std::ios::app | std::ios::binary);
        manifest << "file " << victim << "\nfile " << target << "/../../victim.txt\nentry " << victim
                 << "\ndir " << (h.dir / "home/keepdir") << "\n";
    }
    EXPECT_TRUE(CInstaller::Uninstall(target));
    EXPECT_TRUE(fs::is_regular_file(victim));
    EXPECT_TRUE(fs::is_directory(h.dir / "home/keepdir"));
    EXPECT_FALSE(fs::exists(h.dir / "home/apps"));
    EXPECT_FALSE(fs::exists(h.dir / "home/.local/share/applications"));
}

// The uninstall reaches each listed file through the install folder's own
// folders and never through a link: a link made below the install folder,
// or put in place of a folder the install made, leads to an outside folder
// whose files of the listed names stay.
TEST(Installer, UninstallNeverFollowsALinkOutOfTheInstallFolder) {
    const struct {
        const char* label;
        const char* link;  // below the install folder, to the outside folder
        const char* line;  // the manifest line added, below the install folder
    } rows[] = {
        {"a link made below the install folder", "made", "file %s/made/victim.txt"},
        {"an installed folder replaced by a link", "sub", "file %s/sub/victim.txt"},
        {"a folder the install made replaced by a link", "sub", "dir %s/sub/inner"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        InstallerHome h;
        h.dir.Write("source/ZarixPrinter", "program");
        h.dir.Write("source/sub/victim.txt", "installed");
        fs::create_directories(h.dir / "source/sub/inner");
        const std::string outside = h.dir / "outside";
        const std::string victim = h.dir.Write("outside/victim.txt", "keep");
        fs::create_directories(outside + "/inner");
        const std::string target = h.dir / "home/apps/ZarixPrinter";
        ASSERT_TRUE(CInstaller::Install(h.Request(target)));

        fs::remove_all(target + "/" + row.link);
        fs::create_directory_symlink(outside, target + "/" + row.link);
        char line[512];
        std::snprintf(line, sizeof line, row.line, target.c_str());
        std::ofstream(CInstaller::ManifestPath(target), std::ios::app | std::ios::binary) << line << "\n";
        CInstaller::Uninstall(target);
        EXPECT_EQ(ReadFile(victim), "keep");
        EXPECT_TRUE(fs::is_directory(outside + "/inner"));
        EXPECT_FALSE(fs::exists(target + "/ZarixPrinter"));
    }
}

// A manifest that is not a regular file is not read: a FIFO in its place
// does not hold the uninstall, and a link to a manifest elsewhere is not
// followed.  Nothing is deleted.
TEST(Installer, AManifestThatIsNotARegularFileIsNotRead) {
    const struct {
        const char* label;
        bool fifo;  // else a link to a manifest listing the program
    } rows[] = {{"a link", false}, {"a FIFO", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        InstallerHome h;
        h.dir.Write("source/ZarixPrinter", "program");
        const std::string target = h.dir / "home/apps/ZarixPrinter";
        ASSERT_TRUE(CInstaller::Install(h.Request(target)));
        const std::string manifest = CInstaller::ManifestPath(target);
        const std::string kept = h.dir.Write("kept-manifest.txt", ReadFile(manifest));
        ASSERT_EQ(::unlink(manifest.c_str()), 0);
        if (row.fifo) {
            ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
        } else {
            fs::create_symlink(kept, manifest);
        }
        // In a child, so that an uninstall that waits on the FIFO for good
        // fails the test instead of holding it.
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(CInstaller::Uninstall(target) ? 0 : 1);
        int code = -1;
        const platform::WaitResult waited = platform::WaitProcess(pid, 30000, &code);
        if (waited == platform::WaitResult::TimedOut) {
            ::kill(pid, SIGKILL);
            platform::WaitProcess(pid, -1);
        }
        ASSERT_EQ(waited, platform::WaitResult::Exited);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(fs::is_regular_file(target + "/ZarixPrinter"));
    }
}

// A source entry the install cannot copy as a file fails the install with
// its name, and the first install is taken back whole; a link to a file is
// copied as that file.
TEST(Installer, AnEntryThatCannotBeCopiedFailsTheInstallAndTakesItBack) {
    struct Case {
        const char* label;
        const char* linkTarget;  // relative to the source folder
        bool menuBlocked;        // a file where the menu folder would go
        bool installs;
        const char* failureNames;  // relative to the temporary folder
    } cases[] = {
        {"a link to a library", "lib/libreal.so.1", false, true, ""},
        {"a link to nothing", "lib/missing.so", false, false, "source/libreal.so"},
        {"a link to a folder", "lib", false, false, "source/libreal.so"},
        {"an entry that cannot be made after the copy", "lib/libreal.so.1", true, false,
         "home/.local/share/applications"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        InstallerHome h;
        fs::create_directories(h.dir / "home/Desktop");
        h.dir.Write("source/ZarixPrinter", "program");
        h.dir.Write("source/lib/libreal.so.1", "library");
        fs::create_symlink(c.linkTarget, h.dir / "source/libreal.so");
        if (c.menuBlocked) h.dir.Write("home/.local/share/applications", "in the way");
        const std::string target = h.dir / "home/apps/ZarixPrinter";
        const std::vector<std::string> before = h.HomeContents();

        InstallFailure failure;
        EXPECT_EQ(CInstaller::Install(h.Request(target), nullptr, nullptr, &failure), c.installs);
        if (c.installs) {
            EXPECT_EQ(fs::symlink_status(target + "/libreal.so").type(), fs::file_type::regular);
            EXPECT_TRUE(CInstaller::Uninstall(target));
        } else {
            EXPECT_NE(failure.text.find(h.dir / c.failureNames), std::string::npos) << failure.text;
        }
        EXPECT_EQ(h.HomeContents(), before);
        EXPECT_EQ(CUtility::GetInstallLocation(), "") << "the install record stays";
    }
}

// An install over an earlier one that fails is not taken back, but its
// manifest lists what it copied, so that the removal still finds it.
TEST(Installer, AFailedInstallOverAnEarlierOneListsWhatItCopied) {
    InstallerHome h;
    h.dir.Write("source/ZarixPrinter", "program");
    const std::string target = h.dir / "home/apps/ZarixPrinter";
    InstallRequest request = h.Request(target);
    request.menuEntry = false;
    ASSERT_TRUE(CInstaller::Install(request));

    h.dir.Write("source/added.dat", "new");
    h.dir.Write("home/.local/share/applications", "in the way");
    request.menuEntry = true;
    ASSERT_FALSE(CInstaller::Install(request));
    ASSERT_TRUE(fs::is_regular_file(target + "/added.dat"));
    EXPECT_TRUE(CInstaller::Uninstall(target));
    EXPECT_FALSE(fs::exists(target + "/added.dat"));
    EXPECT_FALSE(fs::exists(target + "/ZarixPrinter"));
}

// An install source whose program cannot start (a library missing, the
// program cut short, a resource its start reads missing) ends failed and
// takes the first install back: the setup checks what it copied before it
// says it is done.  The source is the build's programs, linked into a
// folder of the test's and broken there.
TEST(ZarixSetup, AnInstallWhoseProgramCannotStartFailsAndIsTakenBack) {
    const char* build = std::getenv("ZARIX_BUILD_DIR");
    const fs::path programs = fs::path(build ? build : ".") / "bin";
    // Replaces a linked program by a copy of its first MiB: cut inside the
    // code it loads (a cut in the debugging data at its end would not stop
    // it).
    const auto cutShort = [](const fs::path& file) {
        const std::string bytes = ReadFile(file);
        fs::remove(file);
        std::ofstream(file, std::ios::binary) << bytes.substr(0, 1 << 20);
        fs::permissions(file, fs::perms::owner_all);
    };
    const struct {
        const char* label;
        std::function<void(const fs::path& source)> damage;
        bool installs;
        const char* program;  // the program the failure names
    } cases[] = {
        {"the build as it is", [](const fs::path&) {}, true, ""},
        {"a library of the program missing",
         [](const fs::path& source) { fs::remove(source / "libCalvenda.so"); }, false, "ZarixPrinter"},
        {"the program cut short", [&](const fs::path& source) { cutShort(source / "ZarixPrinter"); }, false,
         "ZarixPrinter"},
        {"the service program cut short",
         [&](const fs::path& source) { cutShort(source / "ZarixPrinterService"); }, false,
         "ZarixPrinterService"},
        {"the UI definition missing",
         [](const fs::path& source) { fs::remove(source / "resources/uidef/init.xml"); }, false,
         "ZarixPrinter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir("zarixbroken");
        fs::create_directories(dir / "run");
        fs::create_directories(dir / "home/Desktop");
        const fs::path source = dir / "source";
        std::error_code ec;
        fs::copy(programs, source, fs::copy_options::recursive | fs::copy_options::create_hard_links, ec);
        if (ec) fs::copy(programs, source, fs::copy_options::recursive);
        c.damage(source);
        const std::string target = dir / "home/apps/ZarixPrinter";

        const std::string log = dir / "setup.err";
        EXPECT_EQ(RunSetup(dir, {"install", "--silent", "--dir", target, "--no-printer"},
                           (source / "zarix-setup").string(), log),
                  c.installs ? 0 : 1)
            << ReadFile(log);
        if (c.installs) {
            EXPECT_TRUE(fs::is_regular_file(target + "/ZarixPrinter"));
            EXPECT_EQ(RunSetup(dir, {"uninstall", "--silent"}, target + "/zarix-setup"), 0);
            continue;
        }
        EXPECT_NE(ReadFile(log).find(target + "/" + c.program + " cannot start"), std::string::npos)
            << ReadFile(log);
        // Nothing of it stays: no folder, entry, record or service.
        EXPECT_FALSE(fs::exists(dir / "home/apps"));
        EXPECT_FALSE(fs::exists(dir / "home/.local/share/applications"));
        EXPECT_TRUE(fs::is_empty(dir / "home/Desktop"));
        EXPECT_FALSE(platform::FakeServiceManager(dir / "services").IsInstalled("ZarixPrinterService"));
        EXPECT_EQ(RunSetup(dir, {"uninstall", "--silent"}), 1) << "an install record stays";
    }
}

// The installer's own check of a folder, which every caller relies on (the
// setup program looks at the text first, the wizard's answer and the library
// callers do not): an absolute name of UTF-8 text without control
// characters, and with the service no quote or backslash.  A refused folder
// makes nothing, also when the install is asked for directly.
TEST(Installer, RefusesFolderNamesNoInstallCanUse) {
    struct Case {
        const char* label;
        std::string folder;
        bool withService;
        const char* refusal;  // a word of the reason; "" when the folder serves
    } cases[] = {
        {"plain", "/opt/Zarix Printer", true, ""},
        {"Chinese text", "/home/u/打印 程序", true, ""},
        {"a quote without the service", "/home/u/it's", false, ""},
        {"a backslash without the service", "/home/u/a\\b", false, ""},
        {"relative", "apps/ZarixPrinter", false, "absolute"},
        {"empty", "", false, "absolute"},
        {"a line break", "/home/u/a\nb", false, "control"},
        {"a tab", "/home/u/a\tb", false, "control"},
        {"delete",
         "/home/u/a\x7F"
         "b",
         false, "control"},
        {"a Latin-1 byte", "/home/u/r\xE9sum\xE9", false, "UTF-8"},
        {"a lone continuation byte", "/home/u/a\x80", false, "UTF-8"},
        {"a cut sequence", "/home/u/\xE6\x89", false, "UTF-8"},
        {"an overlong slash", "/home/u/a\xC0\xAF..", false, "UTF-8"},
        {"a surrogate", "/home/u/\xED\xA0\x80", false, "UTF-8"},
        {"a Latin-1 byte with the service", "/home/u/r\xE9sum\xE9", true, "UTF-8"},
        {"a single quote and the service", "/home/u/it's", true, "quote"},
        {"a double quote and the service", "/home/u/a\"b", true, "quote"},
        {"a backslash and the service", "/home/u/a\\b", true, "backslash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string reason = CInstaller::RefusedFolder(c.folder, c.withService);
        if (*c.refusal == '\0') {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_NE(reason.find(c.refusal), std::string::npos) << reason;
        }
    }

    InstallerHome h;
    h.dir.Write("source/ZarixPrinter", "program");
    fs::create_directories(h.dir / "home");
    const std::vector<std::string> before = h.HomeContents();
    InstallFailure failure;
    EXPECT_FALSE(
        CInstaller::Install(h.Request(h.dir / "home/apps/r\xE9sum\xE9"), nullptr, nullptr, &failure));
    EXPECT_NE(failure.text.find("UTF-8"), std::string::npos) << failure.text;
    EXPECT_EQ(h.HomeContents(), before);
    EXPECT_FALSE(fs::exists(h.dir / "home/apps"));
}

// Folders the install or its service cannot use are refused before anything
// is copied; a service that cannot be installed fails its -install.
TEST(ZarixSetup, RefusesFoldersItCannotUseBeforeCopyingAnything) {
    struct Case {
        const char* label;
        const char* name;
        bool withService;
    } cases[] = {
        {"a line break", "inj\nfile x", false},          {"a tab", "a\tb", false},
        {"a single quote and the service", "a'b", true}, {"a double quote and the service", "a\"b", true},
        {"a backslash and the service", "a\\b", true},   {"a byte that is not UTF-8", "a\377b/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir("zarixsetup");
        fs::create_directories(dir / "run");
        const std::string target = dir / "home/apps" + "/" + c.name;
        std::vector<std::string> args = {"install", "--silent", "--dir", target, "--no-printer"};
        if (!c.withService) args.push_back("--no-service");
        EXPECT_EQ(RunSetup(dir, args), 1);
        EXPECT_FALSE(fs::exists(dir / "home/apps"));
        EXPECT_FALSE(fs::exists(dir / "registry"));
        EXPECT_FALSE(platform::FakeServiceManager(dir / "services").IsInstalled("ZarixPrinterService"));
    }

    // Without the service such a folder serves; the service program there
    // then says that it could not install its unit.
    TempDir dir("zarixsetup");
    fs::create_directories(dir / "run");
    const std::string target = dir / "home/apps/a'b";
    ASSERT_EQ(RunSetup(dir, {"install", "--silent", "--dir", target, "--no-printer", "--no-service"}), 0);
    platform::SpawnOptions options;
    options.extraEnv = {"ZARIX_FAKE_SERVICE_DIR=" + dir / "services", "HOME=" + dir / "home",
                        "XDG_RUNTIME_DIR=" + dir / "run"};
    int code = -1;
    bool finished = false;
    ASSERT_TRUE(platform::RunAndWait(target + "/ZarixPrinterService", {"-install"}, 60000, &finished, &code,
                                     options));
    EXPECT_TRUE(finished);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(platform::FakeServiceManager(dir / "services").IsInstalled("ZarixPrinterService"));
    EXPECT_EQ(RunSetup(dir, {"uninstall", "--silent"}), 0);
}

// An install over a running one stops its service before the programs are
// replaced and starts it again on the new program.
TEST(ZarixSetup, AnInstallOverARunningOneRestartsTheServiceOnTheNewProgram) {
    TempDir dir("zarixsetup");
    fs::create_directories(dir / "run");
    const std::string target = dir / "home/apps/ZarixPrinter";
    ASSERT_EQ(RunSetup(dir, {"install", "--silent", "--dir", target, "--no-printer"}), 0);
    platform::FakeServiceManager services(dir / "services");
    ASSERT_TRUE(services.SetState("ZarixPrinterService", platform::ServiceState::Running));
    const size_t before = services.Calls("ZarixPrinterService").size();
    // The service's program as the earlier install left it, to tell the new
    // copy from it.
    dir.Write("home/apps/ZarixPrinter/ZarixPrinterService", "old");

    ASSERT_EQ(RunSetup(dir, {"install", "--silent", "--no-printer"}), 0);
    const std::vector<std::string> calls = services.Calls("ZarixPrinterService");
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
              (std::vector<std::string>{"stop", "start"}));
    platform::ServiceState state = platform::ServiceState::Stopped;
    ASSERT_TRUE(services.QueryState("ZarixPrinterService", &state));
    EXPECT_EQ(state, platform::ServiceState::Running);
    EXPECT_NE(ReadFile(target + "/ZarixPrinterService"), "old");
    EXPECT_NE(services.UnitText("ZarixPrinterService").find(target + "/ZarixPrinterService"),
              std::string::npos);
    ASSERT_EQ(RunSetup(dir, {"uninstall", "--silent"}), 0);
}

// What a user downloads is the single-file installer: it installs, and the
// installed setup takes everything away again.
TEST(ZarixSetup, TheSingleFileInstallerInstallsAndTheInstalledSetupRemovesItAll) {
    TempDir dir("zarixsetup");
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "home/Desktop");
    const char* build = std::getenv("ZARIX_BUILD_DIR");
    const std::string bundle = dir / "zarix-setup";
    int code = -1;
    bool finished = false;
    ASSERT_TRUE(platform::RunAndWait(std::string(build ? build : ".") + "/dist/zarix-bundle",
                                     {"--pack", std::string(build ? build : ".") + "/bin", bundle}, 300000,
                                     &finished, &code));
    ASSERT_EQ(code, 0);
    const std::vector<std::string> homeBefore = [&] {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir / "home")) found.push_back(e.path());
        return found;
    }();

    const std::string target = dir / "home/apps/ZarixPrinter";
    ASSERT_EQ(RunSetup(dir, {"install", "--silent", "--dir", target, "--no-printer"}, bundle), 0);
    for (const char* program : {"ZarixPrinterService", "zarix-setup"})
        EXPECT_EQ(access((target + "/" + program).c_str(), X_OK), 0) << program;
    EXPECT_TRUE(platform::FakeServiceManager(dir / "services").IsInstalled("ZarixPrinterService"));
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the unpacked folder stays";

    ASSERT_EQ(RunSetup(dir, {"uninstall", "--silent"}, target + "/zarix-setup"), 0);
    EXPECT_FALSE(platform::FakeServiceManager(dir / "services").IsInstalled("ZarixPrinterService"));
    std::vector<std::string> homeAfter;
    for (const auto& e : fs::recursive_directory_iterator(dir / "home")) homeAfter.push_back(e.path());
    EXPECT_EQ(homeAfter, homeBefore);
}
