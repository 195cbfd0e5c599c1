// Desktop services of the GTK backend: the tray icon on a private session
// bus with a test StatusNotifierWatcher (and the X11 tray fall-back when no
// watcher runs).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "gtk_fixture.h"
#include "platform/soui/gtk/sgtktray.h"

using namespace SOUI;
using namespace gtk_test;

namespace {

// A private session bus (dbus-daemon --session), stopped by its pid.
Child* g_bus = nullptr;

class ServicesTest : public GtkTest {
protected:
    static void SetUpTestSuite() {
        // The bus comes first: GLib keeps the first session bus it finds.
        g_bus = new Child;
        ASSERT_TRUE(g_bus->Start(
            {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}));
        std::string address = g_bus->ReadLine(kReadyMs);
        ASSERT_FALSE(address.empty());
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        GtkTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        delete g_bus;
        g_bus = nullptr;
    }
};

class Receiver : public CSimpleWnd {
public:
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD) override {
        if (msg == kCallback || msg == WM_COMMAND || msg == RegisterWindowMessage(L"TaskbarCreated")) {
            got.push_back({msg, wp, lp});
            if (msg == RegisterWindowMessage(L"TaskbarCreated") && onTaskbarCreated) onTaskbarCreated();
            r = 0;
            return TRUE;
        }
        return FALSE;
    }
    static constexpr UINT kCallback = WM_USER + 1111;
    struct Msg {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    std::vector<Msg> got;
    std::function<void()> onTaskbarCreated;
    size_t Count(UINT msg) const {
        size_t n = 0;
        for (const Msg& m : got) n += m.msg == msg;
        return n;
    }
    bool Has(UINT msg, WPARAM wp, LPARAM lp) const {
        for (const Msg& m : got)
            if (m.msg == msg && m.wp == wp && m.lp == lp) return true;
        return false;
    }
};

SAutoRefPtr<IBitmap> MakeIcon() {
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(GetRenderFactory()->CreateRenderTarget(16, 16));
    rt->FillSolidRect(CRect(0, 0, 16, 16), RGB(30, 120, 220));
    SAutoRefPtr<IBitmap> icon;
    icon.Attach(rt->GetCurrentBitmap());  // a copy the caller owns
    return icon;
}

// Icon 100 of wnd with a picture, its callback and the tip.
STrayIcon IconOf(const Receiver& wnd, const wchar_t* tip) {
    STrayIcon icon;
    icon.hWnd = wnd.m_hWnd;
    icon.id = 100;
    icon.callbackMsg = Receiver::kCallback;
    icon.icon = MakeIcon();
    icon.tip = tip;
    return icon;
}

// A watcher written apart from the toolkit (python3-dbus), which prints one
// line per registration it answers.
bool StartPythonWatcher(Child& watcher, bool ignoreFirst = false) {
    std::string script =
        std::string(std::getenv("ZARIX_SOURCE_DIR")) + "/tests/platform/soui/gtk/snwatcher.py";
    std::vector<std::string> args = {"/usr/bin/python3", script};
    if (ignoreFirst) args.push_back("--ignore-first");
    return watcher.Start(args) && watcher.ReadLine(kReadyMs) == "ready";
}

// The registrations the watcher reports within ms milliseconds, while the
// toolkit's loop runs.
int CountRegistrations(Child& watcher, int ms) {
    int n = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        std::string line = watcher.ReadLine(static_cast<int>(left.count()));
        if (line.rfind("item ", 0) == 0) ++n;
    }
    return n;
}

}  // namespace

