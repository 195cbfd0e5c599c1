/*
 * Draws the state of a CSetupWizard into a window and turns clicks on named controls into calls on
 * it. A click is looked up by the control's name, runs the wizard's handler and ends in
 * AfterChange, which copies the wizard's View() back into the controls. Work from other threads
 * takes another way: Wake posts an empty message, and the window answers it on its own thread by
 * running the queue. The view class owns the toolkit, the display, the window and the activation
 * class; Open builds them in that order, and Close takes them down in reverse.
 */
#include "setup/wizardwindow.h"

#include <unistd.h>

#include <utility>

#include "platform/dialog/filedialog.h"
#include "platform/ipc/windowclass.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/stranslator.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/slayout.h"
#include "platform/soui/ui/smsgbox.h"
#include "setup/closetipdlg.h"
#include "setup/setuptoolkit.h"

namespace {

struct CommandRoute {
    const wchar_t* name;
    WizardCommand command;
};

// The window's event map: the control that raised a command and what it
// does.  btn_max and btn_restore have no control in the layout; they are
// answered all the same.
constexpr CommandRoute kRoutes[] = {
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
};

constexpr int kWindowWidthDp = 596;

}  // namespace

// Exact, case-sensitive search of the table. Several names may lead to one command: "browser" and
// "btn_browser" both give Browse. A name without a row gives None, which leaves the event to the
// toolkit.
WizardCommand WizardCommandFor(const std::wstring& controlName) {
    for (const CommandRoute& route : kRoutes) {
        if (controlName == route.name) return route.command;
    }
    return WizardCommand::None;
}

// Takes the normalised scale only if it is one of the two the window is laid out for. With current
// 100, a monitor normalised to 150 gives 150, and one normalised to 200 stays at 100.
int WizardScaleFor(int monitorScale, int current) {
    const int scale = SOUI::SDpiScale::NormalizeScale(monitorScale);
    return scale == 100 || scale == 150 ? scale : current;
}

// The wizard is kept by reference and must outlive the window.
CWizardWindow::CWizardWindow(CSetupWizard& wizard, std::function<void()> runQueued)
    : SOUI::SHostWnd(L"LAYOUT:XML_SETUP_MAINWND"), m_wizard(wizard), m_runQueued(std::move(runQueued)) {}

// A name missing from the layout is logged and skipped, so the rest of Sync still runs.
void CWizardWindow::SetShown(const wchar_t* name, bool shown) {
    SOUI::SWindow* w = FindChildByName(name);
    if (!w) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "setup wizard: the layout has no %ls", name);
        return;
    }
    // IsVisible answers a BOOL, so it is turned into a bool before comparing; a control already in
    // the wanted state is left alone.
    if ((w->IsVisible() != FALSE) != shown) w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

