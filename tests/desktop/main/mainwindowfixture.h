// The fixture of tests that build the real main window offscreen against the
// local cloud: the user's folders (data, runtime, config, fake services)
// under one temporary root, the client settings pointed at the cloud, one
// 1920x1080 monitor at 100 %, the toolkit as the program sets it up, and a
// tear-down that ends the tasks, the window and the signed-in user before
// the next test.  Header only.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "common/sqlite/pushdb.h"
#include "common/task/asynctask.h"
#include "desktop/main/maindlg.h"
#include "desktop/uicontrol/surlimg.h"
#include "desktop/window/desktoptoolkit.h"
#include "module/hostprintersmodule.h"
#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "tests/support/localcloud.h"
#include "tests/support/tempdir.h"
#include "tests/support/usesettings.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

class MainWindowFixture : public testsupport::LocalCloudTest {
protected:
    using Ms = std::chrono::milliseconds;

    static void SetUpTestSuite() {
        LocalCloudTest::SetUpTestSuite();
        for (const char* sub : {"data", "run", "services", "config"})
            std::filesystem::create_directories(Root() / sub);
        chmod((Root() / "run").c_str(), 0700);
        setenv("XDG_DATA_HOME", (Root() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Root() / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (Root() / "run").c_str(), 1);
        setenv("ZARIX_FAKE_SERVICE_DIR", (Root() / "services").c_str(), 1);
    }

    void SetUp() override {
        LocalCloudTest::SetUp();
        testsupport::UseSettingsFile(Cloud().ClientSettings(), Root() / "settings.json");
        SOUI::SVirtualScreen::SetMonitors(
            {{SOUI::CRect(0, 0, 1920, 1080), SOUI::CRect(0, 0, 1920, 1040), 100}});
        DesktopToolkitOptions options;
        options.resourceFolder = BuildDir() + "/bin/resources";
        toolkit = std::make_unique<DesktopToolkit>(options);
        ASSERT_TRUE(toolkit->Ok());
    }

    void TearDown() override {
        CAsyncTask::GetInstance().CancelAll(true);
        PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }, Ms(5000));
        // The pictures' downloads end with the window, as at the program's end.
        SUrlImageLoader::Instance().Shutdown();
        if (dlg && dlg->IsWindow()) dlg->DestroyWindow();
        dlg.reset();
        CLoginUtil::GetInstance().SetSink(nullptr);
        CLoginUtil::GetInstance().Shutdown();
        CLoginUtil::GetInstance().ResetForTest();
        UserInfo none;
        CUserInfo::SetUserInfo(none, false);
        CHostPrintersModule::GetInstance()->Clear();
        CPushDB::GetInstance().ResetForTest();
        // The window's update check runs on a detached thread that may still
        // be putting Settings.ini in place (a temporary file renamed): the
        // removal is tried again until no file appears under it meanwhile.
        std::error_code gone;
        for (int i = 0; i < 100; ++i) {
            std::filesystem::remove_all(Root() / "data", gone);
            if (!gone) break;
            std::this_thread::sleep_for(Ms(20));
        }
        EXPECT_FALSE(gone) << gone.message();
        std::filesystem::create_directories(Root() / "data");
        toolkit.reset();
    }

    static std::string BuildDir() {
        const char* b = std::getenv("ZARIX_BUILD_DIR");
        return b ? b : ".";
    }
    static std::filesystem::path Root() {
        static testsupport::TempDir dir("zarix-mainwnd");
        return dir.path();
    }
    static std::string DataRoot() { return (Root() / "data/Zarix Software/ZarixPrinter/").string(); }

    // Runs the test thread's loop until cond holds; false after timeout.
    static bool PumpUntil(const std::function<bool()>& cond, Ms timeout = Ms(20000)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (SOUI::SMessageLoop::GetCurrent()->PumpPending() > 0) {
            }
            if (cond()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            SOUI::WaitMessageTimeout(10);
        }
    }

    std::unique_ptr<DesktopToolkit> toolkit;
    std::unique_ptr<CMainDlg> dlg;
};
