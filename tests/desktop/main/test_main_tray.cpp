// The main window with the desktop's tray on a real display (GTK backend,
// private Xvfb and session bus, a StatusNotifierWatcher of its own): the
// close button of a signed-in window hides it only while a tray shows the
// icon that brings it back, and minimises it while no tray host runs, in
// both orders of starting the program and the tray host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop/main/maindlg.h"
#include "desktop/uicontrol/sshellnotifyicon.h"
#include "desktop/uicontrol/straysvc.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "platform/soui/gtk/sgtktray.h"
#include "tests/desktop/main/mainwindowfixture.h"
#include "tests/platform/soui/gtk/gtk_fixture.h"
#include "tests/service/servicefixture.h"
#include "usersystem/userinfo.h"

namespace {

using gtk_test::Child;

// A private session bus (dbus-daemon --session), stopped by its pid.
Child* g_bus = nullptr;

class MainTrayTest : public MainWindowFixture {
protected:
    static void SetUpTestSuite() {
        // The bus comes before GTK: GLib keeps the first session bus it finds.
        g_bus = new Child;
        ASSERT_TRUE(g_bus->Start(
            {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}));
        const std::string address = g_bus->ReadLine(gtk_test::kReadyMs);
        ASSERT_FALSE(address.empty());
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        MainWindowFixture::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        MainWindowFixture::TearDownTestSuite();
        delete g_bus;
        g_bus = nullptr;
    }

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/with-xvfb)";
        MainWindowFixture::SetUp();
        ASSERT_TRUE(SOUI::SGtkBackend::Start());
        // As the program's start-up installs it.
        tray = std::make_unique<SOUI::SGtkTray>();
        SOUI::SetTrayIconService(tray.get());
    }

    void TearDown() override {
        if (!tray) return;
        MainWindowFixture::TearDown();
        SOUI::SetTrayIconService(nullptr);
        tray.reset();
        watcher.Stop();
        gtk_test::RunFor(200);
    }

    // The tray test's watcher (python3-dbus), which answers every item.
    bool StartWatcher() {
        const std::string script =
            std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/platform/soui/gtk/snwatcher.py";
        return watcher.Start({"/usr/bin/python3", script}) && watcher.ReadLine(gtk_test::kReadyMs) == "ready";
    }

    // The signed-in window, shown.
    void OpenSignedIn() {
        ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
        dlg = std::make_unique<CMainDlg>();
        ASSERT_TRUE(dlg->Create(nullptr));
        ASSERT_TRUE(CUserInfo::IsLogin());
        ASSERT_TRUE(dlg->IsWindowVisible());
        gtk_test::RunFor(300);
    }

    bool IconShown() {
        auto* icon = dlg->GetRoot()->FindChildByName2<SShellNotifyIcon>(L"tray_main");
        return icon && tray->IsShown(icon->GetIconData().hWnd, icon->GetIconData().uID);
    }

    // The close button pressed with the real pointer, and the window's answer
    // (hidden or minimised) awaited: a busy machine may take its time.
    void PressClose() {
        SOUI::SWindow* close = dlg->FindChildByName(L"btn_close");
        ASSERT_NE(close, nullptr);
        SOUI::CRect window, button;
        dlg->GetWindowRect(&window);
        close->GetWindowRect(&button);
        const bool wasVisible = dlg->IsWindowVisible(), wasIconic = dlg->IsIconic();
        gtk_test::XClick(
            SOUI::CPoint(window.left + button.CenterPoint().x, window.top + button.CenterPoint().y));
        gtk_test::WaitUntil(
            [&] { return dlg->IsWindowVisible() != wasVisible || dlg->IsIconic() != wasIconic; },
            gtk_test::kReadyMs);
        gtk_test::RunFor(100);
    }

    std::unique_ptr<SOUI::SGtkTray> tray;
    Child watcher;
};

TEST_F(MainTrayTest, WithTheTrayHostRunningFirstCloseHidesTheWindowToTheTray) {
    ASSERT_TRUE(StartWatcher());
    OpenSignedIn();
    EXPECT_EQ(watcher.ReadLine(gtk_test::kReadyMs).rfind("item ", 0), 0u)
        << "the icon registers with the watcher";
    ASSERT_TRUE(gtk_test::WaitUntil([&] { return IconShown(); }, gtk_test::kReadyMs));

    PressClose();
    EXPECT_FALSE(dlg->IsWindowVisible());
    EXPECT_TRUE(dlg->IsWindow()) << "the program keeps running in the tray";
}

// The usual order at login: the program autostarts before the tray host.
// Until the host comes, a hidden window could not be brought back, so the
// close button minimises it; once the icon is in the tray it hides again.
TEST_F(MainTrayTest, BeforeTheTrayHostStartsCloseMinimisesThenHidesOnceTheIconIsShown) {
    OpenSignedIn();
    ASSERT_FALSE(IconShown());

    PressClose();
    EXPECT_TRUE(dlg->IsWindowVisible()) << "hidden with no tray to bring it back";
    EXPECT_TRUE(dlg->IsIconic());
    EXPECT_TRUE(dlg->IsWindow());

    // The user restores it from the taskbar; then the tray host starts.
    dlg->ShowWindow(SOUI::SW_RESTORE);
    ASSERT_TRUE(StartWatcher());
    EXPECT_EQ(watcher.ReadLine(gtk_test::kReadyMs).rfind("item ", 0), 0u)
        << "the icon registers when the host comes";
    ASSERT_TRUE(gtk_test::WaitUntil([&] { return IconShown(); }, gtk_test::kReadyMs));

    PressClose();
    EXPECT_FALSE(dlg->IsWindowVisible());
    EXPECT_TRUE(dlg->IsWindow());
}

}  // namespace
