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
// - Tasks(): the tasks the window starts, with typed results
//   (windowtasks.h), cancelled with their sink detached when the window is
//   destroyed;
// - RouteEvent: an event looked up in the window's route table
//   (routetable.h) and run.
// A dialog also ends itself with kEndCancel when the main window's close
// event (kEventMainDlgClose) comes through the notify centre.
//
// A window derived from these keeps its rules, state and task wiring in a
// presenter of its own that the tests drive without a display; the window
// class only finds controls, routes events and shows what the presenter
// decided.
#pragma once

#include <memory>

#include "desktop/uicontrol/shostscale.h"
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
                break;
            }
            case SOUI::WM_DESTROY:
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

private:
    const wchar_t* m_trContext;
    std::shared_ptr<CUiMailbox> m_mailbox;
    std::unique_ptr<CWindowTasks> m_tasks;
};

class CZarixWindow : public TKitWindow<SHostScaleWnd> {
public:
    using TKitWindow::TKitWindow;
};

class CZarixDialog : public TKitWindow<SHostScaleDialog> {
public:
    CZarixDialog(SOUI::LPCWSTR layoutName, const wchar_t* trContext);
    ~CZarixDialog() override;
    // Ends the dialog with kEndCancel on kEventMainDlgClose; other events go
    // to SHostScaleDialog.  Derived dialogs send the events they do not
    // route here.
    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    // WM_INITDIALOG centres the dialog over its owner (the screen without
    // one), then the scaling base scales it around that centre.
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override;

protected:
    // Runs on WM_INITDIALOG, the layout's controls made, before the dialog
    // is centred and scaled (sizes are still in dp): where a dialog fills
    // its controls.  A step that needs the mailbox open comes after
    // CZarixDialog::ProcessWindowMessage instead.
    virtual void OnInitDialog() {}

private:
    bool OnNotify(SOUI::EventArgs* evt);
};
