// The desktop program under a window manager (openbox on the test's X
// server), as a user's desktop runs it: the window manager decides which
// window is on top and active, and answers the program's requests (map,
// raise, activate) in its own time.  The phone-print dialog opens active
// over the main window and shows the mini-program's address as a code a
// phone reads; a hand-over of a document shows the batch dialog active on
// top within the time a user expects; the tray menu's choices bring the
// window and the dialogs they open to the front, active, also over another
// program's window; the dialogs the main window opens take the keys, with
// and without a window manager; a confirmed quit ends the program soon.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/desktop/program/mainroadfixture.h"
#include "tests/desktop/program/xscreen.h"
#include "tests/support/qrdecode.h"
#include "tests/support/textpdf.h"

namespace {

using mainroad::Ms;
using servicetest::WaitUntil;
using testsupport::kReadyWait;

constexpr char kMainTitle[] = "岚柯智慧打印";
constexpr char kPhonePrintTitle[] = "手机打印";
constexpr char kMiniProgram[] = "https://applet.zarix.test/print?from=desktop";
constexpr char kOtherTitle[] = "Editor";

// The program on the test's X server as a user's desktop runs it: under a
// window manager (openbox, which decides which window is on top and active
// and answers the program's requests in its own time) or without one, at
// the scale the desktop asks for; a tray host on a private session bus when
// the test starts the program from the tray.
class DesktopTest : public mainroad::MainRoadFixture {
protected:
    virtual bool UseWindowManager() const { return true; }
    // The scale the desktop sets (Xft.dpi), in percent.
    virtual int Scale() const { return 100; }

    void SetUp() override {
        mainroad::MainRoadFixture::SetUp();
        if (HasFatalFailure()) return;
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/with-xvfb)";
        ASSERT_FALSE(xscreen::WindowManagerRuns()) << "another window manager runs on this display";
        // The phone-print dialog's code names this address.
        Json::Value settings = Cloud().ClientSettings();
        settings["miniProgramUrl"] = kMiniProgram;
        std::ofstream(run / "settings.json") << settings.toStyledString();
        xscreen::SetXftDpi(Scale() == 100 ? 0 : 96 * Scale() / 100);
        if (!UseWindowManager()) return;
        wmPid =
            mainroad::Spawn("/usr/bin/openbox", {"--sm-disable"},
                            {"XDG_CONFIG_HOME=" + (run / "config").string()}, (run / "openbox.log").string());
        ASSERT_GT(wmPid, 0);
        ASSERT_TRUE(WaitUntil([] { return xscreen::WindowManagerRuns(); }, kReadyWait))
            << testsupport::ReadFile((run / "openbox.log").string());
    }
    void TearDown() override {
        mainroad::MainRoadFixture::TearDown();
        for (pid_t pid : {otherPid, watcherPid, busPid, wmPid}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            mainroad::WaitChild(pid, Ms(5000));
        }
        xscreen::SetXftDpi(0);
    }

    int Dp(int dp) const { return dp * Scale() / 100; }

