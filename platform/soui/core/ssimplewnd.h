// CSimpleWnd: a native window of the toolkit.  The window lives on the
// thread that creates it and all its messages run there.  What a native
// window looks like on screen is the business of a backend (ISWndBackend,
// sbackend.h): the offscreen backend, the default, keeps no display, so
// windows can be created and driven in tests without one.  Activation,
// capture, z-order and input are described in sinput.h.
#pragma once

#include <functional>

#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sgeometry.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/smsgmap.h"
#include "platform/soui/core/sstring.h"

namespace SOUI {

class CSimpleWnd {
public:
    CSimpleWnd() = default;
    // Destroys the window when it still exists.  On another thread than the
    // window's the window is only forgotten (no messages run).
    virtual ~CSimpleWnd();
    CSimpleWnd(const CSimpleWnd&) = delete;
    CSimpleWnd& operator=(const CSimpleWnd&) = delete;

    // Creates the window on the calling thread with the class name of the
    // application (SetDefaultClassName) and sends it WM_CREATE; a handler
    // answering -1 makes the creation fail (null).  WS_VISIBLE in style
    // shows it at once.
    HWND Create(LPCWSTR title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy, HWND hOwner,
                void* lpCreateParam = nullptr);
    HWND CreateEx(LPCWSTR className, LPCWSTR title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
                  HWND hOwner, void* lpCreateParam = nullptr);
    static void SetDefaultClassName(const SStringW& name);
    static SStringW GetDefaultClassName();

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }

    BOOL DestroyWindow() { return ::SOUI::DestroyWindow(m_hWnd); }
    BOOL IsWindow() const { return ::SOUI::IsWindow(m_hWnd); }
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        return ::SOUI::SendMessage(m_hWnd, msg, wp, lp);
    }
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
        return ::SOUI::PostMessage(m_hWnd, msg, wp, lp);
    }
    UINT_PTR SetTimer(UINT_PTR id, UINT ms) { return ::SOUI::SetTimer(m_hWnd, id, ms); }
    BOOL KillTimer(UINT_PTR id) { return ::SOUI::KillTimer(m_hWnd, id); }

    // Visibility (WM_SHOWWINDOW is sent when it changes).  Showing raises
    // the window; the show commands other than SW_SHOWNOACTIVATE, SW_SHOWNA
    // and the minimising ones also activate it (see sinput.h).
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    // The native enable state (WM_ENABLE is sent when it changes).
    BOOL EnableWindow(BOOL bEnable);
    BOOL IsWindowEnabled() const;
    // Position in screen coordinates; WM_MOVE and WM_SIZE (SIZE_RESTORED,
    // or the maximised/minimised kind) are sent when they change.
    BOOL SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT flags);
    BOOL MoveWindow(int x, int y, int cx, int cy);
    BOOL GetWindowRect(RECT* rc) const;
    // (0, 0, width, height).
    BOOL GetClientRect(RECT* rc) const;
    BOOL ClientToScreen(POINT* pt) const;
    BOOL ScreenToClient(POINT* pt) const;
    BOOL SetWindowText(LPCWSTR text);
    SStringW GetWindowText() const;
    SStringW GetClassName() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add);
    BOOL ModifyStyleEx(DWORD remove, DWORD add);
    BOOL IsTopMost() const;
    // The owner window (the "parent" of a top-level window).
    HWND GetOwner() const;
    BOOL SetOwner(HWND hOwner);

    // The message map of the class; the base handles nothing.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0);
    // What happens to messages no map handles: WM_CLOSE destroys the
    // window; WM_MOUSEACTIVATE answers MA_ACTIVATE (MA_NOACTIVATE for
    // WS_EX_NOACTIVATE windows); anything else answers 0.
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
    // Called after WM_NCDESTROY, once the handle is gone (deferred until the
    // outermost message of the window has returned); the object may delete
    // itself here.
    virtual void OnFinalMessage(HWND hWnd);
    // Notifications of native child controls would be reflected here; there
    // are none, so it answers 0 and clears bHandled.
    LRESULT ReflectNotifications(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    BOOL IsMsgHandled() const { return m_bMsgHandled; }
    void SetMsgHandled(BOOL bHandled) { m_bMsgHandled = bHandled; }
    // The message being handled (null outside a message).
    const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }

    // The entry of every message of the window: the map, then DefWindowProc.
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);

private:
    friend struct WndCore;
    BOOL m_bMsgHandled = FALSE;
    const MSG* m_pCurrentMsg = nullptr;
    int m_nProcDepth = 0;
    bool m_bFinalPending = false;
    HWND m_hFinal = nullptr;
};

// The function object of WM_UI_CALL.
using SUiCall = std::function<void()>;
// Runs fn on hWnd's thread through a synchronous WM_UI_CALL (at once when
// called on that thread) and answers true once it has run there; false,
// without running it, when the window is gone or its map does not serve
// WM_UI_CALL.  fn may capture the caller's locals by reference.
bool SendUiCall(HWND hWnd, const SUiCall& fn);
// The receiving side (MSG_WM_UI_CALL): runs a copy of the function object at
// lParam; 1 when something ran, 0 for a null or empty one.
LRESULT RunUiCall(LPARAM lParam);

}  // namespace SOUI
