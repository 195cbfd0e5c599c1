// The window registry, activation and capture, and CSimpleWnd (the queues
// and messages are in smsgloop.cpp; the locking is told in swndregistry.h).
#include "platform/soui/core/ssimplewnd.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/soui/core/sclock.h"
#include "platform/soui/core/sdragdrop.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/swndregistry.h"

namespace SOUI {

Globals& G() {
    static Globals* g = new Globals;
    return *g;
}

ISWndBackend* Backend() {
    // Pairs with the release store in SetWndBackend, so a thread that sees the pointer also sees
    // the object behind it set up. Null selects the offscreen backend.
    ISWndBackend* b = G().backend.load(std::memory_order_acquire);
    return b ? b : &GetOffscreenBackend();
}

// The caller must hold G().mu, and the pointer is good only while it does, since another thread
// may erase the record afterwards. A window whose queue is dead counts as gone although its record
// is still in the table.
WndRec* FindNoLock(HWND h) {
    auto it = G().wnds.find(h);
    if (it == G().wnds.end() || it->second.queue->dead) return nullptr;
    return &it->second;
}

BOOL IsWindow(HWND hWnd) {
    if (!hWnd) return FALSE;
    std::lock_guard<std::mutex> lock(G().mu);
    return FindNoLock(hWnd) != nullptr;
}

BOOL IsWindowOfCurrentThread(HWND hWnd) {
    std::lock_guard<std::mutex> lock(G().mu);
    WndRec* rec = FindNoLock(hWnd);
    return rec && rec->queue->tid == std::this_thread::get_id();
}

HWND FindWindow(LPCWSTR className, LPCWSTR title) {
    std::lock_guard<std::mutex> lock(G().mu);
    HWND best = nullptr;
    for (auto& [h, rec] : G().wnds) {
        if (rec.queue->dead || rec.destroying) continue;
        if (className && rec.className != className) continue;
        if (title && rec.title != title) continue;
        // The oldest match (handles grow), so the answer does not depend on
        // the order of the table.
        if (!best || h < best) best = h;
    }
    return best;
}

// Lifecycle steps of CSimpleWnd that need the registry.
struct WndCore {
    static HWND Create(CSimpleWnd* wnd, const SWndCreateInfo& info, void* param) {
        // The window belongs to the calling thread's queue (made before the
        // lock is taken: making it takes the lock).
        std::shared_ptr<ThreadQueue> queue = CurrentQueueShared();
        HWND h;
        {
            std::lock_guard<std::mutex> lock(G().mu);
            // Handles come from a counter that only goes up, so a stale handle fails the lookup
            // instead of reaching a newer window.
            h = reinterpret_cast<HWND>(G().nextHandle++);
            WndRec rec;
            rec.wnd = wnd;
            rec.queue = std::move(queue);
            rec.className = info.className;
            rec.title = info.title;
            rec.rect = info.rect;
            // The style is stored without WS_VISIBLE; showing is left to ShowWindow at the end,
            // which also raises the window, tells the backend and sends WM_SHOWWINDOW.
            rec.style = info.style & ~WS_VISIBLE;
            rec.exStyle = info.exStyle;
            rec.owner = info.owner;
            rec.enabled = !(info.style & WS_DISABLED);
            rec.topmost = (info.exStyle & WS_EX_TOPMOST) != 0;
            rec.z = ++G().zCounter;
            G().wnds.emplace(h, std::move(rec));
        }
        // Set before WM_CREATE is sent, because WindowProc takes the handle from m_hWnd. The lock
        // is already dropped: G().mu is not recursive, and the handler may call functions that
        // take it.
        wnd->m_hWnd = h;
        Backend()->OnCreate(h, info);
        // OnFinalMessage may have deleted wnd by the time a failed or destroyed window gets past
        // this call, so the early exits below look at h and not at wnd.
        if (wnd->WindowProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
            DestroyWindow(h);
            return nullptr;
        }
        if (!IsWindow(h)) return nullptr;  // destroyed by its own WM_CREATE
        if (info.style & WS_VISIBLE) wnd->ShowWindow(SW_SHOW);
        return h;
    }