    // The program signed in with its main window open.
    // The signed-in service's program with a tray host, its window brought
    // up from the tray.
    void StartSignedInFromTray() {
        Json::Value job;
        ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
        ASSERT_NO_FATAL_FAILURE(StartTrayHost());
        ASSERT_NO_FATAL_FAILURE(StartFromTray());
    }
    void StartSignedIn() {
        Json::Value job;
        ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
        const size_t hosting = HostingSaid();
        desktopPid = mainroad::Spawn(Desktop(), {}, Environment(), Log());
        ASSERT_GT(desktopPid, 0);
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const auto& c : Cloud().PushConnections())
                    if (c["signedIn"].asBool() && c["useType"].asString() != "service")
                        return MainWindow().id != 0;
                return false;
            },
            kReadyWait))
            << Describe() << Logs();
        ASSERT_NO_FATAL_FAILURE(AwaitPrinterList(hosting));
    }
    // How often the program's log has said that this computer hosts
    // printers: its printer list is in, and a quit or a sign-out asks the
    // user first only from then on.
    size_t HostingSaid() const { return Count(Logs(), "this computer hosts printers"); }
    // Waits until the program started after the log said it saidBefore times
    // has its printer list.
    void AwaitPrinterList(size_t saidBefore) const {
        ASSERT_TRUE(WaitUntil([&] { return HostingSaid() > saidBefore; }, kReadyWait, Ms(50))) << Logs();
    }
    // The windows on the screen, bottom first: those the window manager
    // manages, or without one the viewable top-level windows.
    std::vector<xscreen::Window> Shown() const {
        if (UseWindowManager()) return xscreen::Managed();
        std::vector<xscreen::Window> shown = xscreen::Viewable();
        std::erase_if(shown, [](const xscreen::Window& w) { return w.width <= 1 && w.height <= 1; });
        return shown;
    }
    // The program's main window (the largest of its windows with the
    // product's title: message boxes carry it too).
    xscreen::Window MainWindow() const {
        xscreen::Window main;
        for (const auto& w : Shown())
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
    // The program's window other than main that comes up active on top (a
    // question over it); id 0 when none does.
    xscreen::Window ActiveOnTopOver(const xscreen::Window& main) const {
        xscreen::Window over;
        WaitUntil(
            [&] {
                over = ActiveOnTop();
                return over.id != 0 && over.id != main.id;
            },
            kReadyWait);
        return over.id != main.id ? over : xscreen::Window{};
    }
    std::string Describe() const {
        std::string out = "active " + std::to_string(xscreen::Active()) + "\n";
        for (const auto& w : Shown())
            out += std::to_string(w.id) + " pid " + std::to_string(w.pid) + " " + w.title + " " +
                   std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) + "x" +
                   std::to_string(w.height) + "\n";
        return out;
    }
    // The window as the screen shows it, kept in the build folder for
    // review; the file's path.
    std::string Screenshot(const xscreen::Window& w, const std::string& name) {
        const char* build = std::getenv("ZARIX_BUILD_DIR");
        const std::filesystem::path dir =
            build ? std::filesystem::path(build) / "screenshots/desktop" : std::filesystem::path(run);
        std::filesystem::create_directories(dir);
        const std::string area = std::to_string(w.width) + "x" + std::to_string(w.height) + "+" +
                                 std::to_string(w.x) + "+" + std::to_string(w.y);
        EXPECT_EQ(mainroad::WaitChild(
                      mainroad::Spawn("/usr/bin/import",
                                      {"-window", "root", "-crop", area, (dir / name).string()}, {}, Log()),
                      kReadyWait),
                  0);
        return (dir / name).string();
    }

    // The programs' environment with the tray host's session bus.
    std::vector<std::string> WithBus() const {
        std::vector<std::string> env = Environment();
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (run / "bus").string());
        return env;
    }
    std::string Watcher() const { return testsupport::ReadFile((run / "watcher.log").string()); }
    bool WatcherSaid(const std::string& line) const {
        return ("\n" + Watcher()).find("\n" + line) != std::string::npos;
    }
    // A tray host (soui_xclient's watcher) on a private session bus.
    void StartTrayHost() {
        busPid = mainroad::Spawn(
            "/usr/bin/dbus-daemon",
            {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + (run / "bus").string()},
            WithBus(), (run / "bus.log").string());
        ASSERT_GT(busPid, 0);
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(run / "bus"); }, kReadyWait));
        watcherPid = mainroad::Spawn(ZARIX_XCLIENT, {"watcher"}, WithBus(), (run / "watcher.log").string());
        ASSERT_GT(watcherPid, 0);
        ASSERT_TRUE(WaitUntil([&] { return WatcherSaid("ready"); }, kReadyWait));
    }
    // The program started as the service starts it (hidden, in the tray),
    // its main window brought up by the tray host's press (the host's
    // first press of each item it sees); waits for the window.
    void StartFromTray() {
        const size_t pressed = Count(Watcher(), "\nactivated yes");
        const size_t hosting = HostingSaid();
        desktopPid = mainroad::Spawn(Desktop(), {"-verysilent"}, WithBus(), Log());
        ASSERT_GT(desktopPid, 0);
        ASSERT_TRUE(WaitUntil([&] { return Count(Watcher(), "\nactivated yes") > pressed; }, kReadyWait))
            << Watcher() << Logs();
        ASSERT_TRUE(WaitUntil([&] { return MainWindow().id != 0; }, kReadyWait)) << Describe() << Logs();
        ASSERT_NO_FATAL_FAILURE(AwaitPrinterList(hosting));
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // A choice in the tray icon's menu, as the user makes it in the host's
    // (the item the host saw last).
    void ChooseInTrayMenu(const std::string& label) {
        const std::string said = Watcher();
        const size_t at = said.rfind("\nitem ");
        ASSERT_NE(at, std::string::npos) << said;
        std::istringstream line(said.substr(at + 6, said.find('\n', at + 1) - at - 6));
        std::string name, path;
        line >> name >> path;
        const std::string log = (run / "click.log").string();
        const pid_t click = mainroad::Spawn(ZARIX_XCLIENT, {"click", name, path, label}, WithBus(), log);
        ASSERT_EQ(mainroad::WaitChild(click, kReadyWait), 0) << testsupport::ReadFile(log);
    }
    // Another program's window, in front and active: the user works there.
    xscreen::Window WorkInOtherProgram() {
        otherPid = mainroad::Spawn(ZARIX_XCLIENT, {"window", kOtherTitle}, {}, OtherLog());
        xscreen::Window other;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (const auto& w : Shown())
                    if (w.title == kOtherTitle) other = w;
                return other.id != 0;
            },
            kReadyWait));
        xscreen::Click(other.x + 20, other.y + 20);
        if (UseWindowManager()) {
            EXPECT_TRUE(WaitUntil([&] { return xscreen::Active() == other.id; }, kReadyWait)) << Describe();
        }
        return other;
    }
    std::string OtherLog() const { return (run / "other.log").string(); }

    pid_t wmPid = -1;
    pid_t busPid = -1;
    pid_t watcherPid = -1;
    pid_t otherPid = -1;
};

