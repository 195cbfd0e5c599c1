// The bases every window of the desktop program is built on.
//
//   CZarixDialog  a modal dialog (DoModal), over SHostScaleDialog
//   CZarixWindow  a non-modal window (the main window, the login window),
//                 over SHostScaleWnd
//
// Both take the layout's resource name ("LAYOUT:XML_...") and its
// translation context (the trCtx of the layout's root), and give the window:
// - Tr(text): a text in the window's translation context;
// - Ctl(name): a control of the layout by name;
// - Mailbox(): the way from worker threads to this window (uimailbox.h),
//   open from WM_INITDIALOG until the window is destroyed;
// - Tasks(): the tasks the window starts, each with its typed continuation
//   (windowtasks.h), cancelled with their sink detached when the window is
//   destroyed;
// - RouteEvent: an event looked up in the window's route table
//   (routetable.h) and run.
//
// A window's life, as hooks it overrides (each on the UI thread):
//   OnInitDialog()   the layout's controls made, sizes still in dp, before a
//                    dialog is centred and the window scaled: fill controls;
//   OnOpened()       once, right after: the mailbox is open and the window
//                    scaled: start what reports back (tasks, threads) and
//                    lay out what needs the real size;
//   OnTimer(id)      a timer of the window fired; true when it was the
//                    window's own (false passes it on to the toolkit);
//   OnCloseAsked(code, detail)
//                    WM_CLOSE; true when the window handled it (false: the
//                    toolkit's default);
//   OnDestroying()   the window goes: its tasks are cancelled and its
//                    mailbox closed right after;
//   OnPointerMoved(at), OnPointerLeft()
//                    the pointer moved over the window (client coordinates)
//                    or left it, for hover effects; the toolkit sees the
//                    move too;
//   OnWheel(keysAndDelta, screenPoint)
//                    the wheel turned over the window (WM_MOUSEWHEEL's
//                    parameters); true when the window used it;
//   OnShown(shown)   the window was shown (true) or hidden (false);
//   OnResized(sizing)
//                    the window's size changed; sizing is how it stands
//                    now: restored (a normal window resized too),
//                    minimised, maximised (WM_SIZE's kinds);
//   OnPressed(at)    the left button went down, or was double-clicked, at
//                    a point of the window (client coordinates); the
//                    toolkit sees the press too;
//   OnTrayIconPressed()
//                    a left press on the window's tray icon
//                    (sshellnotifyicon.h); true when the window used it;
//   OnMenuCommand(id)
//                    an entry of a menu the window owns was chosen (the
//                    tray's menu among them); true when the id was the
//                    window's own.
// A dialog also ends itself when the main window closes (the close event
// kEventMainDlgClose, at sign-out and quitting): OnMainWindowClose(), by
// default its tasks cancelled and the dialog ended with kEndCancel.  A
// dialog that must wind down its own way overrides it; one that answers
// only its own buttons overrides it with nothing.
//
// A window derived from these keeps its rules, state and task wiring in a
// presenter of its own that the tests drive without a display; the window
// class only finds controls, routes events and shows what the presenter
// decided.
#pragma once

#include <memory>

#include "desktop/uicontrol/shostscale.h"
#include "desktop/uicontrol/sshellnotifyicon.h"
#include "desktop/window/routetable.h"
#include "desktop/window/uimailbox.h"
#include "desktop/window/windowtasks.h"
#include "platform/soui/core/sevent.h"
#include "platform/soui/core/snotifycenter.h"

// End codes of the program's dialogs.
constexpr int kEndOk = 1;      // the action completed or the user confirmed
constexpr int kEndCancel = 2;  // the user closed or cancelled, or the main window closed

// A text in a translation context, through the application's translators
// (the source text when none translates it).
SOUI::SStringW TrIn(const wchar_t* context, const wchar_t* text);

// The main window's close event, fired through the notify centre at
// sign-out and when the program quits inside a modal loop: every dialog
// ends itself with kEndCancel (CZarixDialog does).
SEVENT_BEGIN(EventMianDlgClose, kEventMainDlgClose, on_event_maindlg_close)
SEVENT_END()

// How a window's size changed (WM_SIZE's kinds).
enum class WindowSizing { Restored, Minimised, Maximised, Other };

// Looks the event up in table; with a route, runs run(action, evt), which
// answers whether it handled the event.  True (and the event marked
// handled) when it did; false sends the event on to the toolkit base.
template <class Action, class Run>
bool RouteEvent(const RouteTable<Action>& table, SOUI::EventArgs* evt, Run&& run) {
    const Route<Action>* route = evt ? table.Find(evt->GetID(), evt->nameFrom.str()) : nullptr;
    if (!route || !run(route->action, evt)) return false;
    evt->handled++;
    return true;
}

// The part both bases share; Base is SHostScaleDialog or SHostScaleWnd.
template <class Base>
class TKitWindow : public Base {
public:
    TKitWindow(SOUI::LPCWSTR layoutName, const wchar_t* trContext)
        : Base(layoutName),
          m_trContext(trContext),
          m_mailbox(CUiMailbox::Create()),
          m_tasks(std::make_unique<CWindowTasks>(m_mailbox)) {}
    ~TKitWindow() override {
        m_tasks->End();
        m_mailbox->Close();
    }

    SOUI::SStringW Tr(const wchar_t* text) const { return TrIn(m_trContext, text); }
    const wchar_t* TrContext() const { return m_trContext; }
    SOUI::SWindow* Ctl(const wchar_t* name) { return this->FindChildByName(name); }
    const std::shared_ptr<CUiMailbox>& Mailbox() const { return m_mailbox; }
    CWindowTasks& Tasks() { return *m_tasks; }

