// The wizard's window and its running-program tip on a real X display (GTK
// backend, private Xvfb): each page as the wizard's state shows it, the
// clicks routed to the wizard, the window's height with the options area,
// the tip's three ways out, the folder chooser, and the installer's calls
// through the wizard thread with the window up.  Screenshots of every page
// and of the tip at 100 % and 150 % stay in the build folder's setup-png/.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog/filedialog.h"
#include "platform/ipc/windowclass.h"
#include "platform/process/process.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/stranslator.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/smsgbox.h"
#include "setup/closetipdlg.h"
#include "setup/setupsession.h"
#include "setup/setuptoolkit.h"
#include "setup/virtualprinter.h"
#include "setup/wizardwindow.h"
#include "tests/setup/fakewizardhost.h"
#include "tests/support/tempdir.h"

namespace {

using namespace SOUI;

std::string BuildDir() {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    return b ? b : ".";
}

std::string ShotPath(const std::string& name) {
    std::filesystem::create_directories(BuildDir() + "/setup-png");
    return BuildDir() + "/setup-png/" + name + ".png";
}

// Lets the X server and GTK catch up for a while, serving the toolkit's
// queue and GLib's.
void Settle(int ms = 300) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        SMessageLoop::GetCurrent()->PumpPending();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(5000);
    }
    gdk_display_sync(gdk_display_get_default());
}

// The screen under a window, as a person sees it.
bool SaveScreen(HWND hWnd, const std::string& path) {
    CRect rc;
    GetWindowRect(hWnd, &rc);
    GdkWindow* root = gdk_get_default_root_window();
    const int x = std::max(0, static_cast<int>(rc.left));
    const int y = std::max(0, static_cast<int>(rc.top));
    const int w = std::min(gdk_window_get_width(root) - x, rc.Width());
    const int h = std::min(gdk_window_get_height(root) - y, rc.Height());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, w, h);
    if (!shot) return false;
    const bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return saved;
}

void ClickOn(SHostWnd& host, const wchar_t* name) {
    host.UpdateWindow();
    SWindow* w = host.FindChildByName(name);
    ASSERT_NE(w, nullptr) << name;
    ASSERT_TRUE(w->IsVisible(TRUE)) << "hidden control";
    CPoint pt = w->GetWindowRect().CenterPoint();
    ClientToScreen(host.m_hWnd, &pt);
    SInput::MouseMove(pt);
    SInput::Click(pt);
    Settle(50);
}

// A click on a message box's first button (OK) on its shown page of
// buttons (each button count has its own page); *at becomes the point
// clicked on the screen.
void ClickFirstButton(SHostWnd& box, CPoint* at = nullptr) {
    auto* pages = box.FindChildByName2<STabCtrl>(L"btnSwitch");
    ASSERT_NE(pages, nullptr);
    SWindow* ok = pages->GetItem(pages->GetCurSel())->FindChildByName(L"button1st");
    ASSERT_TRUE(ok && ok->IsVisible(TRUE));
    CPoint pt = ok->GetWindowRect().CenterPoint();
    ClientToScreen(box.m_hWnd, &pt);
    if (at) *at = pt;
    SInput::MouseMove(pt);
    SInput::Click(pt);
}

// The whole screen, as a person sees it.
bool SaveWholeScreen(const std::string& path) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!shot) return false;
    const bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return saved;
}

// Waits up to seconds for done, keeping this process's windows served.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (done()) return true;
        Settle(100);
    }
    return done();
}

// A click as the user makes it, on the screen: the setup's window is
// another process's.
void ClickOnScreen(CPoint pt) {
    platform::SpawnOptions xdo;
    xdo.searchPath = true;
    EXPECT_TRUE(platform::RunAndWait("xdotool",
                                     {"mousemove", std::to_string(pt.x), std::to_string(pt.y), "click", "1"},
                                     10000, nullptr, nullptr, xdo));
    Settle(300);
}