class WindowManagerTest : public DesktopTest {};

// How much longer than on a free machine the program may take at the
// moment: 1 while there are at most twice as many runnable processes as
// processors (a machine building beside its desktop), growing with the load
// beyond that, when every program waits its turn for a processor.
double LoadAllowance(double* loadPerProcessor) {
    double load = 0;
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    *loadPerProcessor = getloadavg(&load, 1) == 1 ? load / cpus : 0;
    return std::max(1.0, *loadPerProcessor / 2);
}

// Prints the times of the rounds (ms) and holds them to what a user waits
// for: the middle of the rounds to medianMs and each round to maxMs, up to
// twice as many runnable processes as processors, more beyond (see
// LoadAllowance).  A sanitizer build runs the program several times slower
// and its exit runs the leak check over the whole heap: its times are
// printed only.
void ExpectSoon(const std::vector<int64_t>& ms, const char* what, double medianMs, double maxMs) {
    std::string times;
    for (int64_t t : ms) times += std::to_string(t) + " ";
    double perProcessor = 0;
    const double allowance = LoadAllowance(&perProcessor);
    std::cout << what << " (ms): " << times << "(load per processor " << perProcessor << ")\n";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::vector<int64_t> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LT(sorted[sorted.size() / 2], medianMs * allowance) << times;
    EXPECT_LT(sorted.back(), maxMs * allowance) << times;
#else
    (void)allowance;
    (void)medianMs;
    (void)maxMs;
#endif
}

