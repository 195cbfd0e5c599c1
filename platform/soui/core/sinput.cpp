// Cursor, monitors, keyboard state, input-method contexts and SInput (the
// activation, capture and window-order parts of sinput.h live with the
// window records in ssimplewnd.cpp).
#include "platform/soui/core/sinput.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/soui/core/sclock.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/ssimplewnd.h"

namespace SOUI {
namespace {

// Turns pointer and key events into window messages, and answers queries about the cursor,
// monitors, key state and input-method contexts. An SInput call typically records the event in one
// shared, mutex-guarded state, picks a target window and posts to it. The mutex is not recursive,
// so it is released before calls to the backend, to windows or to helpers that lock it again. Key
// state exists twice: the shared table changes as events arrive, while a per-thread table changes
// when SyncKeyState is given a message. Monitor queries use none of this state and ask the backend
// afresh.
struct InputState {
    std::mutex mu;
    // Indexed by virtual key code; mouse buttons are kept here too, under their VK_ codes.
    bool keys[256] = {};
    HWND pointerWnd = nullptr;  // the window the pointer was last over
    HCURSOR cursor = IDC_ARROW;
    // The last press, for double clicks.
    UINT lastDownMsg = 0;
    HWND lastDownWnd = nullptr;
    CPoint lastDownPt;
    int64_t lastDownMs = 0;
    // Keeps a third quick press from pairing with the second as another double click.
    bool lastWasDouble = false;
    // Input-method contexts that were taken away (window -> kept context).
    std::map<HWND, bool> imeOff;
    // While false, ImmGetContext returns null for every window, whatever imeOff holds.
    bool imeSupported = true;
};

InputState& S() {
    // Created on first use, and only once even if several threads get here together.
    static InputState* s = new InputState;  // never destroyed (see G() of ssimplewnd.cpp)
    return *s;
}

constexpr int kDoubleClickMs = 500;
// Measured per axis and inclusive, so a press 4 to the right and 4 down still counts.
constexpr int kDoubleClickDistance = 4;

bool IsButtonDown(UINT msg) {
    return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
}

UINT ButtonVk(UINT msg) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            return VK_LBUTTON;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            return VK_RBUTTON;
        default:
            return VK_MBUTTON;
    }
}

UINT DoubleOf(UINT downMsg) {
    return downMsg == WM_LBUTTONDOWN   ? WM_LBUTTONDBLCLK
           : downMsg == WM_RBUTTONDOWN ? WM_RBUTTONDBLCLK
                                       : WM_MBUTTONDBLCLK;
}

// Each coordinate is cut to 16 bits, x in the low word and y in the high one; the receiver must
// sign-extend them, as -1 travels as 0xFFFF.
LPARAM PointParam(POINT pt) {
    return MAKELPARAM(pt.x, pt.y);
}

// The window that takes mouse input at pt: the capture window, else the
// one under the point.  Tells the pointer window it was left.
HWND MouseTarget(POINT pt) {
    HWND capture = GetCapture();
    HWND target = capture ? capture : WindowFromPoint(pt);
    HWND left = nullptr;
    {
        InputState& s = S();
        std::lock_guard<std::mutex> lock(s.mu);
        // A null target counts as a change too, so moving off all windows also tells the old one.
        // The message is posted only after the lock is released.
        if (s.pointerWnd != target) {
            left = s.pointerWnd;
            s.pointerWnd = target;
        }
    }
    if (left && IsWindow(left)) PostMessage(left, WM_MOUSELEAVE, 0, 0);
    return target;
}

}  // namespace

// ---- cursor ----

HCURSOR SetCursor(HCURSOR cursor) {
    HWND over;
    HCURSOR old;
    {
        InputState& s = S();
        std::lock_guard<std::mutex> lock(s.mu);
        old = s.cursor;
        s.cursor = cursor;
        over = s.pointerWnd;
    }
    // During a capture the capturing window gets the cursor, even if the pointer was last over
    // another one.
    if (HWND capture = GetCapture()) over = capture;
    if (over && IsWindow(over)) GetWndBackend()->OnSetCursor(over, cursor);
    return old;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> lock(S().mu);
    return S().cursor;
}