// zarix-setup (program) started as a new user starts it: its own home,
// runtime folder and settings below dir, installing into the home's apps
// folder with nothing that needs root.  The runtime folder is this test's
// too, so that the test finds the windows the setup's programs open.  The
// setup is killed at the end unless the test waited for it (pid -1).
class NewUserSetup {
    static std::string UserFolders(const testsupport::TempDir& dir) {
        std::filesystem::create_directories(dir / "home");
        std::filesystem::create_directories(dir / "run");
        ::chmod((dir / "run").c_str(), 0700);
        return dir / "run";
    }
    testsupport::ScopedEnv runtime_;

public:
    // urlOpener: the program that opens the web pages the wizard opens.
    NewUserSetup(const testsupport::TempDir& dir, const std::string& program,
                 const std::string& urlOpener = "/bin/true")
        : runtime_("XDG_RUNTIME_DIR", UserFolders(dir)), target(dir / "home/apps/ZarixPrinter") {
        options.extraEnv = {"HOME=" + dir / "home",
                            "XDG_DATA_HOME=" + dir / "home/.local/share",
                            "XDG_CONFIG_HOME=" + dir / "home/.config",
                            "XDG_RUNTIME_DIR=" + dir / "run",
                            "TMPDIR=" + dir.path(),
                            "ZARIX_REGISTRY_ROOT=" + dir / "registry",
                            "ZARIX_FAKE_SERVICE_DIR=" + dir / "services",
                            "ZARIX_URL_OPENER=" + urlOpener};
        pid = platform::SpawnProcess(program,
                                     {"install", "--dir", target, "--no-printer", "--no-service",
                                      "--no-shortcut", "--no-menu", "--no-autostart"},
                                     options);
    }
    ~NewUserSetup() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        platform::WaitProcess(pid, 10000);
    }
    NewUserSetup(const NewUserSetup&) = delete;
    NewUserSetup& operator=(const NewUserSetup&) = delete;

    const std::string target;
    platform::SpawnOptions options;  // the setup's environment
    pid_t pid = -1;
};

bool Shown(SHostWnd& host, const wchar_t* name) {
    SWindow* w = host.FindChildByName(name);
    return w && w->IsVisible(TRUE);
}

std::wstring TextOf(SHostWnd& host, const wchar_t* name) {
    SWindow* w = host.FindChildByName(name);
    return w ? std::wstring(w->GetWindowText().c_str()) : std::wstring(L"<none>");
}

// Runs steps one at a time whenever the loop runs idle (inside a modal loop
// too).
class IdleSteps : public IIdleHandler {
public:
    IdleSteps() { SMessageLoop::GetCurrent()->AddIdleHandler(this); }
    ~IdleSteps() override { SMessageLoop::GetCurrent()->RemoveIdleHandler(this); }
    void Then(std::function<void()> f) { m_steps.push_back(std::move(f)); }
    BOOL OnIdle() override {
        if (m_steps.empty()) return FALSE;
        auto f = std::move(m_steps.front());
        m_steps.erase(m_steps.begin());
        f();
        PostMessage(nullptr, WM_NULL);
        return TRUE;
    }

private:
    std::vector<std::function<void()>> m_steps;
};

class WizardWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/with-xvfb)";
        // GTK's file chooser keeps its settings in memory, not in a dconf
        // that the test machine may not run.
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        SetupToolkitOptions options;
        options.resourceFolder = BuildDir() + "/bin/resources";
        toolkit = std::make_unique<CSetupToolkit>(options);
        ASSERT_TRUE(toolkit->Ok());
        ASSERT_TRUE(toolkit->Translated());
        ASSERT_TRUE(SGtkBackend::Start());
    }
    void TearDown() override {
        if (toolkit) SGtkBackend::Stop();
        toolkit.reset();
    }

    // A wizard of a mode with its window up at a scale.  The progress
    // threads' updates are refused: the test moves the progress itself.
    struct Opened {
        std::unique_ptr<CSetupWizard> wizard;
        std::unique_ptr<CWizardWindow> window;
    };
    Opened Open(int mode, int scale) {
        Opened s;
        s.wizard = std::make_unique<CSetupWizard>(mode, 0, host);
        s.wizard->Attach([](std::function<void()>) { return false; }, [] {});
        s.wizard->OnInitDialog();
        s.wizard->SetInstallPath(L"/home/user/.local/share/ZarixPrinter");
        s.window = std::make_unique<CWizardWindow>(*s.wizard, nullptr);
        EXPECT_TRUE(s.window->Create(nullptr));
        s.window->ApplyScale(scale);
        s.window->CenterWindow();
        s.window->ShowWindow(SW_SHOW);
        Settle();
        return s;
    }
    void Shoot(CWizardWindow& window, const std::string& name) {
        window.Sync();
        Settle();
        EXPECT_TRUE(SaveScreen(window.m_hWnd, ShotPath(name))) << name;
    }

    FakeHost host;
    std::unique_ptr<CSetupToolkit> toolkit;
};