// The user menu's "手机打印" over the active main window: the dialog opens
// on top of it and active, and a phone reads the mini-program's address off
// the screen.
TEST_F(WindowManagerTest, PhonePrintOpensActiveOnTopAndShowsTheMiniProgramsCode) {
    ASSERT_NO_FATAL_FAILURE(StartSignedIn());
    xscreen::Window main = MainWindow();
    // The user works in the main window: a press on its title bar.
    xscreen::Click(main.x + 200, main.y + 24);
    ASSERT_TRUE(WaitUntil([&] { return ActiveOnTop().id == main.id; }, kReadyWait)) << Describe();
    // The user menu under the name (at 100 %: 343 dp left of the right edge).
    // The name shows once the user's details are in, which on a loaded
    // machine may come after the printer list: a click before that does
    // nothing, and the user clicks again, waiting longer each time so that
    // a menu slow to show is not closed by the next click.
    xscreen::Window menu;
    const auto menuShows = [&] {
        for (const auto& w : xscreen::Viewable())
            if (w.pid == desktopPid && w.id != main.id && w.width >= 100 && w.width < 400 && w.height < 300)
                menu = w;
        return menu.id != 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
    for (Ms wait{2000}; menu.id == 0 && std::chrono::steady_clock::now() < deadline; wait *= 2) {
        xscreen::Click(main.x + main.width - 343, main.y + 24);
        WaitUntil(menuShows, wait);
    }
    ASSERT_NE(menu.id, 0u) << Describe();
    // Its second entry (8 dp margin, 32 dp a row).
    xscreen::Click(menu.x + menu.width / 2, menu.y + 8 + 32 + 16);
    xscreen::Window dialog;
    EXPECT_TRUE(WaitUntil(
        [&] {
            dialog = ActiveOnTop();
            return dialog.id != 0 && dialog.title == kPhonePrintTitle;
        },
        kReadyWait))
        << "the phone-print dialog is not the active window on top\n"
        << Describe();
    if (dialog.id == 0) return;
    const std::string shot = Screenshot(dialog, "wm_phoneprint.png");
    EXPECT_EQ(testsupport::DecodeQrCodesInPng(shot), std::vector<std::string>{kMiniProgram});
}

// The tray menu's "打开" while the user works in another program brings the
// main window to the front, active, over that program's window: as shown,
// and when it waited in the tray.
TEST_F(WindowManagerTest, TrayOpenBringsTheWindowInFrontOfAnotherProgram) {
    ASSERT_NO_FATAL_FAILURE(StartSignedInFromTray());
    const xscreen::Window main = MainWindow();
    const xscreen::Window other = WorkInOtherProgram();
    ASSERT_NE(other.id, 0u);
    for (const bool inTray : {false, true}) {
        SCOPED_TRACE(inTray ? "from the tray" : "shown behind");
        if (inTray) {
            xscreen::Click(main.x + main.width - 7 - Dp(28), main.y + 7 + Dp(24));
            ASSERT_TRUE(WaitUntil([&] { return MainWindow().id == 0; }, kReadyWait)) << Describe();
            xscreen::Click(other.x + 20, other.y + 20);
            ASSERT_TRUE(WaitUntil([&] { return xscreen::Active() == other.id; }, kReadyWait)) << Describe();
        }
        ASSERT_NO_FATAL_FAILURE(ChooseInTrayMenu("打开"));
        EXPECT_TRUE(WaitUntil([&] { return ActiveOnTop().id == main.id; }, kReadyWait)) << Describe();
    }
}

// ---- dialogs the program opens over its main window ------------------------

// How the user opens a dialog over the main window, which the tray host has
// brought up.
enum class Opening {
    TrayQuit,                  // "退出" in the tray menu
    TrayQuitFromOtherProgram,  // the same while working in another program
    TrayQuitWindowInTray,      // the same with the main window closed to the tray
    PhonePrint,                // the user menu's "手机打印"
    SignOut,                   // the user menu's "退出登录"
    About,                     // the settings menu's "关于我们"
    ScanPrintNotice,           // a handed-over document printed by scanning the printer's code
};

struct OwnedDialog {
    const char* name;
    Opening opening;
    const char* title;  // the dialog window's
};

const OwnedDialog kOwnedDialogs[] = {
    {"QuitQuestion", Opening::TrayQuit, kMainTitle},
    {"QuitQuestionOverAnotherProgram", Opening::TrayQuitFromOtherProgram, kMainTitle},
    {"QuitQuestionWithTheWindowInTheTray", Opening::TrayQuitWindowInTray, kMainTitle},
    {"PhonePrint", Opening::PhonePrint, kPhonePrintTitle},
    {"SignOutQuestion", Opening::SignOut, kMainTitle},
    {"About", Opening::About, "关于我们"},
    {"ScanPrintNotice", Opening::ScanPrintNotice, "扫码打印"},
};

struct Desk {
    const char* name;
    bool windowManager;
    int scale;
};

const Desk kDesks[] = {{"Openbox", true, 100}, {"Openbox150", true, 150}, {"NoWindowManager", false, 100}};

class OwnedDialogTest : public DesktopTest,
                        public ::testing::WithParamInterface<std::tuple<OwnedDialog, Desk>> {
protected:
    bool UseWindowManager() const override { return std::get<1>(GetParam()).windowManager; }
    int Scale() const override { return std::get<1>(GetParam()).scale; }

    // Chooses entry (from 1) of the menu that the title bar's button at
    // fromRight dp left of the main window's right edge opens.
    void ChooseInWindowMenu(const xscreen::Window& main, int fromRight, int entry) {
        // The window's shadow is 7 pixels wide; the bar's buttons are 24 dp down.
        xscreen::Click(main.x + main.width - 7 - Dp(fromRight), main.y + 7 + Dp(24));
        xscreen::Window menu;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const auto& w : xscreen::Viewable())
                    if (w.pid == desktopPid && w.id != main.id && w.width >= Dp(100) && w.width < Dp(400) &&
                        w.height < Dp(300))
                        menu = w;
                return menu.id != 0;
            },
            kReadyWait))
            << Describe();
        // 8 dp margin, 32 dp a row.
        xscreen::Click(menu.x + menu.width / 2, menu.y + Dp(8 + 32 * (entry - 1) + 16));
    }
    // Opens the dialog as the user does; the point where the user's pointer
    // rests afterwards (outside the dialog, over another window where there
    // is one: keys reach the dialog only as the window that has the focus).
    std::pair<int, int> Open(Opening opening, const xscreen::Window& main) {
        switch (opening) {
            case Opening::TrayQuit:
                ChooseInTrayMenu("退出");
                break;
            case Opening::TrayQuitFromOtherProgram: {
                const xscreen::Window other = WorkInOtherProgram();
                ChooseInTrayMenu("退出");
                return {other.x + 30, other.y + other.height - 30};
            }
            case Opening::TrayQuitWindowInTray:
                // The title bar's close button keeps a signed-in program in the tray.
                xscreen::Click(main.x + main.width - 7 - Dp(28), main.y + 7 + Dp(24));
                EXPECT_TRUE(WaitUntil([&] { return MainWindow().id == 0; }, kReadyWait)) << Describe();
                ChooseInTrayMenu("退出");
                return {5, 5};
            case Opening::PhonePrint:
                ChooseInWindowMenu(main, 343, 2);
                break;
            case Opening::SignOut:
                ChooseInWindowMenu(main, 343, 4);
                break;
            case Opening::About:
                ChooseInWindowMenu(main, 124, 5);
                break;
            case Opening::ScanPrintNotice:
                PrintHandedOverDocumentByScanning();
                break;
        }
        return {main.x + Dp(60), main.y + main.height - Dp(60)};
    }
    bool Running() const { return !mainroad::WaitGone(desktopPid, Ms(0)); }

    // The program's window of that title in front (and active under a
    // window manager); id 0 otherwise.
    xscreen::Window InFront(const std::string& title) const {
        const std::vector<xscreen::Window> shown = Shown();
        if (shown.empty() || shown.back().title != title) return {};
        if (UseWindowManager() && shown.back().id != xscreen::Active()) return {};
        return shown.back();
    }
    // Whether a pixel of the screen's rectangle passes test.
    static bool AnyPixel(int x, int y, int width, int height, bool (*test)(unsigned long rgb)) {
        for (unsigned long rgb : xscreen::Pixels(x, y, width, height))
            if (test(rgb)) return true;
        return false;
    }
    // Whether a column of the rectangle has at least run pixels that pass
    // test: a box's vertical edge, which text does not draw.
    static bool EdgeIn(int x, int y, int width, int height, int run, bool (*test)(unsigned long rgb)) {
        const std::vector<unsigned long> pixels = xscreen::Pixels(x, y, width, height);
        for (int col = 0; col < width && !pixels.empty(); ++col) {
            int n = 0;
            for (int row = 0; row < height; ++row) n += test(pixels[static_cast<size_t>(row * width + col)]);
            if (n >= run) return true;
        }
        return false;
    }
    // A document handed over ("ZarixPrinter doc.pdf"), taken from the batch
    // dialog to the print options, printed with "安全扫码打印" ticked: the
    // notice about scanning the printer's code follows.
    void PrintHandedOverDocumentByScanning() {
        const std::string pdf = (run / "plan.pdf").string();
        ASSERT_TRUE(testsupport::WriteTextPdf(pdf, 2));
        const pid_t second = mainroad::Spawn(Desktop(), {pdf}, WithBus(), Log());
        ASSERT_EQ(mainroad::WaitChild(second, kReadyWait), 0);
        xscreen::Window batch;
        ASSERT_TRUE(WaitUntil([&] { return (batch = InFront("文件列表")).id != 0; }, kReadyWait))
            << Describe();
        // Its OK (100 dp left of the right edge, 50 dp up, 80 x 32 dp)
        // takes the files once their previews are made: pressed while the
        // batch dialog shows, each press given 2 s to close it.  A press
        // after it has gone would land on the main window behind it, which
        // the window manager then keeps active under the print options that
        // follow (a loaded machine leaves a moment between the two).
        auto shows = [&](auto is) {
            for (const auto& w : Shown())
                if (is(w)) return true;
            return false;
        };
        auto optionsShown = [&] {
            return shows(
                [&](const xscreen::Window& w) { return w.pid == desktopPid && w.title == "打印选项"; });
        };
        auto batchShown = [&] { return shows([&](const xscreen::Window& w) { return w.id == batch.id; }); };
        const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
        while (!optionsShown() && batchShown() && std::chrono::steady_clock::now() < deadline) {
            xscreen::Click(batch.x + batch.width - Dp(5 + 100 - 40),
                           batch.y + batch.height - Dp(5 + 50 - 16));
            WaitUntil([&] { return optionsShown() || !batchShown(); }, Ms(2000));
        }
        ASSERT_TRUE(WaitUntil(optionsShown, kReadyWait)) << Describe();
        xscreen::Window options;
        ASSERT_TRUE(WaitUntil([&] { return (options = InFront("打印选项")).id != 0; }, kReadyWait))
            << Describe();
        // The options' column: 290 dp wide at the right, its scrolled list
        // from 143 dp down to 69 dp above the bottom.  "更多选项", 430 dp
        // down before the list scrolls (its blue text 20 to 75 dp in), opens
        // more rows under it (the first one's label 452 to 468 dp down); the
        // last of them, "安全扫码打印", is at the list's bottom once it has
        // scrolled to its end, its box 20 dp in.
        const int column = options.x + options.width - Dp(5 + 290);
        auto notWhite = [](unsigned long rgb) { return rgb != 0xFFFFFF; };
        auto blue = [](unsigned long rgb) { return (rgb & 0xFF) > ((rgb >> 16) & 0xFF) + 100; };
        ASSERT_TRUE(WaitUntil(
            [&] { return AnyPixel(column + Dp(20), options.y + Dp(424), Dp(55), Dp(12), blue); }, kReadyWait))
            << "no more options" << Screenshot(options, "owned_options_failed.png");
        xscreen::Click(column + Dp(50), options.y + Dp(430));
        ASSERT_TRUE(WaitUntil(
            [&] { return AnyPixel(column + Dp(20), options.y + Dp(452), Dp(60), Dp(16), notWhite); },
            kReadyWait))
            << "more options do not open" << Screenshot(options, "owned_options_failed.png");
        // The box's left edge: grey, blue once ticked.
        const int boxX = column + Dp(20), boxY = options.y + options.height - Dp(5 + 64 + 12);
        auto grey = [](unsigned long rgb) { return rgb == 0x707070; };
        auto edge = [&](bool (*colour)(unsigned long)) {
            return EdgeIn(boxX - Dp(3), boxY - Dp(7), Dp(7), Dp(14), Dp(9), colour);
        };
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (edge(grey)) return true;
                xscreen::Move(column + Dp(140), options.y + Dp(300));
                xscreen::Click(column + Dp(140), options.y + Dp(300), 5);  // the wheel, down
                return false;
            },
            kReadyWait, Ms(100)))
            << "the secure scan's box does not show" << Screenshot(options, "owned_options_failed.png");
        xscreen::Click(boxX + Dp(7), boxY);
        ASSERT_TRUE(WaitUntil([&] { return edge(blue); }, kReadyWait))
            << "the secure scan's box is not ticked";
        // "扫码打印" in the print button's place (140 dp left, 52 dp up, 120 x 36 dp).
        xscreen::Click(options.x + options.width - Dp(5 + 140 - 60),
                       options.y + options.height - Dp(5 + 52 - 18));
    }
};

