// zarix-setup installing the built programs into a temporary home and
// removing exactly what it installed.  The service manager is the service
// layer's fake, so the real user's systemd is never touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process/process.h"
#include "platform/service/servicemanager.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

int RunSetup(const TempDir& dir, const std::vector<std::string>& args) {
    const char* build = std::getenv("ZARIX_BUILD_DIR");
    platform::SpawnOptions options;
    options.extraEnv = {"HOME=" + dir / "home",
                        "XDG_DATA_HOME=" + dir / "home/.local/share",
                        "XDG_CONFIG_HOME=" + dir / "home/.config",
                        "XDG_RUNTIME_DIR=" + dir / "run",
                        "ZARIX_REGISTRY_ROOT=" + dir / "registry",
                        "ZARIX_FAKE_SERVICE_DIR=" + dir / "services"};
    int code = -1;
    bool finished = false;
    if (!platform::RunAndWait(std::string(build ? build : ".") + "/bin/zarix-setup", args, 120000, &finished,
                              &code, options))
        return -1;
    return finished ? code : -1;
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