int HeightOf(HWND hWnd) {
    CRect rc;
    GetWindowRect(hWnd, &rc);
    return rc.Height();
}

}  // namespace

TEST(WizardWindowRules, ControlsRouteToTheirCommands) {
    const struct {
        const wchar_t* name;
        WizardCommand command;
    } rows[] = {
        {L"btn_close", WizardCommand::Close},
        {L"btn_continue", WizardCommand::Close},
        {L"btn_min", WizardCommand::Minimize},
        {L"btn_max", WizardCommand::Maximize},
        {L"btn_restore", WizardCommand::Restore},
        {L"btn_install", WizardCommand::Install},
        {L"btn_browser", WizardCommand::Browse},
        {L"browser", WizardCommand::Browse},
        {L"install_option", WizardCommand::InstallOption},
        {L"check_access", WizardCommand::CheckAccess},
        {L"license", WizardCommand::License},
        {L"privacy_policy", WizardCommand::Privacy},
        {L"btn_start", WizardCommand::Start},
        {L"btn_uninstall_finish", WizardCommand::Start},
        {L"btn_uninstall", WizardCommand::Uninstall},
        // The option boxes are not routed: hidden, they stay ticked.
        {L"check_shortcut", WizardCommand::None},
        {L"edit_path", WizardCommand::None},
        {L"", WizardCommand::None},
    };
    for (const auto& row : rows) EXPECT_EQ(WizardCommandFor(row.name), row.command) << row.name;
}

TEST(WizardWindowRules, OnlyTheScalesOfTheImagesAreTaken) {
    const struct {
        int monitor, current, expected;
    } rows[] = {{100, 100, 100}, {96, 100, 100},  {125, 100, 100}, {150, 100, 150},
                {175, 100, 150}, {200, 100, 100}, {200, 150, 150}, {100, 150, 100}};
    for (const auto& row : rows)
        EXPECT_EQ(WizardScaleFor(row.monitor, row.current), row.expected)
            << row.monitor << " from " << row.current;
}

TEST_F(WizardWindowTest, InstallPagesFollowTheWizardAtBothScales) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        const std::string tag = "_" + std::to_string(scale);
        Opened s = Open(0, scale);
        CWizardWindow& w = *s.window;
        CSetupWizard& wizard = *s.wizard;
        EXPECT_EQ(HeightOf(w.m_hWnd), 466 * scale / 100);
        EXPECT_TRUE(Shown(w, L"install") && Shown(w, L"cap_main"));
        EXPECT_FALSE(Shown(w, L"uninstall_main") || Shown(w, L"installing") || Shown(w, L"bottom"));
        EXPECT_TRUE(w.FindChildByName(L"btn_install")->IsDisabled());
        EXPECT_EQ(TextOf(w, L"btn_install"), L"一键安装");
        // The title the taskbar shows, from the pack as well.
        EXPECT_EQ(std::wstring(static_cast<CSimpleWnd&>(w).GetWindowText().c_str()), L"岚柯智慧打印安装向导");
        Shoot(w, "install_welcome" + tag);

        // The agreement enables the button; the options area grows the
        // window and shows the folder.
        ClickOn(w, L"check_access");
        EXPECT_TRUE(wizard.View().checkAccess);
        EXPECT_FALSE(w.FindChildByName(L"btn_install")->IsDisabled());
        ClickOn(w, L"install_option");
        EXPECT_TRUE(Shown(w, L"bottom"));
        EXPECT_EQ(HeightOf(w.m_hWnd), 546 * scale / 100);
        EXPECT_EQ(TextOf(w, L"edit_path"), L"/home/user/.local/share/ZarixPrinter");
        EXPECT_FALSE(Shown(w, L"check_shortcut"));
        Shoot(w, "install_options" + tag);

        // The licence link opens its page.
        ClickOn(w, L"license");
        ASSERT_FALSE(host.urls.empty());
        EXPECT_NE(host.urls.back().find("/portal/products/readereula.html?"), std::string::npos);

        ClickOn(w, L"btn_install");
        EXPECT_EQ(wizard.m_nUserAction.exchange(kWizardNoDecision), kWizardProceed);
        EXPECT_TRUE(Shown(w, L"installing"));
        EXPECT_FALSE(Shown(w, L"install") || Shown(w, L"cap_main"));
        EXPECT_EQ(HeightOf(w.m_hWnd), 466 * scale / 100);
        EXPECT_EQ(TextOf(w, L"install_txt"), L"正在安装... 0%");
        wizard.UpdateInstallProgress(5, 10);
        w.Sync();
        EXPECT_EQ(TextOf(w, L"install_txt"), L"正在安装... 50%");
        EXPECT_EQ(w.FindChildByName2<SProgress>(L"install_pro")->GetValue(), 5);
        // The carousel's timer turns the banner page after 1300 ms.
        EXPECT_EQ(w.FindChildByName2<STabCtrl>(L"tab_installing")->GetCurSel(), 0);
        Settle(1500);
        EXPECT_EQ(w.FindChildByName2<STabCtrl>(L"tab_installing")->GetCurSel(), 1);
        Shoot(w, "installing" + tag);

        wizard.ShowInstallFinished();
        w.Sync();
        EXPECT_TRUE(Shown(w, L"install_finsh") && Shown(w, L"cap_main"));
        Shoot(w, "install_finish" + tag);
        ClickOn(w, L"btn_start");
        EXPECT_EQ(wizard.m_nUserAction.load(), kWizardFinished);
        EXPECT_TRUE(wizard.m_bDestroyed);
        EXPECT_FALSE(w.IsWindowVisible());
        w.DestroyWindow();
    }
}