// Case is ignored, and an unknown name falls back to the arrow.
HCURSOR CursorFromName(const SStringW& name) {
    static const struct {
        const wchar_t* name;
        HCURSOR id;
    } kNames[] = {{L"arrow", IDC_ARROW},       {L"ibeam", IDC_IBEAM},       {L"wait", IDC_WAIT},
                  {L"cross", IDC_CROSS},       {L"uparrow", IDC_UPARROW},   {L"size", IDC_SIZEALL},
                  {L"sizenwse", IDC_SIZENWSE}, {L"sizenesw", IDC_SIZENESW}, {L"sizewe", IDC_SIZEWE},
                  {L"sizens", IDC_SIZENS},     {L"sizeall", IDC_SIZEALL},   {L"no", IDC_NO},
                  {L"hand", IDC_HAND},         {L"help", IDC_HELP}};
    for (const auto& n : kNames)
        if (name.CompareNoCase(n.name) == 0) return n.id;
    return IDC_ARROW;
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt) return FALSE;
    *pt = GetWndBackend()->GetCursorPos();
    return TRUE;
}

// ---- monitors ----
//
// A monitor handle is its index in the backend's list plus one.

namespace {

HMONITOR HandleOf(size_t index) {
    // The added one keeps the first monitor's handle from being null: index 0 becomes 1.
    return reinterpret_cast<HMONITOR>(index + 1);
}

bool MonitorOf(HMONITOR h, SMonitorInfo& out, bool& primary) {
    std::vector<SMonitorInfo> m = GetWndBackend()->GetMonitors();
    auto i = reinterpret_cast<uintptr_t>(h);
    // Rejects null and handles beyond the current list, which may have shrunk since the handle was
    // made; the outputs are then left untouched.
    if (i == 0 || i > m.size()) return false;
    out = m[i - 1];
    primary = i == 1;
    return true;
}

// Squared gap between two rectangles, zero on an axis where they overlap or touch. For 0, 0, 10,
// 10 and 13, 14, 20, 20 the gaps are 3 and 4, giving 25. Widening to 64 bits before subtracting
// keeps far-apart coordinates from overflowing, and comparing distances needs no square root.
long long Distance2(const RECT& a, const RECT& b) {
    long long dx = std::max<long long>(
        {0, static_cast<long long>(a.left) - b.right, static_cast<long long>(b.left) - a.right});
    long long dy = std::max<long long>(
        {0, static_cast<long long>(a.top) - b.bottom, static_cast<long long>(b.top) - a.bottom});
    return dx * dx + dy * dy;
}

}  // namespace

// Picks the monitor sharing the largest area with the rectangle; flags matter only when no monitor
// matches.
HMONITOR MonitorFromRect(const RECT* rc, DWORD flags) {
    if (!rc) return nullptr;
    std::vector<SMonitorInfo> m = GetWndBackend()->GetMonitors();
    if (m.empty()) return nullptr;
    long long bestArea = 0;
    // The list size stands for "none found yet".
    size_t best = m.size();
    for (size_t i = 0; i < m.size(); ++i) {
        CRect inter;
        long long area = inter.IntersectRect(m[i].rcMonitor, *rc)
                             ? static_cast<long long>(inter.Width()) * inter.Height()
                             : 0;
        // Strictly greater, so on equal areas the earlier monitor wins.
        if (area > bestArea) bestArea = area, best = i;
    }
    // A rectangle of no area counts by its corner.
    if (best == m.size() && CRect(*rc).IsRectEmpty()) {
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i].rcMonitor.PtInRect(CPoint(rc->left, rc->top))) best = i;
    }
    if (best < m.size()) return HandleOf(best);
    if (flags == MONITOR_DEFAULTTOPRIMARY) return HandleOf(0);
    if (flags == MONITOR_DEFAULTTONEAREST) {
        size_t nearest = 0;
        // Ties again go to the earlier monitor.
        for (size_t i = 1; i < m.size(); ++i)
            if (Distance2(m[i].rcMonitor, *rc) < Distance2(m[nearest].rcMonitor, *rc)) nearest = i;
        return HandleOf(nearest);
    }
    return nullptr;
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    // One unit wide and high, because right and bottom are exclusive; the point's own monitor then
    // overlaps it with area 1.
    RECT rc{pt.x, pt.y, pt.x + 1, pt.y + 1};
    return MonitorFromRect(&rc, flags);
}