// Writes mostly differences, so it can be called after any change, even one that altered nothing.
// The window's size comes last, when pages and options are already set.
void CWizardWindow::Sync() {
    if (!GetRoot()) return;
    const WizardView& v = m_wizard.View();
    // Mode 0 is the install side; every other mode shows the uninstall side.
    const bool install = m_wizard.Mode() == 0;
    SetShown(L"install_main", install);
    SetShown(L"uninstall_main", !install);
    SetShown(L"install", v.page == WizardPage::Install);
    SetShown(L"installing", v.page == WizardPage::Installing);
    SetShown(L"install_finsh", v.page == WizardPage::InstallFinish);
    SetShown(L"uninstall", v.page == WizardPage::Uninstall);
    SetShown(L"uninstalling", v.page == WizardPage::Uninstalling);
    SetShown(L"uninstall_finsh", v.page == WizardPage::UninstallFinish);
    SetShown(L"cap_main", v.capMainVisible);
    SetShown(L"bottom", v.optionsExpanded);

    if (SOUI::SWindow* b = FindChildByName(L"btn_install")) {
        // IsDisabled is the inverse of installEnabled, so "not disabled" is what gets compared
        // with it.
        if ((b->IsDisabled() == FALSE) != v.installEnabled)
            b->EnableWindow(v.installEnabled ? TRUE : FALSE, TRUE);
    }
    if (auto* c = FindChildByName2<SOUI::SCheckBox>(L"check_access")) {
        if ((c->IsChecked() != FALSE) != v.checkAccess) c->SetCheck(v.checkAccess ? TRUE : FALSE);
    }
    for (const wchar_t* name : {L"btn_browser", L"browser"}) {
        SOUI::SWindow* w = FindChildByName(name);
        if (w && (w->IsDisabled() == FALSE) != v.browseEnabled)
            w->EnableWindow(v.browseEnabled ? TRUE : FALSE, TRUE);
    }
    if (SOUI::SWindow* edit = FindChildByName(L"edit_path")) {
        if (std::wstring(edit->GetWindowText(TRUE).c_str()) != v.editPath)
            edit->SetWindowText(v.editPath.c_str());
        // Unlike the text, the background is set and repainted on each Sync without comparing
        // first.
        edit->SetAttribute(SOUI::SStringW(L"colorBkgnd"), SOUI::SStringW(v.editPathBackground.c_str()),
                           FALSE);
        edit->Invalidate();
    }
    if (SOUI::SWindow* arrow = FindChildByName(L"install_option_img")) {
        // The view names a skin, but the arrow is drawn as text: the "up" skin gives the upward
        // glyph, any other value the downward one.
        const wchar_t* glyph = v.optionArrowSkin == L"skin_window_comboxup" ? L"▲" : L"▼";
        if (std::wstring(arrow->GetWindowText(TRUE).c_str()) != glyph) arrow->SetWindowText(glyph);
    }
    const struct {
        const wchar_t* name;
        bool checked;
    } options[] = {{L"check_shortcut", v.checkShortcut},
                   {L"check_quick_launch", v.checkQuickLaunch},
                   {L"check_auto_start", v.checkAutoStart}};
    for (const auto& o : options) {
        auto* c = FindChildByName2<SOUI::SCheckBox>(o.name);
        if (c && (c->IsChecked() != FALSE) != o.checked) c->SetCheck(o.checked ? TRUE : FALSE);
    }

    // The progress texts come translated from the wizard; the layout's are
    // shown until the first update.
    if (v.installPos > 0 || v.installMax != 100) {
        // Position 0 with a maximum of 250 already counts as an update; 0 of 100 looks like the
        // initial state and keeps the layout's text.
        if (SOUI::SWindow* t = FindChildByName(L"install_txt")) t->SetWindowText(v.installText.c_str());
    }
    if (auto* p = FindChildByName2<SOUI::SProgress>(L"install_pro")) {
        // The range goes first, so that the position is set against the maximum it was counted in.
        p->SetRange(0, v.installMax);
        p->SetValue(v.installPos);
    }
    if (v.uninstallPos > 0) {
        if (SOUI::SWindow* t = FindChildByName(L"uninstall_txt")) t->SetWindowText(v.uninstallText.c_str());
    }
    // No range is set here, so the position counts in the range the bar already has.
    if (auto* p = FindChildByName2<SOUI::SProgress>(L"uninstall_pro")) p->SetValue(v.uninstallPos);

    if (auto* tab = FindChildByName2<SOUI::STabCtrl>(L"tab_installing")) {
        if (tab->GetCurSel() != v.carouselPage) tab->SetCurSel(v.carouselPage);
    }
    // m_carouselTimer remembers whether the timer runs, so it is set or killed only on a change.
    // Without it each Sync, including the one that ends every tick, would set the timer anew.
    if (IsWindow() && v.carouselRunning != m_carouselTimer) {
        if (v.carouselRunning)
            SetTimer(kWizardCarouselTimer, static_cast<SOUI::UINT>(CWizardThread::kCarouselPeriod.count()));
        else
            KillTimer(kWizardCarouselTimer);
        m_carouselTimer = v.carouselRunning;
    }

    if (IsWindow()) {
        const int scale = GetScale();
        SOUI::CRect rc;
        GetWindowRect(&rc);
        // Multiply before dividing: 596 at 150 percent gives 894, while 150 / 100 taken first
        // would be cut to 1. The height follows the view, so it can change with the page or the
        // options.
        const int width = kWindowWidthDp * scale / 100;
        const int height = v.heightDp * scale / 100;
        if (rc.Width() != width || rc.Height() != height)
            SetWindowPos(nullptr, 0, 0, width, height,
                         SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
    }
}

// Does nothing for a scale other than 100 or 150, before the layout exists, or when the scale is
// already in force.
void CWizardWindow::ApplyScale(int scale) {
    if ((scale != 100 && scale != 150) || !GetRoot() || scale == GetScale()) return;
    SetScale(scale);
    SOUI::CRect rc;
    GetWindowRect(&rc);
    // Same size formula as in Sync, so a later Sync with an unchanged height finds nothing to
    // resize.
    SetWindowPos(nullptr, rc.left, rc.top, kWindowWidthDp * scale / 100,
                 m_wizard.View().heightDp * scale / 100, SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
}

// The window is only hidden when the wizard has ended; the view's Close destroys it later. The
// timer is killed after Sync because Sync itself may have started it.
void CWizardWindow::AfterChange() {
    Sync();
    if (m_wizard.m_bDestroyed && IsWindow()) {
        if (m_carouselTimer) KillTimer(kWizardCarouselTimer);
        m_carouselTimer = false;
        ShowWindow(SOUI::SW_HIDE);
    }
}

// Each command ends in AfterChange, so handlers need not redraw anything themselves.
void CWizardWindow::Run(WizardCommand command) {
    switch (command) {
        case WizardCommand::Close:
            m_wizard.OnClose();
            break;
        case WizardCommand::Minimize:
            // The three window commands go to the window itself as system commands and leave the
            // wizard untouched.
            SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_MINIMIZE);
            break;
        case WizardCommand::Maximize:
            SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_MAXIMIZE);
            break;
        case WizardCommand::Restore:
            SendMessage(SOUI::WM_SYSCOMMAND, SOUI::SC_RESTORE);
            break;
        case WizardCommand::Install:
            m_wizard.OnBtnInstall();
            break;
        case WizardCommand::Browse:
            m_wizard.OnBtnBrowser();
            break;
        case WizardCommand::InstallOption:
            m_wizard.OnInstallOption();
            break;
        case WizardCommand::CheckAccess: {
            auto* check = FindChildByName2<SOUI::SCheckBox>(L"check_access");
            // The state is read from the control, and a missing control counts as unchecked. The
            // Sync that follows writes the wizard's own value back, so the wizard has the last
            // word.
            m_wizard.OnCheckAccess(check && check->IsChecked());
            break;
        }
        case WizardCommand::License:
            m_wizard.OpenLicensePage();
            break;
        case WizardCommand::Privacy:
            m_wizard.OpenPrivacyPage();
            break;
        case WizardCommand::Start:
            m_wizard.OnBtnStart();
            break;
        case WizardCommand::Uninstall:
            m_wizard.OnBtnUninstall();
            break;
        case WizardCommand::None:
            break;
    }
    AfterChange();
}