TEST_F(WizardWindowTest, UninstallPagesAndTheirButtonsAtBothScales) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        const std::string tag = "_" + std::to_string(scale);
        {
            // Keep using: -1 without a question.
            Opened s = Open(1, scale);
            EXPECT_TRUE(Shown(*s.window, L"uninstall") && Shown(*s.window, L"cap_main"));
            EXPECT_FALSE(Shown(*s.window, L"install_main"));
            EXPECT_EQ(TextOf(*s.window, L"btn_uninstall"), L"残忍卸载");
            Shoot(*s.window, "uninstall" + tag);
            ClickOn(*s.window, L"btn_continue");
            EXPECT_EQ(s.wizard->m_nUserAction.load(), kWizardCancelled);
            EXPECT_TRUE(host.messages.empty());
            s.window->DestroyWindow();
        }
        Opened s = Open(1, scale);
        CWizardWindow& w = *s.window;
        const int stops = host.serviceStops;
        ClickOn(w, L"btn_uninstall");
        // The decision follows the service's stop, which runs off the
        // window's thread.
        for (int i = 0; i < 500 && s.wizard->m_nUserAction.load() == kWizardNoDecision; ++i) Settle(10);
        EXPECT_EQ(s.wizard->m_nUserAction.load(), kWizardProceed);
        EXPECT_EQ(host.serviceStops, stops + 1);
        EXPECT_TRUE(Shown(w, L"uninstalling"));
        s.wizard->UpdateUninstallProgress(40);
        w.Sync();
        EXPECT_EQ(TextOf(w, L"uninstall_txt"), L"正在卸载... 40%");
        Shoot(w, "uninstalling" + tag);
        s.wizard->ShowUninstallFinished();
        w.Sync();
        EXPECT_TRUE(Shown(w, L"uninstall_finsh"));
        Shoot(w, "uninstall_finish" + tag);
        ClickOn(w, L"btn_uninstall_finish");
        EXPECT_EQ(s.wizard->m_nUserAction.load(), kWizardFinished);
        w.DestroyWindow();
    }
}