HMONITOR MonitorFromWindow(HWND hWnd, DWORD flags) {
    CRect rc;
    // Without a window rectangle there is nothing to measure from, so nearest and primary both
    // mean the first monitor.
    if (!GetWindowRect(hWnd, &rc)) return flags == MONITOR_DEFAULTTONULL ? nullptr : HandleOf(0);
    return MonitorFromRect(&rc, flags);
}

BOOL GetMonitorInfo(HMONITOR hMonitor, MONITORINFO* info) {
    SMonitorInfo m;
    bool primary = false;
    if (!info || !MonitorOf(hMonitor, m, primary)) return FALSE;
    info->rcMonitor = m.rcMonitor;
    info->rcWork = m.rcWork;
    info->dwFlags = primary ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

int GetMonitorScale(HMONITOR hMonitor) {
    SMonitorInfo m;
    bool primary = false;
    // An unknown handle yields 100 rather than an error.
    return MonitorOf(hMonitor, m, primary) ? m.scale : 100;
}

// ---- keyboard state ----

namespace {
// One table per thread, so it needs no lock.
thread_local bool t_syncKeys[256];
}

// Reports the state as of the last message this thread passed to SyncKeyState, not the current
// one. Only the high bit is used, which makes the result negative for a held key; no toggle state
// is reported.
short GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    return t_syncKeys[vk] ? static_cast<short>(0x8000) : 0;
}

short GetAsyncKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    std::lock_guard<std::mutex> lock(S().mu);
    return S().keys[vk] ? static_cast<short>(0x8000) : 0;
}

void SyncKeyState(const MSG& msg) {
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP:
            // Larger codes are ignored, since they would index past the table.
            if (msg.wParam < 256)
                t_syncKeys[msg.wParam] = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
            return;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
            // Anything but the up message counts as pressed, including the double click, which
            // takes the place of the second down message.
            t_syncKeys[VK_LBUTTON] = msg.message != WM_LBUTTONUP;
            return;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_RBUTTONUP:
            t_syncKeys[VK_RBUTTON] = msg.message != WM_RBUTTONUP;
            return;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_MBUTTONUP:
            t_syncKeys[VK_MBUTTON] = msg.message != WM_MBUTTONUP;
            return;
        default:
            return;
    }
}

// Reads the shared table, so the flags describe the moment of the call.
WPARAM GetMouseKeyFlags() {
    std::lock_guard<std::mutex> lock(S().mu);
    const bool* k = S().keys;
    return (k[VK_LBUTTON] ? MK_LBUTTON : 0) | (k[VK_RBUTTON] ? MK_RBUTTON : 0) |
           (k[VK_MBUTTON] ? MK_MBUTTON : 0) | (k[VK_SHIFT] ? MK_SHIFT : 0) | (k[VK_CONTROL] ? MK_CONTROL : 0);
}

// ---- input method ----
//
// A window's context is a handle of its own (its HWND's value); null once
// taken away.

HIMC ImmGetContext(HWND hWnd) {
    if (!IsWindow(hWnd)) return nullptr;
    std::lock_guard<std::mutex> lock(S().mu);
    // Looking up a window not seen before inserts false, so a context is available until it is
    // taken away.
    if (!S().imeSupported || S().imeOff[hWnd]) return nullptr;
    return reinterpret_cast<HIMC>(hWnd);
}

// A null hImc takes the window's context away and any other value gives it back; the value itself
// is not stored. The result is the context in force before the call, so passing it back later
// restores the old state.
HIMC ImmAssociateContext(HWND hWnd, HIMC hImc) {
    if (!IsWindow(hWnd)) return nullptr;
    HIMC old;
    bool changed;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        if (!S().imeSupported) return nullptr;
        bool& off = S().imeOff[hWnd];
        old = off ? nullptr : reinterpret_cast<HIMC>(hWnd);
        bool nowOff = hImc == nullptr;
        // The backend hears only of real changes: a first call with null goes from on to off and
        // is reported, a second one is not.
        changed = off != nowOff;
        off = nowOff;
    }
    if (changed) GetWndBackend()->OnImeEnable(hWnd, hImc != nullptr);
    return old;
}

bool IsImeEnabled(HWND hWnd) {
    return ImmGetContext(hWnd) != nullptr;
}

