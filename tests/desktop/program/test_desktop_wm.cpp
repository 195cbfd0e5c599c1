// The desktop program under a window manager (openbox on the test's X
// server), as a user's desktop runs it: the window manager decides which
// window is on top and active, and answers the program's requests (map,
// raise, activate) in its own time.  The phone-print dialog opens active
// over the main window and shows the mini-program's address as a code a
// phone reads; a hand-over of a document shows the batch dialog active on
// top within the time a user expects.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/desktop/program/mainroadfixture.h"
#include "tests/desktop/program/xscreen.h"
#include "tests/support/qrdecode.h"
#include "tests/support/textpdf.h"

namespace {

using mainroad::Ms;
using servicetest::WaitUntil;

constexpr char kMainTitle[] = "岚柯智慧打印";
constexpr char kPhonePrintTitle[] = "手机打印";
constexpr char kMiniProgram[] = "https://applet.zarix.test/print?from=desktop";

class WindowManagerTest : public mainroad::MainRoadFixture {
protected:
    void SetUp() override {
        mainroad::MainRoadFixture::SetUp();
        if (HasFatalFailure()) return;
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/with-xvfb)";
        ASSERT_FALSE(xscreen::WindowManagerRuns()) << "another window manager runs on this display";
        // The phone-print dialog's code names this address.
        Json::Value settings = Cloud().ClientSettings();
        settings["miniProgramUrl"] = kMiniProgram;
        std::ofstream(run / "settings.json") << settings.toStyledString();
        wmPid =
            mainroad::Spawn("/usr/bin/openbox", {"--sm-disable"},
                            {"XDG_CONFIG_HOME=" + (run / "config").string()}, (run / "openbox.log").string());
        ASSERT_GT(wmPid, 0);
        ASSERT_TRUE(WaitUntil([] { return xscreen::WindowManagerRuns(); }, Ms(20000)))
            << testsupport::ReadFile((run / "openbox.log").string());
    }
    void TearDown() override {
        mainroad::MainRoadFixture::TearDown();
        if (wmPid > 0) {
            kill(wmPid, SIGTERM);
            mainroad::WaitChild(wmPid, Ms(5000));
        }
    }

    // The program signed in with its main window open.
    void StartSignedIn() {
        Json::Value job;
        ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
        desktopPid = mainroad::Spawn(Desktop(), {}, Environment(), Log());
        ASSERT_GT(desktopPid, 0);
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const auto& c : Cloud().PushConnections())
                    if (c["signedIn"].asBool() && c["useType"].asString() != "service")
                        return MainWindow().id != 0;
                return false;
            },
            Ms(30000)))
            << Describe() << Logs();
    }
    // The program's main window (the largest of its windows with the
    // product's title: message boxes carry it too).
    xscreen::Window MainWindow() const {
        xscreen::Window main;
        for (const auto& w : xscreen::Managed())
            if (w.pid == desktopPid && w.title == kMainTitle && w.width * w.height > main.width * main.height)
                main = w;
        return main;
    }
    // The window on top of all that the window manager shows, when it is
    // the program's and the active one; id 0 otherwise.
    xscreen::Window ActiveOnTop() const {
        const std::vector<xscreen::Window> shown = xscreen::Managed();
        if (shown.empty() || shown.back().pid != desktopPid || shown.back().id != xscreen::Active())
            return {};
        return shown.back();
    }
    std::string Describe() const {
        std::string out = "active " + std::to_string(xscreen::Active()) + "\n";
        for (const auto& w : xscreen::Managed())
            out += std::to_string(w.id) + " pid " + std::to_string(w.pid) + " " + w.title + " " +
                   std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" +
                   std::to_string(w.height) + "\n";
        return out;
    }

    pid_t wmPid = -1;
};

