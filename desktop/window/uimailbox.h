// The one way from a worker thread to a window's UI thread.
//
// A window of the kit owns one mailbox (TKitWindow in windowkit.h makes
// it); the program has one more for workers that serve no one window
// (DesktopToolkit).  Workers (task pool
// threads, the push connection's thread, sign-in attempts, scans) hand it
// function objects; each runs on the window's thread while the window is
// open and is dropped otherwise.  No worker ever touches the window itself:
// a worker keeps the mailbox (a shared_ptr), never the window, so a worker
// that outlives the window only finds the mailbox closed.
//
// Two ways in:
// - Send waits until the UI thread has run the call (or dropped it).  For
//   results whose data lives in the worker only during the call (task
//   results): the worker cannot free the data while the UI uses it.
// - Post queues the call and returns at once.  For workers that the UI
//   thread may wait for (joined at shutdown): a waiting Send there would
//   deadlock.  Queued calls that never ran are freed by Close.
//
// Threads: Open and Close on the window's thread; Send, Post and IsOpen on
// any thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/soui/core/sdef.h"

// Posted to the window when a Post call waits; the window answers by
// calling RunPosted (TKitWindow does).  WM_USER + 1 is the toolkit's
// WM_UI_CALL that Send uses.
constexpr SOUI::UINT WM_UI_POSTED = SOUI::WM_USER + 90;

class CUiMailbox {
public:
    using Call = std::function<void()>;

    // Closed until Open.
    static std::shared_ptr<CUiMailbox> Create() { return std::shared_ptr<CUiMailbox>(new CUiMailbox); }
    CUiMailbox(const CUiMailbox&) = delete;
    CUiMailbox& operator=(const CUiMailbox&) = delete;

    // Delivery goes to hWnd's thread from now on.  UI thread.
    void Open(SOUI::HWND hWnd);
    // Ends delivery for good: a Send under way returns false without
    // running its call, queued posts are freed unrun, later calls are
    // dropped.  UI thread.
    void Close();
    bool IsOpen() const;

    // Runs call on the UI thread and returns true once it ran; false when
    // the mailbox is closed (or closes before the call's turn) and the call
    // did not run.  From the UI thread itself the call runs at once.
    bool Send(const Call& call);
    // Queues call for the UI thread; false (call dropped) when closed.
    bool Post(Call call);
    // Runs the queued calls in order, each while the mailbox is still open;
    // answers how many ran.  UI thread (on WM_UI_POSTED).
    int RunPosted();

private:
    CUiMailbox() = default;

    mutable std::mutex m_mutex;
    SOUI::HWND m_hWnd = nullptr;  // null while closed
    bool m_closed = false;        // Close was called: never opens again
    std::deque<Call> m_posted;
};