void ImmSetCaretRect(HWND hWnd, const RECT& rc) {
    if (IsImeEnabled(hWnd)) GetWndBackend()->OnImeCaret(hWnd, rc);
}

void SetImeSupported(bool supported) {
    std::lock_guard<std::mutex> lock(S().mu);
    S().imeSupported = supported;
}

// Drops what is remembered about a window, so that a later window with the same handle value does
// not inherit its input-method setting or complete its double click.
void ForgetWindowInput(HWND hWnd) {
    std::lock_guard<std::mutex> lock(S().mu);
    InputState& s = S();
    s.imeOff.erase(hWnd);
    if (s.pointerWnd == hWnd) s.pointerWnd = nullptr;
    if (s.lastDownWnd == hWnd) s.lastDownWnd = nullptr;
}

// ---- SInput ----

void SInput::MouseMove(POINT pt) {
    GetWndBackend()->OnCursorPos(pt);
    // Done before the enabled check, so the previous window learns that the pointer left even if
    // the new one is disabled.
    HWND target = MouseTarget(pt);
    if (!target || !IsWindowEnabled(target)) return;
    POINT c = pt;
    ScreenToClient(target, &c);
    PostMessage(target, WM_MOUSEMOVE, GetMouseKeyFlags(), PointParam(c));
}

void SInput::MouseButton(UINT msg, POINT pt) {
    GetWndBackend()->OnCursorPos(pt);
    bool down = IsButtonDown(msg);
    {
        std::lock_guard<std::mutex> lock(S().mu);
        // Recorded before a target is looked for, so a release over no window or a disabled one
        // still clears the button.
        S().keys[ButtonVk(msg)] = down;
    }
    HWND target = MouseTarget(pt);
    if (!target) return;  // over another program: it takes the click
    if (down) {
        if (!IsWindowEnabled(target)) {
            // A window disabled under a modal dialog: the dialog comes up.
            if (HWND popup = GetEnabledOwnedPopup(target)) SetForegroundWindow(popup);
            return;
        }
        // Sent rather than posted, because the answer decides at once whether the window is
        // activated and whether the press is delivered.
        LRESULT ma = SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(target),
                                 MAKELPARAM(HTCLIENT, static_cast<int>(msg)));
        bool activate = ma != MA_NOACTIVATE && ma != MA_NOACTIVATEANDEAT &&
                        !(GetWindowExStyle(target) & WS_EX_NOACTIVATE);
        if (activate && GetForegroundWindow() != target) {
            SetForegroundWindow(target);
        }
        // An eaten press returns before the double-click record is updated, so it cannot be the
        // first half of a double click.
        if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return;
        // The window's own handlers may have destroyed it during the activation calls above.
        if (!IsWindow(target)) return;
        // A second press soon after on the same spot is a double click.
        int64_t now = GetClock()->NowMs();
        std::lock_guard<std::mutex> lock(S().mu);
        InputState& s = S();
        // With presses on one spot at 0, 200 and 400 ms, the second is a double click and the
        // third a plain press, which can itself start a new pair.
        bool dbl = !s.lastWasDouble && s.lastDownMsg == msg && s.lastDownWnd == target &&
                   now - s.lastDownMs <= kDoubleClickMs &&
                   std::abs(pt.x - s.lastDownPt.x) <= kDoubleClickDistance &&
                   std::abs(pt.y - s.lastDownPt.y) <= kDoubleClickDistance;
        // Must come before msg is replaced below: the record holds the plain down message that the
        // next press is compared with.
        s.lastDownMsg = msg, s.lastDownWnd = target, s.lastDownPt = pt, s.lastDownMs = now;
        s.lastWasDouble = dbl;
        if (dbl) msg = DoubleOf(msg);
    } else if (!IsWindowEnabled(target)) {
        return;
    }
    POINT c = pt;
    ScreenToClient(target, &c);
    PostMessage(target, msg, GetMouseKeyFlags(), PointParam(c));
}

void SInput::MouseWheel(POINT pt, int delta) {
    GetWndBackend()->OnCursorPos(pt);
    HWND target = MouseTarget(pt);
    if (!target || !IsWindowEnabled(target)) return;
    // Flags go in the low word and the delta in the high one. Going through WORD keeps the sign
    // within 16 bits: -120 becomes 0xFF88 there.
    WPARAM wp = (GetMouseKeyFlags() & 0xFFFF) | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16);
    PostMessage(target, WM_MOUSEWHEEL, wp, PointParam(pt));  // screen coordinates, as on Windows
}