    // Tears a window down in a fixed order: owned windows, capture and activation, WM_DESTROY,
    // queued work, drop target and backend, WM_NCDESTROY, input state, record, OnFinalMessage. The
    // record stays in the table until after WM_NCDESTROY, so handlers of both messages can still
    // read the title or rectangle. The lock is held only for the table steps, because handlers
    // take it themselves.
    static BOOL Destroy(HWND h) {
        CSimpleWnd* wnd;
        std::vector<HWND> owned;
        {
            std::lock_guard<std::mutex> lock(G().mu);
            WndRec* rec = FindNoLock(h);
            if (!rec || rec->destroying) return FALSE;
            if (rec->queue->tid != std::this_thread::get_id()) return FALSE;
            // Marks the window before its handlers run: a second DestroyWindow from within
            // WM_DESTROY returns FALSE, and the window can no longer get the capture or the
            // foreground.
            rec->destroying = true;
            wnd = rec->wnd;
            for (auto& [oh, orec] : G().wnds)
                if (orec.owner == h && !orec.destroying) owned.push_back(oh);
        }
        // The handles were copied because the nested calls erase records from the table. Sorted,
        // they go oldest first whatever the table's order. An owned window of another thread fails
        // the thread check and stays.
        std::sort(owned.begin(), owned.end());
        for (HWND o : owned) Destroy(o);
        if (GetCapture() == h) ReleaseCapture();
        PassActivationFrom(h);
        wnd->WindowProc(WM_DESTROY, 0, 0);
        {
            std::lock_guard<std::mutex> lock(G().mu);
            WndRec* rec = FindNoLock(h);
            if (rec) {
                ThreadQueue& q = *rec->queue;
                q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                              [&](const TimerRec& t) { return t.hWnd == h; }),
                               q.timers.end());
                q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                              [&](const MSG& m) { return m.hwnd == h; }),
                               q.posted.end());
                for (auto it = q.sent.begin(); it != q.sent.end();) {
                    if ((*it)->hWnd == h) {
                        // A sender still waiting for this window gets the result 0; without this
                        // it would wait for a message that nobody handles any more.
                        CompleteNoLock(*it, 0);
                        it = q.sent.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
        RevokeDragDrop(h);
        Backend()->OnDestroy(h);
        wnd->WindowProc(WM_NCDESTROY, 0, 0);
        ForgetWindowInput(h);
        {
            std::lock_guard<std::mutex> lock(G().mu);
            G().wnds.erase(h);
        }
        if (wnd->m_hWnd == h) wnd->m_hWnd = nullptr;
        // When DestroyWindow is called from a handler, WindowProc is still on the stack and uses
        // the object, so OnFinalMessage, which may delete it, has to wait. Example: WM_CLOSE runs
        // at depth 1, WM_DESTROY and WM_NCDESTROY go to 2 and back to 1, the pending flag is set
        // here, and the outer WindowProc drops to 0 and makes the call.
        if (wnd->m_nProcDepth > 0) {
            wnd->m_bFinalPending = true;
            wnd->m_hFinal = h;
        } else {
            wnd->OnFinalMessage(h);
        }
        return TRUE;
    }

    // The object goes away on another thread than its window's: forget the
    // window without running anything.
    static void Forget(CSimpleWnd* wnd) {
        std::lock_guard<std::mutex> lock(G().mu);
        auto it = G().wnds.find(wnd->m_hWnd);
        if (it == G().wnds.end() || it->second.wnd != wnd) return;
        ThreadQueue& q = *it->second.queue;
        HWND h = wnd->m_hWnd;
        q.timers.erase(
            std::remove_if(q.timers.begin(), q.timers.end(), [&](const TimerRec& t) { return t.hWnd == h; }),
            q.timers.end());
        q.posted.erase(
            std::remove_if(q.posted.begin(), q.posted.end(), [&](const MSG& m) { return m.hwnd == h; }),
            q.posted.end());
        for (auto s = q.sent.begin(); s != q.sent.end();) {
            if ((*s)->hWnd == h) {
                CompleteNoLock(*s, 0);
                s = q.sent.erase(s);
            } else {
                ++s;
            }
        }
        // A foreground or capture handle that still names this window reads as null from now on,
        // since GetForegroundWindow and GetCapture check it against the table.
        G().wnds.erase(it);
    }

    // Runs f on the record under the lock and returns its result, or a value-initialized one
    // (FALSE, 0, null, empty string) when the window is gone. f must not send messages or call a
    // function that takes G().mu, which would deadlock; callers copy out what they need and act
    // after the return.
    template <class F>
    static auto WithRec(HWND h, F&& f) -> decltype(f(std::declval<WndRec&>())) {
        std::lock_guard<std::mutex> lock(G().mu);
        WndRec* rec = FindNoLock(h);
        if (!rec) return decltype(f(std::declval<WndRec&>()))();
        return f(*rec);
    }

    // ---- the native model of sinput.h ----

    // Sends to a window of the calling thread, posts to one of another
    // thread (a UI thread must never wait for another one here).
    static void Deliver(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        if (IsWindowOfCurrentThread(h))
            SendMessage(h, msg, wp, lp);
        else
            PostMessage(h, msg, wp, lp);
    }

    static void Raise(HWND h) {
        bool ok = WithRec(h, [](WndRec& r) {
            // The counter only grows, so the window raised last has the highest z among those with
            // the same topmost flag.
            r.z = ++G().zCounter;
            return true;
        });
        if (ok) Backend()->OnRaise(h);
    }

    // The shared state changes first and the messages go out after the lock is dropped, so a
    // handler that asks for the foreground window already gets the new one. The old window is sent
    // WA_INACTIVE before the new one is told how it was activated. A null h only deactivates;
    // passing the current foreground window does nothing.
    static void ChangeForeground(HWND h, WPARAM how, bool tellBackend) {
        HWND old;
        {
            std::lock_guard<std::mutex> lock(G().mu);
            old = G().foreground;
            if (old == h) return;
            if (h) {
                WndRec* rec = FindNoLock(h);
                if (!rec || rec->destroying) return;
                rec->z = ++G().zCounter;
            }
            G().foreground = h;
        }
        if (tellBackend) Backend()->OnActivate(h);
        if (old && IsWindow(old)) Deliver(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
        if (h) Deliver(h, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old));
        // Loops that follow the foreground (a popup's) look again.
        WakeAllMessageLoops();
    }

    // h is going away or hidden: the activation passes to its owner when that
    // can take it, else to nobody.
    static void PassActivationFrom(HWND h) {
        HWND next = nullptr;
        {
            std::lock_guard<std::mutex> lock(G().mu);
            if (G().foreground != h) return;
            WndRec* rec = FindNoLock(h);
            WndRec* owner = rec && rec->owner ? FindNoLock(rec->owner) : nullptr;
            if (owner && owner->visible && owner->enabled && !owner->destroying) next = rec->owner;
        }
        ChangeForeground(next, WA_ACTIVE, true);
    }
};

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> lock(G().mu);
    HWND h = G().foreground;
    return h && FindNoLock(h) ? h : nullptr;
}

