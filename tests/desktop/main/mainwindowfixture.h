// The fixture of tests that build the real main window offscreen against the
// local cloud: the user's folders (data, runtime, config, fake services)
// under one temporary root, the client settings pointed at the cloud, one
// 1920x1080 monitor at 100 %, the toolkit as the program sets it up, and a
// tear-down that ends the tasks, the window and the signed-in user before
// the next test; the usual opening (a printer of "demo" on the cloud, the
// window signed in from the stored ticket with it listed), and the user's
// hands: presses, clicks on controls, a page shown at a scale and its
// screenshot.  Header only; link zarix_test_serviceprogram.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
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
#include "common/textencoding.h"
#include "desktop/adapter/printermcadapter.h"
#include "desktop/main/maindlg.h"
#include "desktop/main/mainpages.h"
#include "desktop/uicontrol/surlimg.h"
#include "desktop/window/desktoptoolkit.h"
#include "module/hostprintersmodule.h"
#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/ui/slistbox.h"
#include "tests/service/servicefixture.h"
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

    void Open() {
        dlg = std::make_unique<CMainDlg>();
        ASSERT_TRUE(dlg->Create(nullptr));
    }

    // A printer of the account "demo" on the local cloud: on another
    // computer unless spec names one ("computerNo"), with spec's further
    // keys.  The cloud's record of it ("id" integral when it was made).
    static Json::Value AddDemoPrinter(const std::string& sn,
                                      Json::Value spec = Json::Value(Json::objectValue)) {
        spec["user"] = "demo";
        spec["equipmentSn"] = sn;
        if (!spec.isMember("computerNo")) spec["computerNo"] = "another-computer";
        return Cloud().CreatePrinter(spec);
    }

    // "demo" signed in as an earlier start left it (the stored ticket), the
    // window opened and on its signed-in panel with `printers` printers
    // listed.  Call it inside ASSERT_NO_FATAL_FAILURE.
    void OpenSignedIn(int printers) {
        ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPageSignedIn; })) << dlg->GetPageState();
        ASSERT_TRUE(PumpUntil([&] { return dlg->PrinterAdapter()->getCount() == printers; }))
            << dlg->PrinterAdapter()->getCount() << " printers listed";
    }

    // A user's press at a point of the window (client coordinates), at
    // least 600 ms after the last one so that no two make a double click.
    static void PressIn(SOUI::SHostWnd& host, SOUI::CPoint pt) {
        std::this_thread::sleep_for(Ms(600));
        host.UpdateWindow();
        SOUI::ClientToScreen(host.m_hWnd, &pt);
        SOUI::SInput::MouseMove(pt);
        SOUI::SInput::Click(pt);
    }
    void PressAt(SOUI::CPoint pt) { PressIn(*dlg, pt); }
    // A user's click on a control of a window: it must be shown there, as a
    // click reaches only what is on screen.
    static void ClickNamedIn(SOUI::SHostWnd& host, const wchar_t* name) {
        SOUI::SWindow* w = host.FindChildByName(name);
        ASSERT_NE(w, nullptr) << WideToUtf8(name);
        ASSERT_TRUE(w->IsVisible(TRUE)) << WideToUtf8(name) << " is not on screen";
        PressIn(host, w->GetWindowRect().CenterPoint());
    }
    void ClickNamed(const wchar_t* name) { ClickNamedIn(*dlg, name); }

    // The window's image, kept as build-dir/screenshots/desktop/NAME.png.
    std::string Shot(const std::string& name) {
        const std::string dir = BuildDir() + "/screenshots/desktop";
        std::filesystem::create_directories(dir);
        const std::string path = dir + "/" + name + ".png";
        EXPECT_TRUE(dlg->RenderToPng(path));
        return path;
    }

    std::unique_ptr<DesktopToolkit> toolkit;
    std::unique_ptr<CMainDlg> dlg;
};

// Shows one page of the signed-in panel (as its left-bar entry does) at a
// scale of the layout's size.
inline void ShowPageAt(CMainDlg& dlg, const wchar_t* page, int scale) {
    dlg.SetScale(scale);
    dlg.SetWindowPos(nullptr, 0, 0, 960 * scale / 100, 640 * scale / 100,
                     SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
    for (const wchar_t* other : LeftBarPages()) {
        if (SOUI::SWindow* w = dlg.FindChildByName(other)) w->SetVisible(other == std::wstring(page), TRUE);
    }
    if (auto* bar = dlg.FindChildByName2<SOUI::SListBox>(L"lb_leftbar")) {
        for (int i = 0; i < bar->GetCount(); ++i) {
            const wchar_t* shown = LeftBarPage(static_cast<long>(bar->GetItemData(i)));
            if (shown && shown == std::wstring(page)) bar->SetCurSel(i);
        }
    }
    dlg.UpdateWindow();
}
