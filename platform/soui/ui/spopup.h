// Popup hosts: windows for menus, drop-downs, tooltips and toasts that
// never take the activation (WS_EX_NOACTIVATE, WM_MOUSEACTIVATE answered
// with MA_NOACTIVATE), stay on top, and are placed inside the work area of
// the monitor they open on.  SPopupWnd::TrackPopup is the popup's own loop
// (the one a menu or a drop-down runs); SPopupMenu is a plain list of
// commands on it (the edit menu).
#pragma once

#include <pugixml.hpp>

#include "platform/soui/ui/shostwnd.h"

namespace SOUI {

// Alignment of a popup on its point (TrackPopupMenu's flags).
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_RETURNCMD = 0x0100;

class SPopupWnd : public SHostWnd {
public:
    // How long the loop waits for a message at a time (ms).
    static constexpr int kWaitStepMs = 10;

    explicit SPopupWnd(LPCWSTR layoutName = nullptr) : SHostWnd(layoutName) {}
    // The popup's window, hidden: WS_POPUP with WS_EX_TOOLWINDOW,
    // WS_EX_TOPMOST and WS_EX_NOACTIVATE, owned by owner.
    HWND CreatePopup(HWND owner);

    // A popup of size sz on pt (screen) with the TPM_ alignment: aligned on
    // the point, then, when it passes the work area's right edge, opened to
    // the left of the point, when it passes the bottom, opened above it, and
    // finally moved inside the work area (never beyond its left or top).
    static CRect PlaceAtPoint(CSize sz, POINT pt, UINT flags, const RECT& rcWork);
    // A drop-down of size sz under the anchor rectangle (screen), above it
    // when there is no room below and more above, moved inside the work area
    // horizontally.
    static CRect PlaceBelow(CSize sz, const RECT& rcAnchor, const RECT& rcWork);

    // Shows the popup (topmost, not activated) at the place above, with the
    // size of its content (or the window's size when it has no content size)
    // on the monitor of the point or the anchor.
    void ShowAt(POINT pt, UINT flags = 0);
    void ShowBelow(const RECT& rcAnchor);
    void Hide();

    // Runs the popup's loop: messages of the thread are handled (sent ones,
    // posted ones, timers; keys go to the popup) until EndPopup, a press of
    // a mouse button on a window that is not one of the popup's (the press
    // still goes to its window), Esc in the popup, or `tracked` no longer
    // being the foreground window.  Waits at most kWaitStepMs at a time and
    // checks the end after each message.  Hides the popup and answers the
    // code: EndPopup's, 0 for an outside press or Esc, -1 when the
    // foreground changed.  A WM_QUIT ends it and is posted again.
    int TrackPopup(HWND tracked);
    void EndPopup(int code);
    bool IsTracking() const { return m_bTracking; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    // Windows that count as the popup's own for outside presses (the popup
    // itself; a menu adds its submenus).
    virtual bool IsPopupWindow(HWND hWnd) const { return hWnd == m_hWnd; }
    // The size the popup takes when shown.
    CSize ContentSize();

    bool m_bTracking = false;
    bool m_bEnded = false;
    int m_nCode = 0;
};

// A list of commands in a popup:
//   <menu trCtx="..."><item id="768" text="Cut"/><sep/>...</menu>
// An item shows its text (translated in the menu's context) and ends the
// popup with its id when clicked or chosen with the arrow keys and Enter;
// a disabled item (enable="0", or EnableItem) does nothing.  Items are drawn
// with the built-in menu skins.
class SPopupMenu : public SPopupWnd {
public:
    SPopupMenu() = default;
    BOOL LoadFromXml(pugi::xml_node menu, HWND owner);
    BOOL EnableItem(int id, BOOL enable);
    // Shows the menu at pt (screen) and runs its loop with the owner's
    // window as the tracked one; answers the chosen id, 0 when none.
    int TrackAt(POINT pt, UINT flags = 0);

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    BOOL _HandleEvent(EventArgs* evt) override;

protected:
    void MoveHighlight(int step);
    SWND m_highlight = nullptr;
    HWND m_owner = nullptr;
};

// An item of SPopupMenu ("popupmenuitem"); "sep" is a separator.
class SPopupMenuItem : public SWindow {
    SOUI_CLASS_NAME(SPopupMenuItem, SWindow, L"popupmenuitem")

public:
    SPopupMenuItem();
    CSize GetDesiredSize(int wRoom, int hRoom) override;
    CRect GetTextRect() const override;
    void OnPaint(IRenderTarget* rt) override;
    bool IsSeparator() const { return m_bSep; }
    void SetSeparator(bool sep) { m_bSep = sep; }
    void SetHighlight(bool on);

    SOUI_ATTRS_BEGIN()
    ATTR_BOOL(L"sep", m_bSep, TRUE)
    SOUI_ATTRS_END()

protected:
    void OnMouseHover(UINT flags, CPoint pt) override;
    bool m_bSep = false;
};

}  // namespace SOUI