TEST_F(WizardWindowTest, CloseTipEndsWithTheChosenWayAtBothScales) {
    struct Row {
        const char* label;
        bool uninstall;
        int scale;
        std::function<void(CCloseTipDlg&)> act;
        int expected;
        bool forced;
    };
    const Row rows[] = {
        {"install retry", false, 100, [](CCloseTipDlg& d) { ClickOn(d, L"button2nd"); }, kCloseTipRetry,
         false},
        {"uninstall force", true, 100, [](CCloseTipDlg& d) { ClickOn(d, L"button1st"); }, kCloseTipForce,
         true},
        {"install exit", false, 150, [](CCloseTipDlg& d) { ClickOn(d, L"button3rd"); }, kCloseTipExit, false},
        {"uninstall close button", true, 150, [](CCloseTipDlg& d) { ClickOn(d, L"btn_tip_close"); },
         kCloseTipExit, false},
        {"escape", false, 100, [](CCloseTipDlg&) { SInput::Key(VK_ESCAPE); }, kCloseTipExit, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<pid_t> forced;
        CCloseTipDlg tip(4321, row.uninstall, [&](pid_t pid) { forced.push_back(pid); });
        tip.SetScale(row.scale);
        std::wstring tipText;
        std::wstring tipTitle;
        IdleSteps steps;
        steps.Then([&] {
            Settle();
            tipText = TextOf(tip, L"tip");
            tipTitle = static_cast<CSimpleWnd&>(tip).GetWindowText().c_str();
            const std::string name = std::string("closetip_") + (row.uninstall ? "uninstall_" : "install_") +
                                     std::to_string(row.scale);
            EXPECT_TRUE(SaveScreen(tip.m_hWnd, ShotPath(name)));
            row.act(tip);
        });
        EXPECT_EQ(tip.DoModal(nullptr), row.expected);
        EXPECT_EQ(tipTitle, L"提示");
        EXPECT_EQ(tipText, row.uninstall ? L"无法在岚柯智慧打印运行时，卸载程序文件。"
                                         : L"无法在岚柯智慧打印运行时，安装和更新程序文件。");
        EXPECT_EQ(forced, row.forced ? std::vector<pid_t>{4321} : std::vector<pid_t>{});
    }
}

TEST_F(WizardWindowTest, MessageBoxesDrawWithTheSetupSkins) {
    // The wizard's exit question: the toolkit's box on the setup's own
    // skins, at the wizard's scale; Cancel keeps the wizard.
    for (int scale : {100, 150}) {
        SMessageBoxImpl box;
        box.SetScale(scale);
        IdleSteps steps;
        steps.Then([&] {
            Settle();
            EXPECT_TRUE(SaveScreen(box.m_hWnd, ShotPath("exit_question_" + std::to_string(scale))));
            SWindow* ok = box.FindChildByName(L"button1st");
            ASSERT_NE(ok, nullptr);
            EXPECT_NE(ok->GetSkin(), nullptr) << "the button has no skin";
            ClickOn(box, L"button2nd");
        });
        EXPECT_EQ(box.MessageBox(nullptr, L"确定要退出 “岚柯智慧打印” 安装程序？", L"提示",
                                 MB_OKCANCEL | MB_ICONWARNING),
                  IDCANCEL);
    }
    // The printer removal's retry prompt, in the pack's words; OK retries.
    const SStringW prompt = TR(kVirtualPrinterDeletePrompt, L"setup_tip");
    EXPECT_NE(std::wstring(prompt.c_str()), kVirtualPrinterDeletePrompt) << "not in the language pack";
    for (int scale : {100, 150}) {
        SMessageBoxImpl box;
        box.SetScale(scale);
        IdleSteps steps;
        steps.Then([&] {
            Settle();
            EXPECT_TRUE(SaveScreen(box.m_hWnd, ShotPath("printer_retry_" + std::to_string(scale))));
            ClickFirstButton(box);
        });
        EXPECT_EQ(box.MessageBox(nullptr, prompt.c_str(), TR(L"Notice", L"setup_tip").c_str(),
                                 MB_OKCANCEL | MB_ICONWARNING),
                  IDOK);
    }
    // Why the virtual printer was not added, in the pack's words.
    for (const wchar_t* source : {kVirtualPrinterNeedsRootText, kVirtualPrinterUnauthenticatedText})
        EXPECT_NE(std::wstring(TR(source, L"setup_tip").c_str()), source) << "not in the language pack";
    // What a failed installation says, in the pack's words, with what the
    // setup names (a program by its name, another step by its path); OK
    // ends it.
    for (const wchar_t* source : {kSetupFailedProgramText, kSetupFailedStepText}) {
        std::wstring text = TR(source, L"setup_tip").c_str();
        EXPECT_NE(text, source) << "not in the language pack";
        text.replace(text.find(L"%1"), 2,
                     source == kSetupFailedProgramText
                         ? L"ZarixPrinter"
                         : L"/home/user/.local/share/ZarixPrinter/ZarixPrinter");
        for (int scale : {100, 150}) {
            SMessageBoxImpl box;
            box.SetScale(scale);
            IdleSteps steps;
            steps.Then([&] {
                Settle();
                const std::string kind = source == kSetupFailedProgramText ? "program" : "step";
                EXPECT_TRUE(
                    SaveScreen(box.m_hWnd, ShotPath("install_failed_" + kind + "_" + std::to_string(scale))));
                ClickFirstButton(box);
            });
            EXPECT_EQ(box.MessageBox(nullptr, text.c_str(), TR(L"Notice", L"setup_tip").c_str(),
                                     MB_OK | MB_ICONWARNING),
                      IDOK);
        }
    }
}

TEST_F(WizardWindowTest, FolderChooserAnswersTheChosenFolderOrNothing) {
    testsupport::TempDir dir("folderdialog");
    std::filesystem::create_directories(dir / "Programs");
    // The chooser is GTK's own modal loop: a timer looks for it, picks the
    // folder and answers once the pick holds (the chooser lists its folder
    // asynchronously, and a pick made before that is lost on a busy machine),
    // or cancels.
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        struct Pick {
            std::string folder;
            bool accept;
            int ticks;  // after 20 s the chooser is answered whatever it holds
            bool answered;
        } pick{dir / "Programs", accept, 0, false};
        const guint timer = g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
                auto* p = static_cast<Pick*>(data);
                GList* windows = gtk_window_list_toplevels();
                for (GList* it = windows; it && !p->answered; it = it->next) {
                    if (!GTK_IS_FILE_CHOOSER_DIALOG(it->data)) continue;
                    GtkFileChooser* chooser = GTK_FILE_CHOOSER(it->data);
                    if (p->accept) {
                        gtk_file_chooser_select_filename(chooser, p->folder.c_str());
                        char* picked = gtk_file_chooser_get_filename(chooser);
                        const bool holds = picked && p->folder == picked;
                        g_free(picked);
                        if (!holds && ++p->ticks < 400) continue;
                    }
                    gtk_dialog_response(GTK_DIALOG(it->data),
                                        p->accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
                    p->answered = true;
                }
                g_list_free(windows);
                return p->answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
            },
            &pick);
        platform::FolderDialogOptions options;
        options.title = "选择安装目录";
        options.startFolder = dir.path();
        EXPECT_EQ(platform::RunFolderDialog(options), accept ? dir / "Programs" : std::string());
        // A chooser that never came leaves the timer, which must not outlive
        // its pick.
        EXPECT_TRUE(pick.answered);
        if (!pick.answered) g_source_remove(timer);
    }
}