// The user menu's "手机打印" over the active main window: the dialog opens
// on top of it and active, and a phone reads the mini-program's address off
// the screen.
TEST_F(WindowManagerTest, PhonePrintOpensActiveOnTopAndShowsTheMiniProgramsCode) {
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());
    xscreen::Window main = MainWindow();
    // The user works in the main window: a press on its title bar.
    xscreen::Click(main.x + 200, main.y + 24);
    ASSERT_TRUE(WaitUntil([&] { return ActiveOnTop().id == main.id; }, Ms(10000))) << Describe();
    // The user menu under the name (at 100 %: 343 dp left of the right edge).
    xscreen::Click(main.x + main.width - 343, main.y + 24);
    xscreen::Window menu;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& w : xscreen::Viewable())
                if (w.pid == desktopPid && w.id != main.id && w.width >= 100 && w.width < 400 &&
                    w.height < 300)
                    menu = w;
            return menu.id != 0;
        },
        Ms(10000)))
        << Describe();
    // Its second entry (8 dp margin, 32 dp a row).
    xscreen::Click(menu.x + menu.width / 2, menu.y + 8 + 32 + 16);
    xscreen::Window dialog;
    EXPECT_TRUE(WaitUntil(
        [&] {
            dialog = ActiveOnTop();
            return dialog.id != 0 && dialog.title == kPhonePrintTitle;
        },
        Ms(10000)))
        << "the phone-print dialog is not the active window on top\n"
        << Describe();
    if (dialog.id == 0) return;
    // Kept in the build folder for review.
    const char* build = std::getenv("ZARIX_BUILD_DIR");
    const std::filesystem::path dir =
        build ? std::filesystem::path(build) / "screenshots/desktop" : std::filesystem::path(run);
    std::filesystem::create_directories(dir);
    const std::string shot = (dir / "wm_phoneprint.png").string();
    const std::string area = std::to_string(dialog.width) + "x" + std::to_string(dialog.height) + "+" +
                             std::to_string(dialog.x) + "+" + std::to_string(dialog.y);
    ASSERT_EQ(mainroad::WaitChild(
                  mainroad::Spawn("/usr/bin/import", {"-window", "root", "-crop", area, shot}, {}, Log()),
                  Ms(20000)),
              0);
    EXPECT_EQ(testsupport::DecodeQrCodesInPng(shot), std::vector<std::string>{kMiniProgram});
}

// Hand-overs of a document to the running program ("ZarixPrinter doc.pdf")
// under the window manager: each shows the batch dialog active on top, and
// soon: the time from the second start to the dialog on screen.
TEST_F(WindowManagerTest, HandOversShowTheBatchDialogOnTopSoon) {
    Json::Value job;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
    const std::string pdf = (run / "plan.pdf").string();
    ASSERT_TRUE(testsupport::WriteTextPdf(pdf, 2));
    desktopPid = mainroad::Spawn(Desktop(), {"-verysilent"}, Environment(), Log());
    ASSERT_GT(desktopPid, 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& c : Cloud().PushConnections())
                if (c["signedIn"].asBool() && c["useType"].asString() != "service") return true;
            return false;
        },
        Ms(30000)));
    std::vector<int64_t> ms;
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto start = std::chrono::steady_clock::now();
        const pid_t second = mainroad::Spawn(Desktop(), {pdf}, Environment(), Log());
        ASSERT_GT(second, 0);
        xscreen::Window dialog;
        ASSERT_TRUE(WaitUntil(
            [&] {
                dialog = ActiveOnTop();
                return dialog.id != 0 && dialog.title != kMainTitle;
            },
            Ms(20000), Ms(2)))
            << Describe();
        ms.push_back(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count());
        ASSERT_EQ(mainroad::WaitChild(second, Ms(15000)), 0);
        // Closed as the user closes it: its close button, then OK in the
        // question whether to drop the files listed.
        xscreen::Click(dialog.x + dialog.width - 27, dialog.y + 28);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const xscreen::Window top = ActiveOnTop();
                if (top.id != 0 && top.id != dialog.id && top.id != MainWindow().id) {
                    xscreen::Move(top.x + top.width / 2, top.y + top.height / 2);
                    xscreen::Tap("Return");
                }
                for (const auto& w : xscreen::Managed())
                    if (w.id == dialog.id) return false;
                return true;
            },
            Ms(10000)))
            << Describe();
    }
    std::string times;
    for (int64_t t : ms) times += std::to_string(t) + " ";
    std::cout << "hand-over to the batch dialog on top (ms): " << times << "\n";
    // A user waits for the dialog well under half a second; a loaded machine
    // may slow a round now and then, so the middle of the rounds is held to
    // that and each round to three times it.
    std::vector<int64_t> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LT(sorted[sorted.size() / 2], 500) << times;
    EXPECT_LT(sorted.back(), 1500) << times;
}

}  // namespace
