// The registry of native windows and the message queues of UI threads,
// shared by ssimplewnd.cpp (the windows, activation and capture) and
// smsgloop.cpp (the queues, the loops, messages and timers).  Not for
// callers outside the layer.
//
// Locking: one process-wide mutex (G().mu) guards every queue, every window
// record and every timer.  It is never held while a window procedure, a
// filter or a backend runs.  Window records are found by handle; handles
// are never reused, so a stale handle finds nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/ssimplewnd.h"

namespace SOUI {

struct SentItem {
    HWND hWnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    bool done = false;
    std::condition_variable* wake;  // the sender waits on it
};

struct TimerRec {
    HWND hWnd;
    UINT_PTR id;
    UINT interval;
    int64_t due;
};

struct ThreadQueue {
    ThreadQueue() : loop(new SMessageLoop) { loop->m_queue = this; }
    std::thread::id tid = std::this_thread::get_id();
    std::condition_variable cv;
    std::deque<SentItem*> sent;
    std::deque<MSG> posted;
    std::vector<TimerRec> timers;  // in the order set
    bool quit = false;
    int quitCode = 0;
    bool dead = false;
    IEventPump* pump = nullptr;  // the thread's native loop, when it has one
    std::unique_ptr<SMessageLoop> loop;
};

struct WndRec {
    CSimpleWnd* wnd = nullptr;
    std::shared_ptr<ThreadQueue> queue;
    SStringW className;
    SStringW title;
    CRect rect;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND owner = nullptr;
    bool visible = false;
    bool enabled = true;
    bool topmost = false;
    int sizeKind = 0;  // SIZE_RESTORED / SIZE_MINIMIZED / SIZE_MAXIMIZED
    bool destroying = false;
    int64_t z = 0;  // raise order: higher is above within a band
};

struct Globals {
    std::mutex mu;
    std::unordered_map<HWND, WndRec> wnds;
    uintptr_t nextHandle = 0x10000;
    std::vector<ThreadQueue*> queues;
    SStringW defaultClassName{L"SOUIHOST"};
    std::map<SStringW, UINT> registeredMessages;
    std::atomic<ISWndBackend*> backend{nullptr};
    // The native model of sinput.h.
    HWND foreground = nullptr;
    HWND capture = nullptr;
    int64_t zCounter = 0;
};

// The process's windows and queues.  Never destroyed: thread-local queues
// may still be torn down after static destructors would have run.
Globals& G();

// The installed backend, or the offscreen one.
ISWndBackend* Backend();

// The record of a live window; null for an unknown handle or a window
// whose thread has ended.  Under G().mu.
WndRec* FindNoLock(HWND h);

// Ends a sent message: the sender gets result and wakes.  Under G().mu.
void CompleteNoLock(SentItem* item, LRESULT result);

// Wakes the thread of q, in its event pump when it has one.  Under G().mu.
void WakeNoLock(ThreadQueue& q);

// The calling thread's queue, made on first use; the second form shares
// it with the records of the thread's windows.
ThreadQueue& CurrentQueue();
std::shared_ptr<ThreadQueue> CurrentQueueShared();

}  // namespace SOUI
