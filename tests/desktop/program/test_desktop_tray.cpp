// The tray icon of the desktop program as the service starts it
// ("-verysilent", signed in), on a private X server and session bus with a
// tray host of its own (soui_xclient's StatusNotifierWatcher, which
// registers the item, reads its title and activates it as a user's press
// does): the icon of a start that shows no window registers, and its first
// press brings the hidden main window up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/desktop/program/mainroadfixture.h"
#include "tests/desktop/program/xscreen.h"

namespace {

using mainroad::Ms;
using servicetest::WaitUntil;

class DesktopTrayTest : public mainroad::MainRoadFixture {
protected:
    void TearDown() override {
        for (pid_t* pid : {&watcherPid, &busPid}) {
            if (*pid <= 0) continue;
            kill(*pid, SIGTERM);
            mainroad::WaitChild(*pid, Ms(5000));
            *pid = -1;
        }
        mainroad::MainRoadFixture::TearDown();
    }

    // The programs' environment with the private session bus.
    std::vector<std::string> WithBus() const {
        std::vector<std::string> env = Environment();
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (run / "bus").string());
        return env;
    }

    bool WatcherSaid(const std::string& line) const {
        return ("\n" + testsupport::ReadFile((run / "watcher.log").string())).find("\n" + line) !=
               std::string::npos;
    }

    bool MainWindowOnScreen() const {
        for (const xscreen::Window& w : xscreen::Viewable())
            if (w.pid == desktopPid && w.width > 300) return true;
        return false;
    }

    pid_t busPid = -1;
    pid_t watcherPid = -1;
};

TEST_F(DesktopTrayTest, TheIconOfAServiceStartRegistersWithTheTrayHostAndItsPressShowsTheWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/with-xvfb)";
    Json::Value job;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));

    busPid = mainroad::Spawn(
        "/usr/bin/dbus-daemon",
        {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + (run / "bus").string()}, WithBus(),
        (run / "bus.log").string());
    ASSERT_GT(busPid, 0);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(run / "bus"); }, testsupport::kReadyWait));
    watcherPid = mainroad::Spawn(ZARIX_XCLIENT, {"watcher"}, WithBus(), (run / "watcher.log").string());
    ASSERT_GT(watcherPid, 0);
    ASSERT_TRUE(WaitUntil([&] { return WatcherSaid("ready"); }, testsupport::kReadyWait));

    desktopPid = mainroad::Spawn(Desktop(), {"-verysilent"}, WithBus(), Log());
    ASSERT_GT(desktopPid, 0);
    // Started hidden: no window until the icon is pressed.
    ASSERT_TRUE(WaitUntil([&] { return WatcherSaid("item "); }, testsupport::kReadyWait))
        << testsupport::ReadFile((run / "watcher.log").string()) << Logs();
    EXPECT_TRUE(WaitUntil([&] { return WatcherSaid("title "); }, testsupport::kReadyWait));
    // The host's press (SecondaryActivate) reaches the program: the signed-in
    // main window comes up.
    ASSERT_TRUE(WaitUntil([&] { return WatcherSaid("activated yes"); }, testsupport::kReadyWait))
        << testsupport::ReadFile((run / "watcher.log").string());
    EXPECT_TRUE(WaitUntil([&] { return MainWindowOnScreen(); }, testsupport::kReadyWait)) << Logs();

    const pid_t closer = mainroad::Spawn(Desktop(), {"-close"}, WithBus(), Log());
    ASSERT_GT(closer, 0);
    EXPECT_EQ(mainroad::WaitChild(closer, testsupport::kReadyWait), 0);
    EXPECT_EQ(mainroad::WaitChild(desktopPid, testsupport::kReadyWait), 0) << Logs();
    desktopPid = -1;
}

}  // namespace
