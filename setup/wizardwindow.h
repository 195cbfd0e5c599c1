// The wizard's window: CWizardWindow shows a CSetupWizard (setupwizard.h) in
// the layout "LAYOUT:XML_SETUP_MAINWND" (translation context
// "setup_wizard") and routes the user's clicks to it; the wizard holds every
// rule and state, the window only draws View() after each change.  Built on
// the toolkit directly (platform/soui), on the wizard thread.
//
// Messages the window serves besides the toolkit's (none carries data or an
// address):
//   WM_SETUP_WAKE      work was queued for the wizard thread: run it
//                      (CWizardThread::RunQueuedCalls);
//   WM_SETUP_ACTIVATE  bring the wizard in front;
//   WM_CLOSE           the wizard's close (OnClose);
//   WM_TIMER 102       the banner carousel, every 1300 ms while it runs.
//
// MakeWizardWindowView makes the view that CWizardThread runs for a wizard
// that is not silent: the toolkit (setuptoolkit.h), the GTK display when
// asked for, the window, and the dialogs the wizard asks for (the
// running-program tip, message boxes, the folder chooser).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/soui/ui/shostwnd.h"
#include "setup/setupwizard.h"
#include "setup/wizardthread.h"

// The class under which the shown wizard answers other processes of the
// user (platform/ipc): WM_SETUP_ACTIVATE brings it to the front.
inline constexpr const wchar_t* kWizardWindowClass = L"Zarix_ZarixPrinterSetup_Class";
inline constexpr SOUI::UINT WM_SETUP_WAKE = SOUI::WM_USER + 101;
inline constexpr SOUI::UINT WM_SETUP_ACTIVATE = SOUI::WM_USER + 102;
inline constexpr SOUI::UINT_PTR kWizardCarouselTimer = 102;

// What a click on a control of the wizard does.
enum class WizardCommand {
    None,  // not the wizard's: left to the toolkit
    Close,
    Minimize,
    Maximize,
    Restore,
    Install,
    Browse,
    InstallOption,
    CheckAccess,
    License,
    Privacy,
    Start,
    Uninstall,
};

// The command of a control by its name.  Pure.
WizardCommand WizardCommandFor(const std::wstring& controlName);

// The scale the wizard takes for a monitor's raw scale (percent): 100 or
// 150 when the monitor's rounds to one of them, else current stays.  Pure.
int WizardScaleFor(int monitorScale, int current);

class CWizardWindow : public SOUI::SHostWnd {
public:
    // runQueued runs the work queued for the wizard thread (null: none).
    CWizardWindow(CSetupWizard& wizard, std::function<void()> runQueued);

    // Shows the wizard's View(): the side and page, the title bar, the
    // controls' states and texts, the progress, the carousel (its timer) and
    // the window's height.  After every change of the wizard.
    void Sync();
    // Applies a scale of WizardScaleFor: the tree at that scale and the
    // window sized to it, its top-left corner kept.
    void ApplyScale(int scale);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override;

private:
    void Run(WizardCommand command);
    // Sync, and the window's end once the wizard has ended.
    void AfterChange();
    void SetShown(const wchar_t* name, bool shown);

    CSetupWizard& m_wizard;
    std::function<void()> m_runQueued;
    bool m_carouselTimer = false;
};

struct WizardWindowOptions {
    // The folder of resources.idx; empty: beside the library.
    std::string resourceFolder;
    // Show the window on the display (GTK); false keeps it offscreen.
    bool display = true;
    // The scale in percent; 0: the monitor's (WizardScaleFor).
    int scale = 0;
};

// The view for CWizardThread (see the file comment).
std::unique_ptr<IWizardView> MakeWizardWindowView(const WizardWindowOptions& options);