BOOL SetForegroundWindow(HWND hWnd) {
    if (!IsWindow(hWnd)) return FALSE;
    // Still the foreground here, the window may have lost the display's
    // activation to another program a moment ago (the report of that comes
    // later): the request goes to the display again.
    if (GetForegroundWindow() == hWnd) {
        Backend()->OnActivate(hWnd);
        return TRUE;
    }
    WndCore::ChangeForeground(hWnd, WA_ACTIVE, true);
    return TRUE;
}

HWND GetActiveWindow() {
    return GetForegroundWindow();
}

HWND SetActiveWindow(HWND hWnd) {
    // The old handle is read first, as the call below replaces it. A null result means either
    // failure or that no window was active.
    HWND old = GetActiveWindow();
    if (!SetForegroundWindow(hWnd)) return nullptr;
    return old;
}

void NotifyForegroundChanged(HWND hWnd) {
    // A handle the registry does not know becomes null, which deactivates our current window. The
    // last argument below is false, so the change is not sent back to the backend as a new
    // request.
    if (hWnd && !IsWindow(hWnd)) hWnd = nullptr;
    WndCore::ChangeForeground(hWnd, WA_CLICKACTIVE, false);
}

HWND SetCapture(HWND hWnd) {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(G().mu);
        WndRec* rec = FindNoLock(hWnd);
        if (!rec || rec->destroying) return nullptr;
        old = G().capture;
        if (old && !FindNoLock(old)) old = nullptr;
        G().capture = hWnd;
    }
    if (old == hWnd) return old;
    Backend()->OnSetCapture(hWnd);
    if (old) WndCore::Deliver(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(G().mu);
        old = G().capture;
        // The capture is released whichever window holds it, and cleared before the message, so a
        // handler of WM_CAPTURECHANGED finds it already free.
        G().capture = nullptr;
    }
    if (!old) return TRUE;
    Backend()->OnSetCapture(nullptr);
    if (IsWindow(old)) WndCore::Deliver(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> lock(G().mu);
    HWND h = G().capture;
    return h && FindNoLock(h) ? h : nullptr;
}

