// The keyboard focus of a host window's tree: which window has it, the
// messages and events that a change brings, keeping it over a deactivation,
// the tab order, and the dialog keys (Tab, Enter, Esc) that the focused
// window does not want for itself.
//
// A change of focus sends WM_KILLFOCUS (wParam: the window taking it) to the
// window that had it and fires EventKillFocus (8101) from it, then sends
// WM_SETFOCUS (wParam: the window that had it) to the new one and fires
// EventSetFocus (8100) from it.
//
// Dialog codes: a window answers OnGetDlgCode with the SC_WANT* bits of the
// keys it handles itself; the others act on the dialog:
//   Tab / Shift+Tab  the next / previous tab stop: a visible, enabled window
//                    with the focusable style, in tree order, wrapping; of a
//                    group of radio boxes only the checked one (or the first)
//   Enter            clicks the focused button, else the default button, else
//                    the visible, enabled window with id IDOK
//   Esc              clicks the visible, enabled window with id IDCANCEL,
//                    else sends WM_COMMAND(IDCANCEL) to the host (a dialog
//                    ends with IDCANCEL)
// Before any of that, every key-down fires EventKeyDown (8200) from the
// focused window (the root when none); a subscriber that sets bCancel stops
// the key there.
#pragma once

#include "platform/soui/ui/swnd.h"

namespace SOUI {

SEVENT_BEGIN(EventSetFocus, 8100, on_set_focus)
SEVENT_END()
SEVENT_BEGIN(EventKillFocus, 8101, on_kill_focus)
SEVENT_END()
SEVENT_BEGIN(EventKeyDown, 8200, on_key_down)
UINT nChar = 0;   // the virtual key
UINT nFlags = 0;  // the high word of the message's lParam
bool bCancel = false;
SEVENT_END()

// Dialog codes (OnGetDlgCode).
constexpr UINT SC_WANTARROWS = 0x0001;
constexpr UINT SC_WANTTAB = 0x0002;
constexpr UINT SC_WANTRETURN = 0x0004;
constexpr UINT SC_WANTCHARS = 0x0008;
constexpr UINT SC_WANTALLKEYS = 0xFFFF;
constexpr UINT SC_WANTSYSKEY = 0x80000000u;

class SFocusManager {
public:
    SFocusManager() = default;
    SFocusManager(const SFocusManager&) = delete;
    SFocusManager& operator=(const SFocusManager&) = delete;

    SWND GetFocus() const { return m_focus; }
    // Moves the focus (see above); byKeyboard marks a focus that the user
    // reached with the keyboard (focus rectangles show then).
    void SetFocus(SWND swnd, bool byKeyboard = false);
    bool IsFocusFromKeyboard() const { return m_focus && m_byKeyboard; }

    // The host was deactivated: the focused window loses the focus and is
    // remembered; activated again, it gets it back (when it is still there).
    void StoreFocus();
    void RestoreFocus();
    // A window leaves the tree or hides: the focus (when it is this window
    // or inside it) goes away, and the window is forgotten.
    void OnWindowLeaving(SWND swnd);
    // Forgets everything without messages (the host is going away).
    void Reset();

    // Enter clicks this button when the focus is not on a button.
    void SetDefaultButton(SWND swnd) { m_default = swnd; }
    SWND GetDefaultButton() const { return m_default; }

    // The next tab stop after `from` (before it when !forward) in root's
    // tree, wrapping; from null starts at the first (last); null when the
    // tree has none.
    static SWND NextTabStop(SWND root, SWND from, bool forward);
    // Whether w is a tab stop (see above).
    static bool IsTabStop(SWND w);

    // A key-down that reached the host: fires EventKeyDown and handles the
    // dialog keys.  TRUE when the key went no further; FALSE when it is to
    // be sent to the focused window.
    BOOL OnKeyDown(SWND root, HWND hHost, UINT vk, LPARAM lParam);
    // Whether a character is for the focused window: Tab, Enter and Esc
    // characters only when its dialog code wants them.
    static bool WantsChar(SWND target, wchar_t ch);

private:
    bool ClickDefault(SWND root);
    bool ClickCancel(SWND root, HWND hHost);

    SAutoRefPtr<SWindow> m_focus, m_stored, m_default;
    bool m_byKeyboard = false;
};

}  // namespace SOUI