// Each dialog opens on top and takes the keys: the window manager makes it
// the active window, and without one the program gives it the focus; the
// user's Escape, with the pointer elsewhere, answers it.
TEST_P(OwnedDialogTest, OpensOnTopAndTakesTheKeys) {
    const auto& [dialogCase, desk] = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSignedInFromTray());
    const xscreen::Window main = MainWindow();
    if (desk.windowManager) {
        ASSERT_TRUE(WaitUntil([&] { return ActiveOnTop().id == main.id; }, kReadyWait)) << Describe();
    }
    const auto [restX, restY] = Open(dialogCase.opening, main);
    if (HasFatalFailure()) return;
    xscreen::Window dialog;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& w : Shown())
                if (w.pid == desktopPid && w.id != main.id && w.title == dialogCase.title) dialog = w;
            return dialog.id != 0;
        },
        kReadyWait))
        << Describe() << Logs();
    if (desk.windowManager) {
        EXPECT_TRUE(WaitUntil([&] { return ActiveOnTop().id == dialog.id; }, kReadyWait))
            << "not the active window on top\n"
            << Describe();
    } else {
        EXPECT_TRUE(WaitUntil([&] { return Shown().back().id == dialog.id; }, kReadyWait)) << "not on top\n"
                                                                                           << Describe();
    }
    Screenshot(dialog, std::string("owned_") + dialogCase.name + "_" + desk.name + ".png");

    xscreen::Move(restX, restY);
    xscreen::Tap("Escape");
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const auto& w : Shown())
                if (w.id == dialog.id) return false;
            return true;
        },
        kReadyWait))
        << "Escape did not reach the dialog\n"
        << Describe();
    // Cancelled: the program runs on, and no other window took the key.
    EXPECT_TRUE(Running());
    EXPECT_EQ(testsupport::ReadFile(OtherLog()).find("key "), std::string::npos)
        << testsupport::ReadFile(OtherLog());
}