HWND WindowFromPoint(POINT pt) {
    std::lock_guard<std::mutex> lock(G().mu);
    HWND best = nullptr;
    const WndRec* bestRec = nullptr;
    for (auto& [h, rec] : G().wnds) {
        if (rec.queue->dead || rec.destroying || !rec.visible || !rec.rect.PtInRect(pt)) continue;
        // Topmost beats height: a topmost window with z 3 wins over a normal one with z 9. With
        // equal flags the larger z wins.
        if (bestRec &&
            (bestRec->topmost > rec.topmost || (bestRec->topmost == rec.topmost && bestRec->z > rec.z)))
            continue;
        best = h, bestRec = &rec;
    }
    return best;
}

HWND GetParent(HWND hWnd) {
    return WndCore::WithRec(hWnd, [](WndRec& r) { return r.owner; });
}

BOOL GetWindowRect(HWND hWnd, RECT* rc) {
    if (!rc) return FALSE;
    return WndCore::WithRec(hWnd, [&](WndRec& r) {
        *rc = r.rect;
        return TRUE;
    });
}

BOOL IsWindowVisible(HWND hWnd) {
    return WndCore::WithRec(hWnd, [](WndRec& r) { return r.visible ? TRUE : FALSE; });
}

BOOL IsWindowEnabled(HWND hWnd) {
    return WndCore::WithRec(hWnd, [](WndRec& r) { return r.enabled ? TRUE : FALSE; });
}

DWORD GetWindowExStyle(HWND hWnd) {
    return WndCore::WithRec(hWnd, [](WndRec& r) { return r.exStyle | (r.topmost ? WS_EX_TOPMOST : 0u); });
}

BOOL ClientToScreen(HWND hWnd, POINT* pt) {
    CRect rc;
    if (!pt || !GetWindowRect(hWnd, &rc)) return FALSE;
    // The client area starts at the window's top left corner, without a frame: for a window at
    // (100, 50) the client point (10, 5) becomes (110, 55).
    pt->x += rc.left, pt->y += rc.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* pt) {
    CRect rc;
    if (!pt || !GetWindowRect(hWnd, &rc)) return FALSE;
    pt->x -= rc.left, pt->y -= rc.top;
    return TRUE;
}

HWND GetEnabledOwnedPopup(HWND hWnd) {
    std::lock_guard<std::mutex> lock(G().mu);
    HWND best = nullptr;
    int64_t bestZ = -1;
    for (auto& [h, rec] : G().wnds) {
        if (rec.owner != hWnd || rec.queue->dead || rec.destroying || !rec.visible || !rec.enabled) continue;
        // Only direct ownership counts, and the topmost flag plays no part: the highest z wins.
        if (rec.z > bestZ) best = h, bestZ = rec.z;
    }
    return best;
}