// A command found in the table is consumed here; other events go on to the base class.
SOUI::BOOL CWizardWindow::_HandleEvent(SOUI::EventArgs* evt) {
    if (evt->GetID() == SOUI::EventCmd::EventID) {
        const WizardCommand command = WizardCommandFor(std::wstring(evt->nameFrom.c_str()));
        if (command != WizardCommand::None) {
            Run(command);
            return TRUE;
        }
    }
    return SOUI::SHostWnd::_HandleEvent(evt);
}

// Returning TRUE ends the handling with lResult as the answer; a case that breaks out passes the
// message on to the base class as well.
SOUI::BOOL CWizardWindow::ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                               SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                               SOUI::DWORD dwMsgMapID) {
    if (dwMsgMapID == 0) {
        switch (uMsg) {
            case SOUI::WM_INITDIALOG:
                // Left unhandled: the host initialises as well.  The title
                // the taskbar shows comes from the language pack too.
                SetWindowText(SOUI::TR(GetHostAttr().title, GetHostAttr().trCtx).c_str());
                Sync();
                break;
            case SOUI::WM_CLOSE:
                // Consumed, so that default handling does not destroy the window: closing takes
                // the same way as btn_close and the wizard decides.
                Run(WizardCommand::Close);
                lResult = 0;
                return TRUE;
            case WM_SETUP_WAKE:
                // The queued work may change or even end the wizard, hence AfterChange once it has
                // run.
                if (m_runQueued) m_runQueued();
                AfterChange();
                lResult = 0;
                return TRUE;
            case WM_SETUP_ACTIVATE:
                ShowWindow(SOUI::SW_SHOW);
                SOUI::SetForegroundWindow(m_hWnd);
                lResult = 0;
                return TRUE;
            case SOUI::WM_TIMER:
                // Only the low byte is compared with the timer's id: a wParam of 0x166 has the low
                // byte 0x66, which is 102. The tick still reaches the base class.
                if ((wParam & 0xFF) == kWizardCarouselTimer) {
                    m_wizard.OnCarouselTimer();
                    AfterChange();
                }
                break;
            default:
                break;
        }
    }
    return SOUI::SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

namespace {

// Open, Run and Close belong to the wizard thread; Wake may come from any other. Close copes with
// an Open that stopped halfway, so a failed Open just returns false and leaves the cleanup to it.
class CWizardWindowView : public IWizardView {
public:
    explicit CWizardWindowView(WizardWindowOptions options) : m_options(std::move(options)) {}
    ~CWizardWindowView() override { Close(); }

    bool Open(CSetupWizard& wizard, CWizardThread& thread) override {
        SetupToolkitOptions toolkit;
        toolkit.resourceFolder = m_options.resourceFolder;
        m_toolkit = std::make_unique<CSetupToolkit>(toolkit);
        if (!m_toolkit->Ok()) return false;
        if (m_options.display) {
            if (!SOUI::SGtkBackend::Start()) {
                ZLOG(SOUI::LOG_LEVEL_ERROR, "setup wizard: no display to show it on");
                return false;
            }
            // Set only after a successful start, so that Close stops the display only if it was
            // started here.
            m_display = true;
        }
        // The thread is captured by reference and must outlive the window.
        m_window = std::make_unique<CWizardWindow>(wizard, [&thread] { thread.RunQueuedCalls(); });
        if (!m_window->Create(nullptr)) return false;
        {
            // From here on Wake can reach the window; before this it finds null and posts nothing.
            std::lock_guard<std::mutex> lock(m_lock);
            m_hWnd = m_window->m_hWnd;
        }
        int scale = m_options.scale;
        // The monitor can be asked only now, since the window's rectangle tells which one it is
        // on. A scale given in the options passes through WizardScaleFor too.
        if (scale == 0) {
            SOUI::CRect rc;
            m_window->GetWindowRect(&rc);
            scale = SOUI::GetMonitorScale(SOUI::MonitorFromRect(&rc, SOUI::MONITOR_DEFAULTTONEAREST));
        }
        m_window->ApplyScale(WizardScaleFor(scale, 100));
        // Scaling comes before centring, so that the final size is centred, and both come before
        // the window is shown.
        m_window->CenterWindow();
        m_window->ShowWindow(SOUI::SW_SHOW);
        // Other processes of the user may bring the wizard to the front
        // through its class; the message only wakes the window.
        const SOUI::HWND hWnd = m_window->m_hWnd;
        // The callback holds a copy of the handle, not the view, and only posts, so the window's
        // own loop does the work. Other messages are ignored with 0.
        m_activation =
            platform::WindowClassHost::Register(kWizardWindowClass, L"岚柯智慧打印安装向导",
                                                [hWnd](const platform::WindowMessage& msg) -> int64_t {
                                                    if (msg.message == WM_SETUP_ACTIVATE)
                                                        SOUI::PostMessage(hWnd, WM_SETUP_ACTIVATE, 0, 0);
                                                    return 0;
                                                });
        // A taken class is no failure: the wizard runs on, but cannot be brought to the front
        // through the class.
        if (!m_activation)
            ZLOG(SOUI::LOG_LEVEL_WARN, "setup wizard: its window class is taken by another wizard");
        return true;
    }

    // Takes the current thread's loop, so it must be called on the thread that opened the window.
    void Run(const std::function<bool()>& stop) override { SOUI::SMessageLoop::GetCurrent()->Run(stop); }

    void Wake() override {
        // The lock is held across the post, so Close cannot clear the handle and destroy the
        // window between the test and the post.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_hWnd) SOUI::PostMessage(m_hWnd, WM_SETUP_WAKE, 0, 0);
    }

    // The order matters: first the class goes, so no new activation is taken, then the handle, so
    // Wake stops posting, then the window, and only then the display and toolkit it was built on.
    // A second call, as from the destructor, finds nothing left to do.
    void Close() override {
        m_activation.reset();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_hWnd = nullptr;
        }
        if (m_window && m_window->IsWindow()) m_window->DestroyWindow();
        m_window.reset();
        if (m_display) SOUI::SGtkBackend::Stop();
        m_display = false;
        m_toolkit.reset();
    }

    bool ShowMessage(const std::wstring& text, bool okCancel) override {
        // What the wizard changed before asking shows behind the message.
        if (m_window && m_window->IsWindow()) m_window->Sync();
        SOUI::SMessageBoxImpl box;
        if (m_window) box.SetScale(m_window->GetScale());
        const SOUI::SStringW caption = SOUI::TR(L"Notice", L"setup_tip");
        const intptr_t answer =
            box.MessageBox(m_window ? m_window->m_hWnd : nullptr, text.c_str(), caption.c_str(),
                           (okCancel ? SOUI::MB_OKCANCEL : SOUI::MB_OK) | SOUI::MB_ICONWARNING);
        // True only for OK; in a box with Cancel, any other answer is false.
        return answer == SOUI::IDOK;
    }

    int ShowCloseTip(pid_t pid, bool uninstall, IWizardHost& host) override {
        // The host is captured by reference, which is enough because DoModal returns before the
        // dialog goes out of scope.
        CCloseTipDlg tip(pid, uninstall, [&host](pid_t p) { host.ForceCloseProgram(p); });
        if (m_window) tip.SetScale(m_window->GetScale());
        const intptr_t code = tip.DoModal(m_window ? m_window->m_hWnd : nullptr);
        // Any code other than force or retry becomes exit, so the caller sees just these three
        // answers.
        return code == kCloseTipForce || code == kCloseTipRetry ? static_cast<int>(code) : kCloseTipExit;
    }

    bool BrowseFolder(std::string* folder) override {
        platform::FolderDialogOptions options;
        options.title = SOUI::WideToUtf8(SOUI::TR(L"Choose the install folder", L"setup_wizard").c_str());
        options.acceptLabel = SOUI::WideToUtf8(SOUI::TR(L"Choose", L"setup_wizard").c_str());
        // The text is converted within the same expression that fetches it, because the pointer
        // from c_str() dies with the temporary string.
        if (m_window) {
            // Start in the folder above the one shown.
            std::string shown =
                SOUI::WideToUtf8(m_window->FindChildByName(L"edit_path")
                                     ? m_window->FindChildByName(L"edit_path")->GetWindowText(TRUE).c_str()
                                     : L"");
            const size_t slash = shown.rfind('/');
            // "/opt/app" starts in "/opt". For "/opt" the slash is at 0 and the start folder stays
            // unset, as it does for a text without a slash.
            if (slash != std::string::npos && slash > 0) options.startFolder = shown.substr(0, slash);
        }
        *folder = platform::RunFolderDialog(options);
        return !folder->empty();
    }

    CWizardWindow* Window() { return m_window.get(); }

private:
    const WizardWindowOptions m_options;
    std::unique_ptr<CSetupToolkit> m_toolkit;
    std::unique_ptr<CWizardWindow> m_window;
    std::unique_ptr<platform::WindowClassHost> m_activation;
    bool m_display = false;
    std::mutex m_lock;  // guards m_hWnd, which Wake reads from any thread
    // Null before the window is created and again from Close on.
    SOUI::HWND m_hWnd = nullptr;
};

}  // namespace

// Only stores a copy of the options; toolkit, display and window are made in Open.
std::unique_ptr<IWizardView> MakeWizardWindowView(const WizardWindowOptions& options) {
    return std::make_unique<CWizardWindowView>(options);
}
