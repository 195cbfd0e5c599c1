// What a platform must provide under the toolkit's native windows: the
// backend (ISWndBackend).  The toolkit keeps the window model itself (the
// window records, z-order, the foreground and active window, the mouse
// capture, the message queues and their timers); a backend mirrors that
// model on a display and reports what the user does through the input
// functions of sinput.h and sdragdrop.h, which every backend shares.
//
// Timers need nothing of a backend: they live in the thread queues on the
// toolkit clock (sclock.h), and PostMessage wakes a waiting loop.
//
// SOffscreenBackend, the default, has no display: it records what it is told
// (cursor shapes, input-method state, the windows that take drops), keeps a
// virtual screen (monitors with work areas and scales, the cursor position)
// and an in-memory clipboard, so that windows can be built, driven and
// looked at in tests on the same code paths a desktop backend uses.
//
// All calls come on the thread of the window concerned, except the screen
// and clipboard queries, which may come from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sgeometry.h"
#include "platform/soui/core/sstring.h"

namespace SOUI {

// Cursor shapes: the Windows IDC_ numbers.
using HCURSOR = UINT_PTR;
constexpr HCURSOR IDC_ARROW = 32512;
constexpr HCURSOR IDC_IBEAM = 32513;
constexpr HCURSOR IDC_WAIT = 32514;
constexpr HCURSOR IDC_CROSS = 32515;
constexpr HCURSOR IDC_UPARROW = 32516;
constexpr HCURSOR IDC_SIZENWSE = 32642;
constexpr HCURSOR IDC_SIZENESW = 32643;
constexpr HCURSOR IDC_SIZEWE = 32644;
constexpr HCURSOR IDC_SIZENS = 32645;
constexpr HCURSOR IDC_SIZEALL = 32646;
constexpr HCURSOR IDC_NO = 32648;
constexpr HCURSOR IDC_HAND = 32649;
constexpr HCURSOR IDC_HELP = 32651;

// One monitor: its full rectangle, its work area (without panels) and its
// scale in percent (100 = 96 DPI).
struct SMonitorInfo {
    CRect rcMonitor;
    CRect rcWork;
    int scale = 100;
};

struct SWndCreateInfo {
    SStringW className;
    SStringW title;
    DWORD style = 0;
    DWORD exStyle = 0;
    CRect rect;  // screen coordinates
    HWND owner = nullptr;
};

// The system clipboard.  Text is bounded by the reader (see GetText); an
// image travels as PNG bytes.
class ISClipboard {
public:
    virtual ~ISClipboard() = default;
    virtual bool SetText(const SStringW& text) = 0;
    // False when the clipboard holds no text.  At most maxChars characters
    // are read (the rest is dropped), so that a huge clipboard cannot flood
    // the reader.
    virtual bool GetText(SStringW& out, size_t maxChars) = 0;
    virtual bool SetImagePng(const std::string& png) = 0;
    virtual bool GetImagePng(std::string& out) = 0;
};

// An in-memory clipboard (the offscreen backend's).
class SMemClipboard : public ISClipboard {
public:
    bool SetText(const SStringW& text) override;
    bool GetText(SStringW& out, size_t maxChars) override;
    bool SetImagePng(const std::string& png) override;
    bool GetImagePng(std::string& out) override;
    void Clear();

private:
    std::mutex m_lock;
    bool m_hasText = false, m_hasImage = false;
    SStringW m_text;
    std::string m_png;
};

class ISWndBackend {
public:
    virtual ~ISWndBackend() = default;

    // ---- windows ----
    virtual void OnCreate(HWND hWnd, const SWndCreateInfo& info) = 0;
    virtual void OnDestroy(HWND hWnd) = 0;
    virtual void OnShow(HWND hWnd, bool visible) = 0;
    virtual void OnMove(HWND hWnd, const CRect& rect) = 0;
    virtual void OnSetText(HWND hWnd, const SStringW& text) = 0;
    virtual void OnStyleChanged(HWND hWnd, DWORD style, DWORD exStyle) = 0;
    // The window went to the top of its band (topmost or not).
    virtual void OnRaise(HWND hWnd) = 0;
    // The window's content changed in rc (client coordinates): a display
    // shows the new pixels.  Host windows call it after they painted.
    virtual void OnPaint(HWND /*hWnd*/, const CRect& /*rc*/) {}
    // A popup started (or ended) its own loop, in which a press outside the
    // process's windows must end it: a desktop grabs the pointer for the
    // popup meanwhile and reports such presses with SInput::PressOutside.
    virtual void OnPopupTracking(HWND /*hWnd*/, bool /*tracking*/) {}
    // The window was minimised, maximised or restored (SIZE_MINIMIZED,
    // SIZE_MAXIMIZED, SIZE_RESTORED).
    virtual void OnShowState(HWND /*hWnd*/, int /*sizeKind*/) {}
    // The left button went down at pt (screen) on the window's caption, or
    // on an edge of its resize border (edge: HTLEFT..HTBOTTOMRIGHT).  A
    // desktop hands the move or the resize to its window manager and
    // answers true (the press then ends for the toolkit: the backend reports
    // the button released); false leaves the toolkit to follow the mouse
    // itself.
    virtual bool BeginMoveDrag(HWND /*hWnd*/, POINT /*pt*/) { return false; }
    virtual bool BeginResizeDrag(HWND /*hWnd*/, int /*edge*/, POINT /*pt*/) { return false; }