INSTANTIATE_TEST_SUITE_P(Dialogs, OwnedDialogTest,
                         ::testing::Combine(::testing::ValuesIn(kOwnedDialogs), ::testing::ValuesIn(kDesks)),
                         [](const ::testing::TestParamInfo<std::tuple<OwnedDialog, Desk>>& param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    std::get<1>(param.param).name;
                         });

// The tray menu's "退出" over the main window the tray host brought up,
// confirmed with Enter while the pointer rests on the main window: the
// question has the keys and its default answer ends the program.
TEST_F(WindowManagerTest, EnterConfirmsTheTrayQuitQuestion) {
    ASSERT_NO_FATAL_FAILURE(StartSignedInFromTray());
    const xscreen::Window main = MainWindow();
    ASSERT_TRUE(WaitUntil([&] { return ActiveOnTop().id == main.id; }, kReadyWait)) << Describe();
    ASSERT_NO_FATAL_FAILURE(ChooseInTrayMenu("退出"));
    const xscreen::Window question = ActiveOnTopOver(main);
    ASSERT_NE(question.id, 0u) << Describe();
    xscreen::Move(main.x + Dp(60), main.y + main.height - Dp(60));
    xscreen::Tap("Return");
    const int status = mainroad::WaitChild(desktopPid, kReadyWait);
    if (status >= 0) desktopPid = -1;
    EXPECT_EQ(status, 0) << "Enter did not answer the question\n" << Describe() << Logs();
}