TEST_F(ServicesTest, TrayIconRegistersWithTheWatcherAndReportsActivationAndMenu) {
    SGtkTray tray;
    // No watcher yet: the X11 tray with every notice.
    EXPECT_FALSE(tray.HasWatcher());
    EXPECT_EQ(tray.Caps(),
              ITrayIconService::kLeftClick | ITrayIconService::kRightClick | ITrayIconService::kTip);

    Child watcher;
    ASSERT_TRUE(watcher.Start({XClientPath(), "watcher"}));
    ASSERT_EQ(watcher.ReadLine(kReadyMs), "ready");
    EXPECT_TRUE(tray.HasWatcher());
    EXPECT_EQ(tray.Caps(), static_cast<unsigned>(ITrayIconService::kOwnMenu));

    Receiver wnd;
    ASSERT_TRUE(wnd.Create(L"tray", 0, 0, 0, 0, 0, 0, nullptr));
    STrayIcon icon = IconOf(wnd, L"ZarixPrinter 打印");
    STrayMenuItem open;
    open.id = 501;
    open.text = L"Open";
    STrayMenuItem sep;
    sep.separator = true;
    STrayMenuItem quit;
    quit.id = 502;
    quit.text = L"Quit";
    icon.menu = {open, sep, quit};
    ASSERT_TRUE(tray.Add(icon));

    std::string item = watcher.ReadLine(kReadyMs);
    EXPECT_EQ(item.rfind("item ", 0), 0u) << item;
    EXPECT_EQ(watcher.ReadLine(), "title ZarixPrinter 打印");
    EXPECT_EQ(watcher.ReadLine(), "activated yes");
    std::string clicked = watcher.ReadLine();
    EXPECT_NE(clicked.find(" ok"), std::string::npos) << clicked;
    // The middle press stands for the left one; the menu entry is a command.
    EXPECT_TRUE(WaitUntil([&] { return wnd.Has(Receiver::kCallback, 100, WM_LBUTTONDOWN); }));
    EXPECT_TRUE(WaitUntil([&] { return wnd.Has(WM_COMMAND, 501, 0); }));
    EXPECT_FALSE(wnd.Has(WM_COMMAND, 502, 0));

    // Added again as it stands (the main window does on each activation)
    // while the host shows the menu it read: the user's choice from that
    // menu still reaches the window, and the item does not register anew
    // (the host would read and show it again).
    const std::string hold = testing::TempDir() + "tray-hold-" + std::to_string(getpid());
    unlink(hold.c_str());
    Child host;
    const size_t at = item.find(' ', 5);
    ASSERT_NE(at, std::string::npos) << item;
    ASSERT_TRUE(
        host.Start({XClientPath(), "click", item.substr(5, at - 5), item.substr(at + 1), "Quit", hold}));
    const std::string read = host.ReadLine(kReadyMs);
    ASSERT_EQ(read.rfind("read ", 0), 0u) << read;
    EXPECT_TRUE(tray.Add(icon));
    ASSERT_TRUE(std::ofstream(hold).good());
    EXPECT_EQ(host.ReadLine(), "clicked " + read.substr(5) + " ok");
    EXPECT_TRUE(WaitUntil([&] { return wnd.Has(WM_COMMAND, 502, 0); }))
        << "the choice named an entry that is gone";
    unlink(hold.c_str());
    EXPECT_EQ(CountRegistrations(watcher, 1500), 0);
    // A changed icon is updated; delete removes it.
    icon.tip = L"ZarixPrinter 离线";
    EXPECT_TRUE(tray.Add(icon));
    EXPECT_TRUE(tray.Delete(wnd.m_hWnd, 100));
    EXPECT_FALSE(tray.Delete(wnd.m_hWnd, 100));
    EXPECT_FALSE(tray.Modify(icon));
    // The watcher going away after the delete reaches no deleted icon (the
    // library may still hold the item while its calls are under way).
    watcher.Stop();
    RunFor(500);
    wnd.DestroyWindow();
}

// The usual order at login: the program (and its icon) before the tray
// host.  The icon waits unshown in the X11 tray, then registers with the
// watcher once its name gets an owner, and works there.
TEST_F(ServicesTest, AnIconAddedBeforeTheTrayHostStartsRegistersWhenItComes) {
    SGtkTray tray;
    ASSERT_FALSE(tray.HasWatcher());
    Receiver wnd;
    ASSERT_TRUE(wnd.Create(L"tray", 0, 0, 0, 0, 0, 0, nullptr));
    STrayIcon icon = IconOf(wnd, L"ZarixPrinter 打印");
    STrayMenuItem open;
    open.id = 501;
    open.text = L"Open";
    icon.menu = {open};
    ASSERT_TRUE(tray.Add(icon));
    RunFor(300);
    EXPECT_FALSE(tray.IsShown(wnd.m_hWnd, 100)) << "no tray of any kind runs yet";

    Child watcher;
    ASSERT_TRUE(watcher.Start({XClientPath(), "watcher"}));
    ASSERT_EQ(watcher.ReadLine(kReadyMs), "ready");
    const std::string item = watcher.ReadLine(kReadyMs);
    EXPECT_EQ(item.rfind("item ", 0), 0u) << item;
    // A registration repeated while the watcher's answer is late (a loaded
    // machine) is the same item once more.
    std::string next = watcher.ReadLine();
    for (int again = 0; again < 2 && next == item; ++again) next = watcher.ReadLine();
    EXPECT_EQ(next, "title ZarixPrinter 打印");
    EXPECT_EQ(watcher.ReadLine(), "activated yes");
    EXPECT_TRUE(WaitUntil([&] { return wnd.Has(Receiver::kCallback, 100, WM_LBUTTONDOWN); }));
    EXPECT_TRUE(WaitUntil([&] { return wnd.Has(WM_COMMAND, 501, 0); }));
    EXPECT_TRUE(WaitUntil([&] { return tray.IsShown(wnd.m_hWnd, 100); }));
    EXPECT_EQ(wnd.Count(RegisterWindowMessage(L"TaskbarCreated")), 0u);
    EXPECT_FALSE(tray.IsShown(wnd.m_hWnd, 101)) << "no such icon";

    EXPECT_TRUE(tray.Delete(wnd.m_hWnd, 100));
    watcher.Stop();
    RunFor(300);
    wnd.DestroyWindow();
}