    // The kit's part of the window's messages, which runs the hooks below;
    // a window of the kit does not override it.
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override {
        switch (uMsg) {
            case WM_UI_POSTED:
                m_mailbox->RunPosted();
                lResult = 0;
                return TRUE;
            case SOUI::WM_UI_CALL:
                lResult = SOUI::RunUiCall(lParam);
                return TRUE;
            case SOUI::WM_INITDIALOG: {
                m_mailbox->Open(hWnd);
                // The layout's title is a source text like the others: the
                // system's window list shows it in the user's language.
                const SOUI::SStringW title = this->GetWindowText();
                if (!title.IsEmpty()) this->SetWindowText(Tr(title.c_str()));
                OnInitDialog();
                PlaceBeforeScaling();
                // The scaling base scales the window around its centre.
                const SOUI::BOOL handled =
                    Base::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
                if (!m_opened) {
                    m_opened = true;
                    OnOpened();
                }
                return handled;
            }
            case SOUI::WM_TIMER:
                if (OnTimer(static_cast<SOUI::UINT_PTR>(wParam))) {
                    lResult = 0;
                    return TRUE;
                }
                break;
            case SOUI::WM_CLOSE:
                if (OnCloseAsked(wParam, lParam)) {
                    lResult = 0;
                    return TRUE;
                }
                break;
            case SOUI::WM_MOUSEMOVE:
                OnPointerMoved(PointOf(lParam));
                break;
            case SOUI::WM_MOUSELEAVE:
                OnPointerLeft();
                break;
            case SOUI::WM_MOUSEWHEEL:
                if (OnWheel(wParam, lParam)) {
                    lResult = 0;
                    return TRUE;
                }
                break;
            case SOUI::WM_SHOWWINDOW:
                OnShown(wParam != 0);
                break;
            case SOUI::WM_SIZE:
                OnResized(SizingOf(wParam));
                break;
            case SOUI::WM_LBUTTONDOWN:
            case SOUI::WM_LBUTTONDBLCLK:
                OnPressed(PointOf(lParam));
                break;
            case WM_TRAY_SHOWMAIN:
                if (OnTrayIconPressed()) {
                    lResult = 0;
                    return TRUE;
                }
                break;
            case SOUI::WM_COMMAND:
                // A control's notice carries the control in lParam; a menu's
                // entry does not.
                if (lParam == 0 && OnMenuCommand(static_cast<SOUI::UINT>(wParam & 0xFFFF))) {
                    lResult = 0;
                    return TRUE;
                }
                break;
            case SOUI::WM_DESTROY:
                OnDestroying();
                // Nothing reaches a window that is going: its tasks are
                // cancelled and what is on its way to it is dropped.
                m_tasks->End();
                m_mailbox->Close();
                break;
            default:
                break;
        }
        return Base::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }

protected:
    // The hooks of the window's life (see the top of this file).
    virtual void OnInitDialog() {}
    virtual void OnOpened() {}
    virtual bool OnTimer(SOUI::UINT_PTR) { return false; }
    virtual bool OnCloseAsked(SOUI::WPARAM, SOUI::LPARAM) { return false; }
    virtual void OnDestroying() {}
    virtual void OnPointerMoved(SOUI::CPoint) {}
    virtual void OnPointerLeft() {}
    virtual bool OnWheel(SOUI::WPARAM, SOUI::LPARAM) { return false; }
    virtual void OnShown(bool) {}
    virtual void OnResized(WindowSizing) {}
    virtual void OnPressed(SOUI::CPoint) {}
    virtual bool OnTrayIconPressed() { return false; }
    virtual bool OnMenuCommand(SOUI::UINT) { return false; }
    // Where the window stands before it is scaled (a dialog: centred over
    // its owner).
    virtual void PlaceBeforeScaling() {}

private:
    // The point of a pointer message: signed 16 bits each.
    static SOUI::CPoint PointOf(SOUI::LPARAM lParam) {
        return SOUI::CPoint(static_cast<int16_t>(lParam & 0xFFFF),
                            static_cast<int16_t>((lParam >> 16) & 0xFFFF));
    }

    static WindowSizing SizingOf(SOUI::WPARAM kind) {
        switch (kind) {
            case SOUI::SIZE_RESTORED:
                return WindowSizing::Restored;
            case SOUI::SIZE_MINIMIZED:
                return WindowSizing::Minimised;
            case SOUI::SIZE_MAXIMIZED:
                return WindowSizing::Maximised;
            default:
                return WindowSizing::Other;
        }
    }

    const wchar_t* m_trContext;
    std::shared_ptr<CUiMailbox> m_mailbox;
    std::unique_ptr<CWindowTasks> m_tasks;
    bool m_opened = false;
};

class CZarixWindow : public TKitWindow<SHostScaleWnd> {
public:
    using TKitWindow::TKitWindow;
};

class CZarixDialog : public TKitWindow<SHostScaleDialog> {
public:
    CZarixDialog(SOUI::LPCWSTR layoutName, const wchar_t* trContext);
    ~CZarixDialog() override;
    // Runs OnMainWindowClose on kEventMainDlgClose; other events go to
    // SHostScaleDialog.  Derived dialogs send the events they do not route
    // here.
    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

protected:
    // The main window closes (sign-out, quitting): by default the dialog's
    // tasks are cancelled and it ends with kEndCancel.
    virtual void OnMainWindowClose();
    // Centred over its owner (the screen without one).
    void PlaceBeforeScaling() override;

private:
    bool OnNotify(SOUI::EventArgs* evt);
};