BOOL DestroyWindow(HWND hWnd) {
    if (!hWnd) return FALSE;
    // Destroy runs the handlers directly on the calling thread, so only the window's own thread
    // may get there. A handle that is already gone returns FALSE without a log line.
    if (!IsWindowOfCurrentThread(hWnd)) {
        if (IsWindow(hWnd))
            ZLOG(LOG_LEVEL_ERROR, "DestroyWindow refused: the window belongs to another thread");
        return FALSE;
    }
    return WndCore::Destroy(hWnd);
}

void SetWndBackend(ISWndBackend* backend) {
    G().backend.store(backend, std::memory_order_release);
}

ISWndBackend* GetWndBackend() {
    return Backend();
}

// ---------------------------------------------------------------------------
// CSimpleWnd

CSimpleWnd::~CSimpleWnd() {
    if (!m_hWnd) return;
    // The derived parts are gone by now, so virtual calls made during this destruction reach the
    // CSimpleWnd versions; a derived handler no longer sees WM_DESTROY. On another thread no
    // handler may run, and the window is only taken out of the registry.
    if (IsWindowOfCurrentThread(m_hWnd)) {
        ::SOUI::DestroyWindow(m_hWnd);
    } else {
        WndCore::Forget(this);
    }
    m_hWnd = nullptr;
}

void CSimpleWnd::SetDefaultClassName(const SStringW& name) {
    std::lock_guard<std::mutex> lock(G().mu);
    G().defaultClassName = name;
}

SStringW CSimpleWnd::GetDefaultClassName() {
    std::lock_guard<std::mutex> lock(G().mu);
    return G().defaultClassName;
}

HWND CSimpleWnd::Create(LPCWSTR title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy, HWND hOwner,
                        void* lpCreateParam) {
    return CreateEx(GetDefaultClassName(), title, style, exStyle, x, y, cx, cy, hOwner, lpCreateParam);
}

HWND CSimpleWnd::CreateEx(LPCWSTR className, LPCWSTR title, DWORD style, DWORD exStyle, int x, int y, int cx,
                          int cy, HWND hOwner, void* lpCreateParam) {
    if (m_hWnd && IsWindow()) return nullptr;  // one native window per object
    SWndCreateInfo info;
    info.className = className ? className : L"";
    info.title = title ? title : L"";
    info.style = style;
    info.exStyle = exStyle;
    // Negative sizes become 0, so the rectangle is not inverted: x 10 with cx -5 gives right 10.
    info.rect = CRect(x, y, x + std::max(cx, 0), y + std::max(cy, 0));
    info.owner = hOwner;
    return WndCore::Create(this, info, lpCreateParam);
}

LRESULT CSimpleWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = m_hWnd;
    // Handlers can nest, so the current message lives on the stack and the outer one is put back
    // afterwards.
    MSG cur{h, msg, wp, lp, 0};
    const MSG* old = m_pCurrentMsg;
    m_pCurrentMsg = &cur;
    ++m_nProcDepth;
    LRESULT r = 0;
    if (!ProcessWindowMessage(h, msg, wp, lp, r, 0)) r = DefWindowProc(msg, wp, lp);
    m_pCurrentMsg = old;
    // Only the outermost call delivers a held-back final message; doing it in an inner one would
    // leave the outer frames with a deleted object.
    if (--m_nProcDepth == 0 && m_bFinalPending) {
        m_bFinalPending = false;
        OnFinalMessage(m_hFinal);  // may delete this; nothing touches it afterwards
    }
    return r;
}

BOOL CSimpleWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) {
    return FALSE;
}