TEST_F(WizardWindowTest, InstallerCallsReachTheShownWizardThroughItsThread) {
    // The installer's side on the test thread, the wizard with its window on
    // its own thread, as zarix-setup runs them.  The display is the wizard
    // thread's: the fixture's backend goes first.
    SGtkBackend::Stop();
    toolkit.reset();
    SetupSessionOptions options;
    options.readyTimeout = std::chrono::milliseconds(10000);
    options.decisionPoll = std::chrono::milliseconds(5);
    options.canShowWindow = true;
    options.wizard.progressPacePercent = 1;
    WizardWindowOptions view;
    view.resourceFolder = BuildDir() + "/bin/resources";
    view.scale = 100;
    options.makeView = [view] { return MakeWizardWindowView(view); };
    CSetupSession session(host, options);
    testsupport::TempDir runtime("wizardrun");
    testsupport::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path());
    ASSERT_TRUE(session.SetupInit(0, 0));
    // Another process of the user can bring the shown wizard forward.
    EXPECT_TRUE(platform::PostWindowMessage(kWizardWindowClass, WM_SETUP_ACTIVATE, 0, 0));
    session.SetSetupInstallPath(L"/opt/ZarixPrinter");
    EXPECT_TRUE(session.CheckAppStart(L"ZarixPrinter"));
    // The user ticks the agreement and installs (on the wizard thread, as
    // the clicks would).
    auto decision = std::async(std::launch::async, [&] { return session.SetupWaitUserAction(); });
    ASSERT_TRUE(session.Thread().RunOnUiThread([&] {
        session.Wizard()->OnCheckAccess(true);
        session.Wizard()->OnBtnInstall();
    }));
    EXPECT_EQ(decision.get(), kWizardProceed);
    EXPECT_EQ(session.GetInstallPath(), L"/opt/ZarixPrinter");
    EXPECT_TRUE(session.GetCreateIcon() && session.GetQuickLaunch() && session.GetAutoStart());
    // The simulated progress runs to its 99 % first (quickly here); the
    // installer's own progress then shows.
    int simulated = 0;
    for (int i = 0; i < 200 && simulated < 99; ++i) {
        session.Thread().RunOnUiThread([&] { simulated = session.Wizard()->View().installPos; });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(simulated, 99);
    session.UpdateProgress(3, 4);
    std::wstring text;
    ASSERT_TRUE(session.Thread().RunOnUiThread([&] { text = session.Wizard()->View().installText; }));
    EXPECT_EQ(text, L"正在安装... 75%");
    // The finish page; "立即使用" ends the wizard and its thread.
    auto finished = std::async(std::launch::async, [&] { return session.SetupWaitCompleted(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session.Thread().RunOnUiThread([&] { session.Wizard()->OnBtnStart(); });
    EXPECT_EQ(finished.get(), kWizardFinished);
    EXPECT_TRUE(session.Thread().WaitFinished(std::chrono::milliseconds(5000)));
    // Calls after the end answer at once; the class is gone with the window.
    EXPECT_FALSE(session.Thread().RunOnUiThread([] {}));
    EXPECT_FALSE(platform::FindWindowOfClass(kWizardWindowClass));
}

// A new user's road through zarix-setup's own wizard: agree, 一键安装, then
// "立即使用" on the finishing page, each a click on the screen where the
// wizard shows it.  The installed program's window then appears.  Where
// the controls lie is taken from this process's wizard window, centred on
// the same screen at the same scale as the setup's.
TEST_F(WizardWindowTest, UseNowStartsTheInstalledProgram) {
    namespace fs = std::filesystem;
    struct Points {
        CPoint agree, install, start;
    } points;
    {
        Opened s = Open(0, 100);
        CWizardWindow& w = *s.window;
        auto centre = [&w](const wchar_t* name) {
            w.UpdateWindow();
            CPoint pt = w.FindChildByName(name)->GetWindowRect().CenterPoint();
            ClientToScreen(w.m_hWnd, &pt);
            return pt;
        };
        points.agree = centre(L"check_access");
        points.install = centre(L"btn_install");
        s.wizard->ShowInstallFinished();
        w.Sync();
        Settle();
        points.start = centre(L"btn_start");
        w.DestroyWindow();
        Settle();
    }

    testsupport::TempDir dir("zarixusenow");
    // The pages the wizard opens, one address a line.
    const std::string opened = dir / "opened.txt";
    const std::string opener = dir.Write("opener", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
    NewUserSetup setup(dir, BuildDir() + "/bin/zarix-setup", opener);
    ASSERT_GT(setup.pid, 0);
    struct CloseProgram {
        ~CloseProgram() { platform::PostClose(L"ZarixPrinter_Class", platform::kCloseQuitSilently); }
    } closeProgram;
    const std::string& target = setup.target;
    platform::SpawnOptions& options = setup.options;
    ASSERT_TRUE(WaitFor([] { return platform::FindWindowOfClass(kWizardWindowClass); }, 30));
    Settle(1000);
    ClickOnScreen(points.agree);
    ClickOnScreen(points.install);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(target + "/install-manifest.txt"); }, 120))
        << "the install did not begin";
    // The finishing page follows the install; "立即使用" is clicked until the
    // wizard has gone.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!platform::FindWindowOfClass(kWizardWindowClass)) return true;
            ClickOnScreen(points.start);
            return false;
        },
        120));
    int code = -1;
    ASSERT_EQ(platform::WaitProcess(setup.pid, 60000, &code), platform::WaitResult::Exited);
    setup.pid = -1;
    EXPECT_EQ(code, 0);
    // The finishing page carries the installer's distribution channel: the
    // build's own, as no Config.ini beside the setup names one.
    const std::string pages = testsupport::ReadFile(opened);
    EXPECT_NE(pages.find("/dayin/install?agent=official&product_id=ZarixPrinter&version="), std::string::npos)
        << pages;

    platform::WindowInfo program;
    ASSERT_TRUE(WaitFor([&] { return platform::FindWindowOfClass(L"ZarixPrinter_Class", &program); }, 60))
        << "no window of the installed program";
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program.pid) + "/exe").string(),
              target + "/ZarixPrinter");
    Settle(1000);
    EXPECT_TRUE(SaveWholeScreen(ShotPath("use_now_program")));
    ASSERT_TRUE(platform::PostClose(L"ZarixPrinter_Class", platform::kCloseQuitSilently));
    EXPECT_TRUE(WaitFor([] { return !platform::FindWindowOfClass(L"ZarixPrinter_Class"); }, 30));
    int uninstalled = -1;
    bool finished = false;
    options.extraEnv.push_back("DISPLAY=");
    EXPECT_TRUE(platform::RunAndWait(BuildDir() + "/bin/zarix-setup", {"uninstall", "--silent"}, 120000,
                                     &finished, &uninstalled, options));
    EXPECT_EQ(uninstalled, 0);
}

