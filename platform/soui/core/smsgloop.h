// The message loop of a thread.  Every thread that owns windows has one
// queue: messages sent from other threads (served first, also while the
// thread waits for a send of its own or runs a nested loop), posted
// messages in the order posted, WM_QUIT once nothing is posted, and WM_TIMER
// for due timers last.  Nothing here assumes the process's main thread.
//
// SMessageLoop::GetCurrent() is the loop of the calling thread.  Run may be
// called again from a message handler (a modal loop); the nested run serves
// sent and posted messages like the outer one, and a WM_QUIT that ends a
// nested run is posted again so that the outer runs end as well.
#pragma once

#include <functional>
#include <vector>

#include "platform/soui/core/sdef.h"

namespace SOUI {

struct IMessageFilter {
    virtual ~IMessageFilter() = default;
    // Sees every posted message and timer of the loop before it is
    // dispatched; TRUE swallows it.
    virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

struct IIdleHandler {
    virtual ~IIdleHandler() = default;
    // Called when the queue has run empty, before the loop waits.
    virtual BOOL OnIdle() = 0;
};

// A native event loop that a thread's message queue waits in instead of
// sleeping: a desktop backend's (the GLib main context under GTK), so that
// the display's events are handled while the toolkit's loops wait and the
// toolkit's messages are served while the display's own loops run.
// Installed per thread with SetThreadEventPump.
class IEventPump {
public:
    virtual ~IEventPump() = default;
    // On the queue's thread, with no toolkit lock held: handles the native
    // events that are ready, waiting for them at most timeoutMs (-1: until
    // Wake or an event).  May return early.
    virtual void WaitEvents(int timeoutMs) = 0;
    // From any thread (the toolkit's lock may be held): makes a running or
    // the next WaitEvents return soon.
    virtual void Wake() = 0;
};

// Installs the pump of the calling thread's queue (null: the queue sleeps
// on its own again).  The caller keeps ownership until it installs null.
void SetThreadEventPump(IEventPump* pump);
// For a pump's native source: whether the calling thread's queue holds
// messages to handle now (sent, posted or a due timer; a pending WM_QUIT is
// left to the toolkit's own loops and not counted).  *nextTimerMs is set to
// the milliseconds until the next timer is due (-1: no timer).
bool QueueHasWork(int* nextTimerMs);

class SMessageLoop {
public:
    // The loop of the calling thread, made on first use; it lives as long as
    // the thread.  Use it only on that thread (Quit excepted).
    static SMessageLoop* GetCurrent();

    SMessageLoop(const SMessageLoop&) = delete;
    SMessageLoop& operator=(const SMessageLoop&) = delete;

    // Runs until WM_QUIT arrives; answers its exit code (wParam).
    int Run();
    // Runs until stop() answers true (checked before each wait and after
    // each message) or WM_QUIT arrives; endedByQuit tells which.  Answers
    // the WM_QUIT exit code, or 0.
    int Run(const std::function<bool()>& stop, bool* endedByQuit = nullptr);
    // Handles every message that is due now, without waiting, and answers
    // how many it dispatched.  A WM_QUIT stays queued and ends the pumping.
    int PumpPending();
    // Ends the runs of this loop like WM_QUIT with code; callable from any
    // thread.
    void Quit(int code = 0);
    int GetRunDepth() const { return m_depth; }

    // Filters may be added and removed at any time, also while a message is
    // being filtered: a filter removed then is not asked again.
    void AddMessageFilter(IMessageFilter* filter);
    bool RemoveMessageFilter(IMessageFilter* filter);
    void AddIdleHandler(IIdleHandler* handler);
    bool RemoveIdleHandler(IIdleHandler* handler);

    // Asks the filters (see above).
    BOOL PreTranslateMessage(MSG* pMsg);
    // Delivers a message to its window; a message without a window, or for a
    // window that is gone (or a timer that was killed), is dropped.
    static void DispatchMessage(const MSG& msg);

    // Calls the idle handlers (a hand-written loop calls it when its queue
    // has run empty, as Run does).
    void RunIdleHandlers();

private:
    friend struct ThreadQueue;
    SMessageLoop() = default;

    void* m_queue = nullptr;  // the owning ThreadQueue
    int m_depth = 0;
    std::vector<IMessageFilter*> m_filters;
    std::vector<IIdleHandler*> m_idle;
};

// Win32-style functions over the queues.  Handles of windows that are gone
// are refused harmlessly.
//
// SendMessage runs the window procedure and answers its result: at once when
// called on the window's thread, otherwise by queueing the call to that
// thread and waiting until it has run there (meanwhile the waiting thread
// serves messages sent to its own windows, so two UI threads sending to
// each other do not deadlock).  0 when the window is gone or goes while the
// caller waits.
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0);
// Queues a message for the window's thread (a null hWnd: the calling
// thread's queue).  FALSE when the window is gone.
BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0);
// Queues WM_QUIT for the calling thread.
void PostQuitMessage(int exitCode);

// The parts of a hand-written message loop (a popup menu's own loop):
//   while (!ended) {
//       MSG msg;
//       if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) { WaitMessageTimeout(10); continue; }
//       ... TranslateMessage(&msg); DispatchMessage(&msg);
//   }
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
// Serves the messages sent to the calling thread, then looks for the next
// message as the loop would take it (posted, WM_QUIT, a due timer); with
// hWnd or a message range (first..last, both 0 for all) only posted and
// timer messages that match are taken.  PM_REMOVE takes it out of the
// queue; PM_NOREMOVE leaves it (a due timer is not restarted).  FALSE when
// there is none.
BOOL PeekMessage(MSG* msg, HWND hWnd, UINT first, UINT last, UINT remove);
// Waits until a message arrives for the calling thread or timeoutMs passes
// on the toolkit clock (sent messages are served meanwhile); TRUE when one
// is waiting.  Under a fake clock the time passes only with Advance.
BOOL WaitMessageTimeout(int timeoutMs);
// Characters come from the input layer (sinput.h) already; nothing to do.
inline BOOL TranslateMessage(const MSG*) {
    return TRUE;
}
// Delivers a message taken with PeekMessage (see SMessageLoop).
void DispatchMessage(const MSG* msg);
BOOL IsWindow(HWND hWnd);
// Destroys a window of the calling thread (the windows it owns first):
// WM_DESTROY, then its timers, queued messages and pending sends are
// dropped, then WM_NCDESTROY, then OnFinalMessage.  FALSE for a window of
// another thread or one that is gone.
BOOL DestroyWindow(HWND hWnd);
// Window timers: WM_TIMER with wParam = id every ms milliseconds (at least
// 1) on the window's thread.  Setting an id again restarts it.  A timer that
// is late fires once, not once per missed period.  Answers id; 0 / FALSE
// when the window is gone (or id is 0, which names no timer).
UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT ms);
BOOL KillTimer(HWND hWnd, UINT_PTR id);
// The first window of this process with that class and, when title is not
// null, that title; null when none.
HWND FindWindow(LPCWSTR className, LPCWSTR title);
// Whether the window belongs to the calling thread.
BOOL IsWindowOfCurrentThread(HWND hWnd);
// A message number for a name ("TaskbarCreated"), the same for the same name
// (case-insensitive) within the process, from 0xC000 up; 0 for an empty name.
UINT RegisterWindowMessage(LPCWSTR name);

}  // namespace SOUI