// The LibreOffice processes that the program's log reports started ahead,
// warmed up and waiting for documents, and the id of the last one (0 when
// none).
size_t OfficeProcessesWaiting(const std::string& logs, pid_t* last) {
    constexpr std::string_view kLine = "LibreOffice process ";
    size_t count = 0;
    *last = 0;
    for (size_t at = logs.find(kLine); at != std::string::npos; at = logs.find(kLine, at + 1)) {
        const char* digits = logs.data() + at + kLine.size();
        pid_t pid = 0;
        const auto [end, ec] = std::from_chars(digits, logs.data() + logs.size(), pid);
        if (ec != std::errc() ||
            std::string_view(end, logs.data() + logs.size() - end).rfind(" started ahead waits", 0) != 0)
            continue;
        ++count;
        *last = pid;
    }
    return count;
}

// How the program was started before the user quits it from the tray.
enum class QuitStart {
    Hidden,           // as the service starts it, its window brought up from the tray
    Users,            // by the user: its LibreOffice process started ahead waits for documents
    UsersOfficeMute,  // the same, that process answering nothing (stopped)
};

// The tray menu's "退出" confirmed with a click on the question's "退出", as
// a user quits a program that prints for the account: each round the time
// from the click to the program's end, each round within half a second.
// The user's own start has a LibreOffice process waiting for documents; the
// quit ends it rather than waiting for it to quit, which takes LibreOffice
// hundreds of ms on a busy machine (never, when it hangs).
TEST_F(WindowManagerTest, AConfirmedTrayQuitEndsTheProgramSoon) {
    Json::Value job;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
    ASSERT_NO_FATAL_FAILURE(StartTrayHost());
    std::vector<int64_t> ms;
    const QuitStart rounds[] = {QuitStart::Hidden, QuitStart::Hidden, QuitStart::Hidden,
                                QuitStart::Users,  QuitStart::Users,  QuitStart::UsersOfficeMute};
    int round = 0;
    for (const QuitStart start : rounds) {
        SCOPED_TRACE("round " + std::to_string(++round));
        if (start == QuitStart::Hidden) {
            ASSERT_NO_FATAL_FAILURE(StartFromTray());
        } else {
            const size_t items = Count(Watcher(), "\nitem ");
            const size_t hosting = HostingSaid();
            pid_t office = 0;
            const size_t officeWaiting = OfficeProcessesWaiting(Logs(), &office);
            desktopPid = mainroad::Spawn(Desktop(), {}, WithBus(), Log());
            ASSERT_GT(desktopPid, 0);
            ASSERT_TRUE(WaitUntil([&] { return MainWindow().id != 0; }, kReadyWait)) << Describe() << Logs();
            // The icon the tray menu belongs to, and the office process at rest.
            ASSERT_TRUE(WaitUntil([&] { return Count(Watcher(), "\nitem ") > items; }, kReadyWait))
                << Watcher();
            ASSERT_TRUE(WaitUntil([&] { return OfficeProcessesWaiting(Logs(), &office) > officeWaiting; },
                                  Ms(120000)))
                << Logs();
            ASSERT_NO_FATAL_FAILURE(AwaitPrinterList(hosting));
            if (start == QuitStart::UsersOfficeMute) {
                ASSERT_EQ(kill(office, SIGSTOP), 0);
            }
        }
        const xscreen::Window main = MainWindow();
        ASSERT_TRUE(WaitUntil([&] { return ActiveOnTop().id == main.id; }, kReadyWait)) << Describe();
        ASSERT_NO_FATAL_FAILURE(ChooseInTrayMenu("退出"));
        const xscreen::Window question = ActiveOnTopOver(main);
        ASSERT_NE(question.id, 0u) << Describe();
        // Its first button, 100 dp left of the buttons' row's right end
        // (10 dp in from the box's 5 dp shadow), in the middle of that row
        // (52 dp high, 10 dp above the shadow).
        const int x = question.x + question.width - Dp(5 + 10 + 100 + 25);
        const int y = question.y + question.height - Dp(5 + 10 + 26);
        const auto clicked = std::chrono::steady_clock::now();
        xscreen::Click(x, y);
        ASSERT_EQ(mainroad::WaitChild(desktopPid, kReadyWait), 0) << Logs();
        ms.push_back(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - clicked).count());
        desktopPid = -1;
    }
    ExpectSoon(ms, "confirmed tray quit, click to the program's end", 500, 500);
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
        kReadyWait));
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
            kReadyWait, Ms(2)))
            << Describe();
        ms.push_back(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count());
        ASSERT_EQ(mainroad::WaitChild(second, kReadyWait), 0);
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
            kReadyWait))
            << Describe();
    }
    ExpectSoon(ms, "hand-over to the batch dialog on top", 500, 1500);
}

}  // namespace