// A new user's road through the wizard when the program the setup brings
// cannot start (a library it needs is missing from the setup's folder):
// agree and 一键安装 clicked on the screen, after which the wizard says in
// Chinese that the program cannot start, in place of the finishing page; its
// OK ends the setup with a failure and nothing installed.  The screen with
// the message is kept as setup-png/install_failed_wizard.png.
TEST_F(WizardWindowTest, AnInstallWhoseProgramCannotStartSaysSoInsteadOfFinishing) {
    namespace fs = std::filesystem;
    // Where the controls and the message's OK lie, from this process's
    // wizard and message box, centred on the same screen at the same scale.
    struct Points {
        CPoint agree, install, ok;
    } points;
    {
        Opened s = Open(0, 100);
        CWizardWindow& w = *s.window;
        w.UpdateWindow();
        auto centre = [&w](const wchar_t* name) {
            CPoint pt = w.FindChildByName(name)->GetWindowRect().CenterPoint();
            ClientToScreen(w.m_hWnd, &pt);
            return pt;
        };
        points.agree = centre(L"check_access");
        points.install = centre(L"btn_install");
        w.DestroyWindow();
        Settle();
    }
    std::wstring message = TR(kSetupFailedProgramText, L"setup_tip").c_str();
    message.replace(message.find(L"%1"), 2, L"ZarixPrinter");
    {
        SMessageBoxImpl box;
        box.SetScale(100);
        IdleSteps steps;
        steps.Then([&] {
            Settle();
            ClickFirstButton(box, &points.ok);
        });
        box.MessageBox(nullptr, message.c_str(), TR(L"Notice", L"setup_tip").c_str(), MB_OK | MB_ICONWARNING);
        Settle();
    }

    // The setup's folder: the build's programs without a library of the
    // desktop program.
    testsupport::TempDir dir("zarixfailnow");
    const fs::path source = dir / "source";
    std::error_code ec;
    fs::copy(BuildDir() + "/bin", source, fs::copy_options::recursive | fs::copy_options::create_hard_links,
             ec);
    if (ec) fs::copy(BuildDir() + "/bin", source, fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(source / "libCalvenda.so"));
    NewUserSetup setup(dir, (source / "zarix-setup").string());
    ASSERT_GT(setup.pid, 0);
    platform::SpawnOptions xdo;
    xdo.searchPath = true;
    // The message's window: a shown top-level window titled as the pack's
    // notice.
    const std::string noticeTitle = WideToUtf8(TR(L"Notice", L"setup_tip").c_str());
    auto noticeShown = [&] {
        std::string found;
        int code = -1;
        return platform::RunAndCapture("xdotool",
                                       {"search", "--onlyvisible", "--name", "^" + noticeTitle + "$"}, 10000,
                                       &found, &code, xdo) &&
               code == 0 && !found.empty();
    };
    ASSERT_TRUE(WaitFor([] { return platform::FindWindowOfClass(kWizardWindowClass); }, 30));
    Settle(1000);
    ASSERT_FALSE(noticeShown());
    ClickOnScreen(points.agree);
    ClickOnScreen(points.install);
    ASSERT_TRUE(WaitFor(noticeShown, 120)) << "no message after the install";
    Settle(500);
    EXPECT_TRUE(SaveWholeScreen(ShotPath("install_failed_wizard")));
    // Its OK ends the setup: no finishing page waits for "立即使用".
    ClickOnScreen(points.ok);
    int code = -1;
    ASSERT_EQ(platform::WaitProcess(setup.pid, 60000, &code), platform::WaitResult::Exited);
    setup.pid = -1;
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(platform::FindWindowOfClass(kWizardWindowClass));
    EXPECT_FALSE(platform::FindWindowOfClass(L"ZarixPrinter_Class"));
    EXPECT_FALSE(fs::exists(dir / "home/apps"));
}
