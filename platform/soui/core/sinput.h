// The native window model around input: the foreground (active) window,
// the mouse capture, z-order, the cursor, monitors, the keyboard state, the
// input-method contexts, and SInput, the one entry through which a platform
// delivers what the user does.
//
// Model.  The toolkit decides which of the process's windows is active; a
// backend only mirrors it (ISWndBackend::OnActivate) and reports the user
// activating something else (NotifyForegroundChanged).  A window shown with
// SW_SHOW (or any show command that activates) becomes the foreground window
// unless it has WS_EX_NOACTIVATE; a press on a window activates it unless
// it answers WM_MOUSEACTIVATE with MA_NOACTIVATE(ANDEAT) or has
// WS_EX_NOACTIVATE; hiding or destroying the active window hands the
// activation to its owner when that is visible and enabled, else to nobody.
// The window losing the activation gets WM_ACTIVATE(WA_INACTIVE), then the
// new one WM_ACTIVATE(WA_ACTIVE or WA_CLICKACTIVE) - sent on the caller's
// thread, posted to windows of other threads.
//
// Input.  SInput turns platform events into queued messages, as Windows
// does: mouse messages go to the window holding the capture, else to the
// topmost visible window under the point, with client coordinates (the
// wheel: screen coordinates) and the MK_ key flags; a window the pointer
// leaves gets WM_MOUSELEAVE; disabled windows get no input (a press on one
// activates the enabled window it owns, a modal dialog); keys and
// characters go to the foreground window.  Because everything is posted,
// message filters (IMessageFilter) and modal loops see user input in order.
// The offscreen test scripts and a desktop backend call the same functions.
#pragma once

#include <vector>

#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sgeometry.h"
#include "platform/soui/core/sstring.h"

namespace SOUI {

// ---- activation ----
HWND GetForegroundWindow();
// Makes hWnd the foreground and active window (see above).  FALSE for a
// window that is gone.
BOOL SetForegroundWindow(HWND hWnd);
// The active window of the process (the foreground window when it is one
// of ours).
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hWnd);
// Called by a backend when the user activated hWnd (null: a window of
// another program); the toolkit updates its model and sends WM_ACTIVATE
// without telling the backend again.
void NotifyForegroundChanged(HWND hWnd);

// ---- mouse capture ----
// Mouse input goes to hWnd wherever the pointer is until released; the
// window losing the capture gets WM_CAPTURECHANGED (lParam: the new one).
// Hiding or destroying the window releases it.
HWND SetCapture(HWND hWnd);
BOOL ReleaseCapture();
HWND GetCapture();

// ---- windows by position and their relations ----
// The topmost visible window of the process that contains pt (screen), or
// null.  Topmost windows come before the others; within a band, the one
// raised last.
HWND WindowFromPoint(POINT pt);
// The owner of a top-level window (there are no child native windows).
HWND GetParent(HWND hWnd);
BOOL GetWindowRect(HWND hWnd, RECT* rc);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsWindowEnabled(HWND hWnd);
DWORD GetWindowExStyle(HWND hWnd);
BOOL ClientToScreen(HWND hWnd, POINT* pt);
BOOL ScreenToClient(HWND hWnd, POINT* pt);
// The visible, enabled window owned by hWnd that was raised last (a modal
// dialog over its disabled owner), or null.
HWND GetEnabledOwnedPopup(HWND hWnd);

// ---- cursor ----
// Sets the cursor shape for the window under the pointer (the capture
// window while there is one) and answers the previous shape.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The shape of a "cursor" attribute: arrow, ibeam, wait, cross, uparrow,
// size, sizenwse, sizenesw, sizewe, sizens, sizeall, no, hand, help
// (without case); IDC_ARROW for anything else.
HCURSOR CursorFromName(const SStringW& name);
BOOL GetCursorPos(POINT* pt);