    // ---- foreground and activation ----
    // The toolkit made hWnd the foreground window (null: none of the
    // process's windows is active any more).  A desktop presents the window.
    // When the user activates something else, the backend reports it with
    // NotifyForegroundChanged (sinput.h).
    virtual void OnActivate(HWND hWnd) = 0;

    // ---- mouse ----
    // The pointer is grabbed for hWnd (null: released).
    virtual void OnSetCapture(HWND hWnd) = 0;
    // The cursor shape shown while the pointer is over hWnd.
    virtual void OnSetCursor(HWND hWnd, HCURSOR cursor) = 0;

    // ---- screen ----
    // At least one monitor; the first is the primary one.
    virtual std::vector<SMonitorInfo> GetMonitors() = 0;
    virtual CPoint GetCursorPos() = 0;
    // The input functions (sinput.h) report the pointer position here.
    virtual void OnCursorPos(POINT pt) = 0;

    // ---- input method ----
    // Input-method text is allowed into hWnd (or not); see
    // ImmAssociateContext (sinput.h).
    virtual void OnImeEnable(HWND hWnd, bool enable) = 0;
    // Where the caret is (client coordinates), for the candidate window.
    virtual void OnImeCaret(HWND hWnd, const CRect& rcCaret) = 0;

    // ---- clipboard ----
    virtual ISClipboard* GetClipboard() = 0;

    // ---- drag and drop ----
    // hWnd accepts drops now (a drop target was registered) or no longer.
    virtual void OnDropTargetChanged(HWND hWnd, bool registered) = 0;
};

// The default backend: no display (see the top of this file).  Its state
// may be read and set from any thread.
class SOffscreenBackend : public ISWndBackend {
public:
    SOffscreenBackend();

    void OnCreate(HWND, const SWndCreateInfo&) override {}
    void OnDestroy(HWND hWnd) override;
    void OnShow(HWND, bool) override {}
    void OnMove(HWND, const CRect&) override {}
    void OnSetText(HWND, const SStringW&) override {}
    void OnStyleChanged(HWND, DWORD, DWORD) override {}
    void OnRaise(HWND) override {}
    void OnActivate(HWND) override {}
    void OnSetCapture(HWND) override {}
    void OnSetCursor(HWND hWnd, HCURSOR cursor) override;
    std::vector<SMonitorInfo> GetMonitors() override;
    CPoint GetCursorPos() override;
    void OnCursorPos(POINT pt) override;
    void OnImeEnable(HWND hWnd, bool enable) override;
    void OnImeCaret(HWND hWnd, const CRect& rcCaret) override;
    ISClipboard* GetClipboard() override { return &m_clipboard; }
    void OnDropTargetChanged(HWND hWnd, bool registered) override;

    // ---- what tests set and read ----
    void SetMonitors(const std::vector<SMonitorInfo>& monitors);
    // The cursor shape last set over the window (IDC_ARROW when none).
    HCURSOR GetCursorOf(HWND hWnd);
    // Whether input-method text is allowed into the window (true unless
    // switched off).
    bool IsImeEnabled(HWND hWnd);
    CRect GetImeCaret(HWND hWnd);
    bool IsDropTarget(HWND hWnd);
    SMemClipboard& Clipboard() { return m_clipboard; }

private:
    std::mutex m_lock;
    std::vector<SMonitorInfo> m_monitors;
    CPoint m_cursor;
    std::map<HWND, HCURSOR> m_cursors;
    std::map<HWND, bool> m_ime;
    std::map<HWND, CRect> m_imeCaret;
    std::map<HWND, bool> m_drop;
    SMemClipboard m_clipboard;
};

// Installs the backend of all windows (null: the offscreen one).  The caller
// keeps ownership for as long as windows exist.
void SetWndBackend(ISWndBackend* backend);
ISWndBackend* GetWndBackend();
// The process's offscreen backend (whether or not it is installed).
SOffscreenBackend& GetOffscreenBackend();

// The screen of the offscreen backend, for tests: one 1920x1080 monitor
// (work area 1920x1040) at scale 100 unless set otherwise.
class SVirtualScreen {
public:
    static void SetMonitors(const std::vector<SMonitorInfo>& monitors);
    static std::vector<SMonitorInfo> GetMonitors();
    // The monitor of the current backend that overlaps rc most (the primary
    // one when none does).
    static SMonitorInfo MonitorFromRect(const RECT& rc);
    static void SetCursorPos(POINT pt);
    static CPoint GetCursorPos();
};

}  // namespace SOUI