// The window of an icon adds it again on "TaskbarCreated" (as the tray icon
// control does).  That re-add must not itself look like a tray restart: the
// item registers once, and once more per real restart of the watcher (two
// watchers of their own, counting registrations for seconds).
TEST_F(ServicesTest, TrayIconReAddedOnTaskbarCreatedRegistersOncePerWatcherStart) {
    auto watcher = std::make_unique<Child>();
    ASSERT_TRUE(StartPythonWatcher(*watcher));
    SGtkTray tray;
    ASSERT_TRUE(tray.HasWatcher());

    Receiver wnd;
    ASSERT_TRUE(wnd.Create(L"tray", 0, 0, 0, 0, 0, 0, nullptr));
    STrayIcon icon = IconOf(wnd, L"ZarixPrinter");
    STrayMenuItem open;
    open.id = 501;
    open.text = L"Open";
    icon.menu = {open};
    int readds = 0;
    wnd.onTaskbarCreated = [&] {
        ++readds;
        tray.Add(icon);
    };
    const UINT taskbarCreated = RegisterWindowMessage(L"TaskbarCreated");

    ASSERT_TRUE(tray.Add(icon));
    int first = CountRegistrations(*watcher, 3000);
    EXPECT_GE(first, 1);
    // The library may register once more when the watcher's answer comes
    // late (a loaded machine); an item that keeps registering does so many
    // times in three seconds.
    EXPECT_LE(first, 3) << "the item keeps registering";
    EXPECT_EQ(wnd.Count(taskbarCreated), 0u);

    // Another watcher (the tray host restarted, here the one written in
    // C): one notice, one re-add.
    watcher->Stop();
    watcher = std::make_unique<Child>();
    ASSERT_TRUE(watcher->Start({XClientPath(), "watcher"}));
    ASSERT_EQ(watcher->ReadLine(kReadyMs), "ready");
    int second = CountRegistrations(*watcher, 3000);
    EXPECT_GE(second, 1);
    EXPECT_LE(second, 3) << "the item keeps registering";
    EXPECT_EQ(wnd.Count(taskbarCreated), 1u);
    EXPECT_EQ(readds, 1);

    EXPECT_TRUE(tray.Delete(wnd.m_hWnd, 100));
    wnd.DestroyWindow();
}

// An item whose registration is lost (never answered here; the indicator
// library can also lose it by a race of its own) is made again under a new
// id, which registers; the window hears no tray restart from that.
TEST_F(ServicesTest, AnItemThatNeverRegistersIsMadeAgain) {
    Child watcher;
    ASSERT_TRUE(StartPythonWatcher(watcher, true));
    SGtkTray tray;
    Receiver wnd;
    ASSERT_TRUE(wnd.Create(L"tray", 0, 0, 0, 0, 0, 0, nullptr));
    STrayIcon icon = IconOf(wnd, L"ZarixPrinter");
    ASSERT_TRUE(tray.Add(icon));

    const std::string ignored = watcher.ReadLine(kReadyMs);
    ASSERT_EQ(ignored.rfind("ignored ", 0), 0u) << ignored;
    const std::string item = watcher.ReadLine(kReadyMs);
    ASSERT_EQ(item.rfind("item ", 0), 0u) << item;
    EXPECT_NE(item.substr(item.rfind(' ')), ignored.substr(ignored.rfind(' '))) << "a new item path";
    EXPECT_EQ(CountRegistrations(watcher, 4000), 0) << "registered once it was made again";
    EXPECT_EQ(wnd.Count(RegisterWindowMessage(L"TaskbarCreated")), 0u);

    EXPECT_TRUE(tray.Delete(wnd.m_hWnd, 100));
    wnd.DestroyWindow();
}