// ---- monitors ----
struct SMONITOR__;
using HMONITOR = SMONITOR__*;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;
struct MONITORINFO {
    DWORD cbSize = sizeof(MONITORINFO);
    RECT rcMonitor{};
    RECT rcWork{};
    DWORD dwFlags = 0;
};
HMONITOR MonitorFromRect(const RECT* rc, DWORD flags);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
HMONITOR MonitorFromWindow(HWND hWnd, DWORD flags);
BOOL GetMonitorInfo(HMONITOR hMonitor, MONITORINFO* info);
// The monitor's scale in percent (100 = 96 DPI); 100 for null.
int GetMonitorScale(HMONITOR hMonitor);

// ---- keyboard state ----
// The key as of the input message the calling thread handles now (keys and
// buttons change when their messages are dispatched, as on Windows): the
// high bit (0x8000) is set while it is down.
short GetKeyState(int vk);
// The key now, as the platform reported it last.
short GetAsyncKeyState(int vk);
// Called for every posted message a loop takes: keeps GetKeyState in step.
void SyncKeyState(const MSG& msg);
// MK_ flags of the buttons and of Shift and Control now.
WPARAM GetMouseKeyFlags();

// ---- input method ----
// Every window has an input-method context unless the application was made
// without input-method support; associating null turns input-method text
// off for the window (the backend is told), associating the context back
// turns it on.  Answers the previous context.
struct SIMC__;
using HIMC = SIMC__*;
HIMC ImmGetContext(HWND hWnd);
HIMC ImmAssociateContext(HWND hWnd, HIMC hImc);
// Whether input-method text reaches the window now.
bool IsImeEnabled(HWND hWnd);
// Where the caret is, in the window's client coordinates (for the
// candidate window).
void ImmSetCaretRect(HWND hWnd, const RECT& rc);
// Input-method support for windows created from now on (false: none; the
// application object sets it).
void SetImeSupported(bool supported);

// ---- input from the platform ----
class SInput {
public:
    // The pointer moved to pt (screen coordinates).
    static void MouseMove(POINT pt);
    // A button message (WM_LBUTTONDOWN .. WM_MBUTTONUP) at pt.  A second
    // press of the same button within 500 ms and 4 pixels on the same window
    // becomes the double-click message.
    static void MouseButton(UINT msg, POINT pt);
    // The wheel turned by delta (120 per notch) at pt.
    static void MouseWheel(POINT pt, int delta);
    // A key went down: WM_KEYDOWN (WM_SYSKEYDOWN while Alt is down), then
    // WM_CHAR with ch when the key produced a character.
    static void KeyDown(UINT vk, wchar_t ch = 0);
    static void KeyUp(UINT vk);
    // Characters typed without a key event of their own (one WM_CHAR each).
    static void Chars(const SStringW& text);
    // Text committed by the input method: one WM_IME_CHAR per character,
    // only into a window whose input method is on.
    static void ImeCommit(const SStringW& text);
    // The pointer left every window of the process (it is over another
    // program or the desktop): the window it was over gets WM_MOUSELEAVE.
    static void PointerLeft();
    // A button (WM_LBUTTONDOWN, WM_RBUTTONDOWN or WM_MBUTTONDOWN) was
    // pressed outside the process's windows while a popup held the pointer,
    // so no other program saw it: the foreground window gets the press in its
    // non-client form (WM_NCLBUTTONDOWN.., HTNOWHERE, screen point), which
    // ends popup loops as a press on another window does and is otherwise
    // ignored.
    static void PressOutside(UINT downMsg, POINT pt);

    // ---- conveniences for test scripts (screen coordinates) ----
    static void Click(POINT pt, UINT downMsg = WM_LBUTTONDOWN);
    // A key pressed and released.
    static void Key(UINT vk, wchar_t ch = 0);
    // Forgets the pointer window, the buttons and keys held and the last
    // click (between tests).
    static void Reset();
};

// Drops what the input layer remembers about a window that is gone.
void ForgetWindowInput(HWND hWnd);

}  // namespace SOUI