LRESULT CSimpleWnd::DefWindowProc(UINT msg, WPARAM, LPARAM) {
    // An unhandled WM_CLOSE destroys the window. Called from WindowProc, the object survives this
    // line, since OnFinalMessage is held back until the outermost call ends.
    if (msg == WM_CLOSE) DestroyWindow();
    if (msg == WM_MOUSEACTIVATE) return (GetExStyle() & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
    return 0;
}

void CSimpleWnd::OnFinalMessage(HWND) {}

LRESULT CSimpleWnd::ReflectNotifications(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

BOOL CSimpleWnd::ShowWindow(int nCmdShow) {
    HWND h = m_hWnd;
    bool show = nCmdShow != SW_HIDE;
    bool changed = false, wasVisible = false;
    // Stays -1 unless the size state changes; then it holds the new state and triggers OnShowState
    // and WM_SIZE below.
    int kind = -1;
    bool ok = WndCore::WithRec(h, [&](WndRec& r) {
        wasVisible = r.visible;
        changed = r.visible != show;
        r.visible = show;
        // SW_SHOW, SW_HIDE and SW_SHOWNOACTIVATE keep the stored state, so a maximized window
        // hidden and shown again is still maximized. A minimized window counts as visible, because
        // only SW_HIDE clears that flag.
        int k = nCmdShow == SW_SHOWMAXIMIZED                                ? static_cast<int>(SIZE_MAXIMIZED)
                : (nCmdShow == SW_MINIMIZE || nCmdShow == SW_SHOWMINIMIZED) ? static_cast<int>(SIZE_MINIMIZED)
                : (nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL)     ? static_cast<int>(SIZE_RESTORED)
                                                                            : r.sizeKind;
        if (k != r.sizeKind) kind = r.sizeKind = k;
        return true;
    });
    if (!ok) return FALSE;
    if (changed && !show) {
        if (::SOUI::GetCapture() == h) ::SOUI::ReleaseCapture();
        WndCore::PassActivationFrom(h);
    }
    if (changed) {
        if (show) WndCore::Raise(h);
        Backend()->OnShow(h, show);
        SendMessage(WM_SHOWWINDOW, show ? 1 : 0, 0);
    }
    bool activates = nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_SHOWMAXIMIZED || nCmdShow == SW_SHOW ||
                     nCmdShow == SW_RESTORE;
    if (activates && !(GetExStyle() & WS_EX_NOACTIVATE)) WndCore::ChangeForeground(h, WA_ACTIVE, true);
    if (kind >= 0) Backend()->OnShowState(h, kind);
    if (kind >= 0) {
        CRect rc;
        GetWindowRect(&rc);
        SendMessage(WM_SIZE, static_cast<WPARAM>(kind), MAKELPARAM(rc.Width(), rc.Height()));
    }
    return wasVisible ? TRUE : FALSE;  // like Windows: whether it was visible before
}

BOOL CSimpleWnd::IsWindowVisible() const {
    return WndCore::WithRec(m_hWnd, [](WndRec& r) { return r.visible ? TRUE : FALSE; });
}

BOOL CSimpleWnd::IsIconic() const {
    return WndCore::WithRec(
        m_hWnd, [](WndRec& r) { return r.sizeKind == static_cast<int>(SIZE_MINIMIZED) ? TRUE : FALSE; });
}

BOOL CSimpleWnd::IsZoomed() const {
    return WndCore::WithRec(
        m_hWnd, [](WndRec& r) { return r.sizeKind == static_cast<int>(SIZE_MAXIMIZED) ? TRUE : FALSE; });
}

BOOL CSimpleWnd::EnableWindow(BOOL bEnable) {
    bool changed = false, wasDisabled = false;
    bool ok = WndCore::WithRec(m_hWnd, [&](WndRec& r) {
        wasDisabled = !r.enabled;
        changed = r.enabled != (bEnable != 0);
        r.enabled = bEnable != 0;
        return true;
    });
    if (!ok) return FALSE;
    if (changed) SendMessage(WM_ENABLE, bEnable ? 1 : 0, 0);
    // The return value is the state before the call, TRUE when the window was disabled, and not
    // whether the call succeeded. WM_ENABLE goes out only on a real change.
    return wasDisabled ? TRUE : FALSE;
}

BOOL CSimpleWnd::IsWindowEnabled() const {
    return WndCore::WithRec(m_hWnd, [](WndRec& r) { return r.enabled ? TRUE : FALSE; });
}

// Stores the new rectangle and topmost flag in one step under the lock, then raises, activates,
// reports the move and shows or hides, in that order. WM_MOVE and WM_SIZE are sent only for the
// part that changed: moving a 200 by 100 window from (0, 0) to (10, 0) sends WM_MOVE alone.
BOOL CSimpleWnd::SetWindowPos(HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT flags) {
    HWND h = m_hWnd;
    CRect before, after;
    bool ok = WndCore::WithRec(h, [&](WndRec& r) {
        before = r.rect;
        CRect rc = r.rect;
        if (!(flags & SWP_NOMOVE)) rc.MoveToXY(x, y);
        if (!(flags & SWP_NOSIZE)) {
            rc.right = rc.left + std::max(cx, 0);
            rc.bottom = rc.top + std::max(cy, 0);
        }
        r.rect = rc;
        after = rc;
        if (!(flags & SWP_NOZORDER)) {
            if (hWndInsertAfter == HWND_TOPMOST) r.topmost = true;
            if (hWndInsertAfter == HWND_NOTOPMOST) r.topmost = false;
        }
        return true;
    });
    if (!ok) return FALSE;
    // Only these special values raise the window; another value, such as a window handle, leaves
    // its z as it is.
    bool raise = !(flags & SWP_NOZORDER) && (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST ||
                                             hWndInsertAfter == HWND_NOTOPMOST);
    if (raise) WndCore::Raise(h);
    // Without SWP_NOACTIVATE a visible window is activated, as on Windows.
    if (!(flags & (SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_HIDEWINDOW)) && IsWindowVisible() &&
        !(GetExStyle() & WS_EX_NOACTIVATE))
        WndCore::ChangeForeground(h, WA_ACTIVE, true);
    if (before != after) {
        Backend()->OnMove(h, after);
        if (before.TopLeft() != after.TopLeft()) SendMessage(WM_MOVE, 0, MAKELPARAM(after.left, after.top));
        if (before.Size() != after.Size()) {
            int kind = WndCore::WithRec(h, [](WndRec& r) { return r.sizeKind; });
            SendMessage(WM_SIZE, static_cast<WPARAM>(kind), MAKELPARAM(after.Width(), after.Height()));
        }
    }
    // ShowWindow decides about activation itself, which is why the activation step above skips
    // calls that carry either flag.
    if (flags & SWP_SHOWWINDOW) ShowWindow((flags & SWP_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
    return TRUE;
}

BOOL CSimpleWnd::MoveWindow(int x, int y, int cx, int cy) {
    return SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CSimpleWnd::GetWindowRect(RECT* rc) const {
    if (!rc) return FALSE;
    return WndCore::WithRec(m_hWnd, [&](WndRec& r) {
        *rc = r.rect;
        return TRUE;
    });
}

BOOL CSimpleWnd::GetClientRect(RECT* rc) const {
    CRect wr;
    if (!rc || !GetWindowRect(&wr)) return FALSE;
    *rc = CRect(0, 0, wr.Width(), wr.Height());
    return TRUE;
}

BOOL CSimpleWnd::ClientToScreen(POINT* pt) const {
    CRect wr;
    if (!pt || !GetWindowRect(&wr)) return FALSE;
    pt->x += wr.left, pt->y += wr.top;
    return TRUE;
}

BOOL CSimpleWnd::ScreenToClient(POINT* pt) const {
    CRect wr;
    if (!pt || !GetWindowRect(&wr)) return FALSE;
    pt->x -= wr.left, pt->y -= wr.top;
    return TRUE;
}

BOOL CSimpleWnd::SetWindowText(LPCWSTR text) {
    SStringW t(text ? text : L"");
    bool ok = WndCore::WithRec(m_hWnd, [&](WndRec& r) {
        r.title = t;
        return true;
    });
    if (ok) Backend()->OnSetText(m_hWnd, t);
    return ok ? TRUE : FALSE;
}

SStringW CSimpleWnd::GetWindowText() const {
    return WndCore::WithRec(m_hWnd, [](WndRec& r) { return r.title; });
}

SStringW CSimpleWnd::GetClassName() const {
    return WndCore::WithRec(m_hWnd, [](WndRec& r) { return r.className; });
}

DWORD CSimpleWnd::GetStyle() const {
    return WndCore::WithRec(m_hWnd, [](WndRec& r) {
        return r.style | (r.visible ? WS_VISIBLE : 0u) | (r.enabled ? 0u : WS_DISABLED);
    });
}

DWORD CSimpleWnd::GetExStyle() const {
    return WndCore::WithRec(m_hWnd, [](WndRec& r) { return r.exStyle | (r.topmost ? WS_EX_TOPMOST : 0u); });
}

BOOL CSimpleWnd::ModifyStyle(DWORD remove, DWORD add) {
    DWORD style = 0, ex = 0;
    bool ok = WndCore::WithRec(m_hWnd, [&](WndRec& r) {
        r.style = (r.style & ~remove) | add;
        r.style &= ~(WS_VISIBLE | WS_DISABLED);  // kept as state, changed through ShowWindow/EnableWindow
        style = r.style, ex = r.exStyle;
        return true;
    });
    if (ok) Backend()->OnStyleChanged(m_hWnd, style, ex);
    return ok ? TRUE : FALSE;
}

BOOL CSimpleWnd::ModifyStyleEx(DWORD remove, DWORD add) {
    DWORD style = 0, ex = 0;
    bool ok = WndCore::WithRec(m_hWnd, [&](WndRec& r) {
        // A bit in both arguments ends up set, because add is applied last. r.topmost has to
        // follow the topmost bit, as WindowFromPoint compares that flag and not the style.
        r.exStyle = (r.exStyle & ~remove) | add;
        if (remove & WS_EX_TOPMOST) r.topmost = false;
        if (add & WS_EX_TOPMOST) r.topmost = true;
        style = r.style, ex = r.exStyle;
        return true;
    });
    if (ok) Backend()->OnStyleChanged(m_hWnd, style, ex);
    return ok ? TRUE : FALSE;
}

BOOL CSimpleWnd::IsTopMost() const {
    return WndCore::WithRec(m_hWnd, [](WndRec& r) { return r.topmost ? TRUE : FALSE; });
}

HWND CSimpleWnd::GetOwner() const {
    return WndCore::WithRec(m_hWnd, [](WndRec& r) { return r.owner; });
}

BOOL CSimpleWnd::SetOwner(HWND hOwner) {
    if (hOwner == m_hWnd) return FALSE;
    return WndCore::WithRec(m_hWnd, [&](WndRec& r) {
        // hOwner is not looked up here; a handle that does not exist is just not found when the
        // activation is passed on.
        r.owner = hOwner;
        return TRUE;
    });
}

// ---------------------------------------------------------------------------
// Function-object calls and the cross-process seam

bool SendUiCall(HWND hWnd, const SUiCall& fn) {
    if (!fn) return false;
    SUiCall local(fn);
    // The window gets the address of the local copy, which lives until SendMessage returns.
    // RunUiCall answers 1 for a call it ran, while a window destroyed with the call still queued
    // yields 0, so the caller can tell the two apart.
    return SendMessage(hWnd, WM_UI_CALL, 0, reinterpret_cast<LPARAM>(&local)) != 0;
}

LRESULT RunUiCall(LPARAM lParam) {
    auto* fn = reinterpret_cast<const SUiCall*>(lParam);
    if (!fn || !*fn) return 0;
    // Runs on its own copy, so from here on the call does not depend on the object behind lParam.
    SUiCall copy(*fn);
    copy();
    return 1;
}

}  // namespace SOUI