namespace {
// Keys go to the foreground window when it is one of ours and enabled.
HWND KeyTarget() {
    HWND target = GetForegroundWindow();
    return target && IsWindowEnabled(target) ? target : nullptr;
}
}  // namespace

void SInput::KeyDown(UINT vk, wchar_t ch) {
    bool alt;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        if (vk < 256) S().keys[vk] = true;
        // Read after the key is stored, so pressing Alt itself already goes out as WM_SYSKEYDOWN.
        alt = S().keys[VK_MENU];
    }
    HWND target = KeyTarget();
    if (!target) return;
    PostMessage(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1);
    // A zero ch means the key produces no character.
    if (ch) PostMessage(target, alt ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch), 1);
}

void SInput::KeyUp(UINT vk) {
    bool alt;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        if (vk < 256) S().keys[vk] = false;
        // Alt's own release has just cleared its entry, so it is tested by code; otherwise it
        // would go out as WM_KEYUP after a WM_SYSKEYDOWN.
        alt = S().keys[VK_MENU] || vk == VK_MENU;
    }
    HWND target = KeyTarget();
    if (!target) return;
    PostMessage(target, alt ? WM_SYSKEYUP : WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

// Posts one message per wchar_t and leaves both key tables alone. The target is chosen once, so a
// focus change midway does not split the text.
void SInput::Chars(const SStringW& text) {
    HWND target = KeyTarget();
    if (!target) return;
    for (int i = 0; i < text.GetLength(); ++i) PostMessage(target, WM_CHAR, static_cast<WPARAM>(text[i]), 1);
}

void SInput::ImeCommit(const SStringW& text) {
    HWND target = KeyTarget();
    // Text is dropped when the window's context has been taken away.
    if (!target || !IsImeEnabled(target)) return;
    for (int i = 0; i < text.GetLength(); ++i)
        PostMessage(target, WM_IME_CHAR, static_cast<WPARAM>(text[i]), 1);
}

void SInput::PointerLeft() {
    HWND left;
    {
        std::lock_guard<std::mutex> lock(S().mu);
        left = S().pointerWnd;
        S().pointerWnd = nullptr;
    }
    // A capturing window still receives the mouse from outside, so it is not told that the pointer
    // left.
    if (left && IsWindow(left) && GetCapture() != left) PostMessage(left, WM_MOUSELEAVE, 0, 0);
}

// Tells the foreground window of a press that hit none of its parts. The point stays in screen
// coordinates, and neither the button state nor the double-click record changes.
void SInput::PressOutside(UINT downMsg, POINT pt) {
    GetWndBackend()->OnCursorPos(pt);
    UINT nc = downMsg == WM_RBUTTONDOWN   ? WM_NCRBUTTONDOWN
              : downMsg == WM_MBUTTONDOWN ? WM_NCMBUTTONDOWN
                                          : WM_NCLBUTTONDOWN;
    if (HWND target = GetForegroundWindow()) PostMessage(target, nc, HTNOWHERE, PointParam(pt));
}

void SInput::Click(POINT pt, UINT downMsg) {
    // Moving first updates the pointer window and lets the target see the position before the
    // press.
    MouseMove(pt);
    MouseButton(downMsg, pt);
    MouseButton(downMsg + 1, pt);  // the matching up message
}

void SInput::Key(UINT vk, wchar_t ch) {
    KeyDown(vk, ch);
    KeyUp(vk);
}

void SInput::Reset() {
    // Clears only the calling thread's table; other threads keep theirs.
    std::fill(std::begin(t_syncKeys), std::end(t_syncKeys), false);
    std::lock_guard<std::mutex> lock(S().mu);
    InputState& s = S();
    std::fill(std::begin(s.keys), std::end(s.keys), false);
    s.pointerWnd = nullptr;
    // No press carries message 0, so the old time and position can stay: they cannot match the
    // next press. Input-method settings are kept as well.
    s.lastDownMsg = 0;
    s.lastDownWnd = nullptr;
    s.lastWasDouble = false;
    s.cursor = IDC_ARROW;
}

}  // namespace SOUI
