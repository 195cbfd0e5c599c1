// The message queues of UI threads, the window registry and CSimpleWnd.
//
// Locking: one process-wide mutex guards every queue, every window record
// and every timer.  It is never held while a window procedure, a filter or
// a backend runs.  Window records are found by handle; handles are never
// reused, so a stale handle finds nothing.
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

namespace {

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

// Never destroyed: thread-local queues may still be torn down after static
// destructors would have run.
Globals& G() {
    static Globals* g = new Globals;
    return *g;
}

ISWndBackend* Backend() {
    ISWndBackend* b = G().backend.load(std::memory_order_acquire);
    return b ? b : &GetOffscreenBackend();
}

// Ends a sent message: the sender gets result and wakes.
void CompleteNoLock(SentItem* item, LRESULT result) {
    item->result = result;
    item->done = true;
    item->wake->notify_all();
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        if (!q) return;
        Globals& g = G();
        std::lock_guard<std::mutex> lock(g.mu);
        q->dead = true;
        for (SentItem* item : q->sent) CompleteNoLock(item, 0);
        q->sent.clear();
        q->posted.clear();
        q->timers.clear();
        // Windows left behind by the thread are forgotten; their objects are
        // not touched any more.
        for (auto it = g.wnds.begin(); it != g.wnds.end();) {
            it = it->second.queue == q ? g.wnds.erase(it) : std::next(it);
        }
        g.queues.erase(std::remove(g.queues.begin(), g.queues.end(), q.get()), g.queues.end());
    }
};

thread_local QueueHolder t_holder;

// The calling thread's queue, made on first use.
ThreadQueue& CurrentQueue() {
    if (!t_holder.q) {
        auto q = std::make_shared<ThreadQueue>();
        std::lock_guard<std::mutex> lock(G().mu);
        G().queues.push_back(q.get());
        t_holder.q = std::move(q);
    }
    return *t_holder.q;
}

WndRec* FindNoLock(HWND h) {
    auto it = G().wnds.find(h);
    if (it == G().wnds.end() || it->second.queue->dead) return nullptr;
    return &it->second;
}

// Serves the first message sent to q from another thread; the lock is
// released while the window procedure runs.
void ServeOneSent(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
    SentItem* item = q.sent.front();
    q.sent.pop_front();
    WndRec* rec = FindNoLock(item->hWnd);
    if (!rec) {
        CompleteNoLock(item, 0);
        return;
    }
    CSimpleWnd* wnd = rec->wnd;
    lock.unlock();
    LRESULT r = wnd->WindowProc(item->msg, item->wp, item->lp);
    lock.lock();
    CompleteNoLock(item, r);
}

int ServeAllSent(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
    int n = 0;
    for (; !q.sent.empty(); ++n) ServeOneSent(lock, q);
    return n;
}

void WakeNoLock(ThreadQueue& q) {
    q.cv.notify_all();
    if (q.pump) q.pump->Wake();
}

// Waits until something arrives for q or the clock reaches deadline (-1:
// no deadline): in the thread's event pump when it has one (the lock is let
// go meanwhile, so that native events run the toolkit's code), else on the
// queue's condition variable.
void WaitQueue(ThreadQueue& q, std::unique_lock<std::mutex>& lock, int64_t deadline) {
    if (IEventPump* pump = q.pump) {
        int timeout = -1;
        if (deadline >= 0)
            timeout = static_cast<int>(std::clamp<int64_t>(deadline - GetClock()->NowMs(), 0, INT_MAX));
        lock.unlock();
        pump->WaitEvents(timeout);
        lock.lock();
        return;
    }
    GetClock()->WaitUntil(q.cv, lock, deadline);
}

enum class GetResult { Message, Woken, Empty };

// The next message of the queue (see smsgloop.h for the order).  Answers
// Woken after serving sent messages or, with wait, once something arrived,
// so that the caller checks its end condition again (a sent message may
// have ended its run).
GetResult GetMessageFrom(ThreadQueue& q, MSG& out, bool wait) {
    std::unique_lock<std::mutex> lock(G().mu);
    if (ServeAllSent(lock, q) > 0) return GetResult::Woken;
    if (!q.posted.empty()) {
        out = q.posted.front();
        q.posted.pop_front();
        SyncKeyState(out);  // GetKeyState answers as of this message
        return GetResult::Message;
    }
    if (q.quit) {
        q.quit = false;
        out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetClock()->NowMs()};
        return GetResult::Message;
    }
    int64_t now = GetClock()->NowMs();
    TimerRec* next = nullptr;
    for (auto& t : q.timers)
        if (!next || t.due < next->due) next = &t;
    if (next && next->due <= now) {
        out = MSG{next->hWnd, WM_TIMER, next->id, 0, now};
        next->due = now + next->interval;
        return GetResult::Message;
    }
    if (!wait) return GetResult::Empty;
    WaitQueue(q, lock, next ? next->due : -1);
    ServeAllSent(lock, q);
    return GetResult::Woken;
}

bool Matches(const MSG& m, HWND hWnd, UINT first, UINT last) {
    if (hWnd && m.hwnd != hWnd) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

// The first due timer matching the filter (earliest due first), or null.
TimerRec* DueTimerNoLock(ThreadQueue& q, int64_t now, HWND hWnd, UINT first, UINT last) {
    TimerRec* next = nullptr;
    for (auto& t : q.timers) {
        if (t.due > now || !Matches(MSG{t.hWnd, WM_TIMER, t.id, 0, 0}, hWnd, first, last)) continue;
        if (!next || t.due < next->due) next = &t;
    }
    return next;
}

}  // namespace

void SetThreadEventPump(IEventPump* pump) {
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> lock(G().mu);
    q.pump = pump;
}

bool QueueHasWork(int* nextTimerMs) {
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> lock(G().mu);
    int64_t now = GetClock()->NowMs();
    int64_t next = -1;
    for (const auto& t : q.timers) next = next < 0 ? t.due : std::min(next, t.due);
    if (nextTimerMs)
        *nextTimerMs = next < 0 ? -1 : static_cast<int>(std::clamp<int64_t>(next - now, 0, INT_MAX));
    return !q.sent.empty() || !q.posted.empty() || (next >= 0 && next <= now);
}

void WakeAllMessageLoops() {
    std::lock_guard<std::mutex> lock(G().mu);
    for (ThreadQueue* q : G().queues) WakeNoLock(*q);
}

// ---------------------------------------------------------------------------
// SMessageLoop

SMessageLoop* SMessageLoop::GetCurrent() {
    return CurrentQueue().loop.get();
}

int SMessageLoop::Run() {
    return Run(nullptr);
}

int SMessageLoop::Run(const std::function<bool()>& stop, bool* endedByQuit) {
    auto& q = *static_cast<ThreadQueue*>(m_queue);
    if (endedByQuit) *endedByQuit = false;
    ++m_depth;
    int code = 0;
    bool idleDone = false;
    for (;;) {
        if (stop && stop()) break;
        MSG msg;
        GetResult r = GetMessageFrom(q, msg, false);
        if (r == GetResult::Empty) {
            if (!idleDone) {
                RunIdleHandlers();
                idleDone = true;
                continue;  // an idle handler may have queued work or ended the run
            }
            r = GetMessageFrom(q, msg, true);
        }
        if (r != GetResult::Message) continue;
        idleDone = false;
        if (msg.message == WM_QUIT) {
            code = static_cast<int>(msg.wParam);
            if (endedByQuit) *endedByQuit = true;
            // A nested run passes the quit on to the runs below it.
            if (m_depth > 1) PostQuitMessage(code);
            break;
        }
        if (!PreTranslateMessage(&msg)) DispatchMessage(msg);
    }
    --m_depth;
    return code;
}

int SMessageLoop::PumpPending() {
    auto& q = *static_cast<ThreadQueue*>(m_queue);
    int n = 0;
    MSG msg;
    for (GetResult r; (r = GetMessageFrom(q, msg, false)) != GetResult::Empty;) {
        if (r != GetResult::Message) continue;
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!PreTranslateMessage(&msg)) DispatchMessage(msg);
        ++n;
    }
    return n;
}

void SMessageLoop::Quit(int code) {
    auto& q = *static_cast<ThreadQueue*>(m_queue);
    std::lock_guard<std::mutex> lock(G().mu);
    q.quit = true;
    q.quitCode = code;
    WakeNoLock(q);
}

void SMessageLoop::AddMessageFilter(IMessageFilter* filter) {
    if (filter && std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end())
        m_filters.push_back(filter);
}

bool SMessageLoop::RemoveMessageFilter(IMessageFilter* filter) {
    auto it = std::find(m_filters.begin(), m_filters.end(), filter);
    if (it == m_filters.end()) return false;
    m_filters.erase(it);
    return true;
}

void SMessageLoop::AddIdleHandler(IIdleHandler* handler) {
    if (handler && std::find(m_idle.begin(), m_idle.end(), handler) == m_idle.end())
        m_idle.push_back(handler);
}

bool SMessageLoop::RemoveIdleHandler(IIdleHandler* handler) {
    auto it = std::find(m_idle.begin(), m_idle.end(), handler);
    if (it == m_idle.end()) return false;
    m_idle.erase(it);
    return true;
}

BOOL SMessageLoop::PreTranslateMessage(MSG* pMsg) {
    // Newest filter first; each is checked to be still registered, since an
    // earlier one may remove it.
    std::vector<IMessageFilter*> snapshot(m_filters.rbegin(), m_filters.rend());
    for (IMessageFilter* f : snapshot) {
        if (std::find(m_filters.begin(), m_filters.end(), f) == m_filters.end()) continue;
        if (f->PreTranslateMessage(pMsg)) return TRUE;
    }
    return FALSE;
}

void SMessageLoop::RunIdleHandlers() {
    std::vector<IIdleHandler*> snapshot = m_idle;
    for (IIdleHandler* h : snapshot) {
        if (std::find(m_idle.begin(), m_idle.end(), h) == m_idle.end()) continue;
        h->OnIdle();
    }
}

void SMessageLoop::DispatchMessage(const MSG& msg) {
    if (!msg.hwnd) return;
    CSimpleWnd* wnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(G().mu);
        WndRec* rec = FindNoLock(msg.hwnd);
        if (!rec || rec->queue->tid != std::this_thread::get_id()) return;
        if (msg.message == WM_TIMER) {
            auto& timers = rec->queue->timers;
            bool alive = std::any_of(timers.begin(), timers.end(), [&](const TimerRec& t) {
                return t.hWnd == msg.hwnd && t.id == msg.wParam;
            });
            if (!alive) return;
        }
        wnd = rec->wnd;
    }
    wnd->WindowProc(msg.message, msg.wParam, msg.lParam);
}

// ---------------------------------------------------------------------------
// Free functions

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    Globals& g = G();
    std::unique_lock<std::mutex> lock(g.mu);
    WndRec* rec = FindNoLock(hWnd);
    if (!rec) return 0;
    if (rec->queue->tid == std::this_thread::get_id()) {
        CSimpleWnd* wnd = rec->wnd;
        lock.unlock();
        return wnd->WindowProc(msg, wp, lp);
    }
    if (rec->destroying) return 0;
    std::shared_ptr<ThreadQueue> target = rec->queue;
    ThreadQueue* mine = t_holder.q.get();
    std::condition_variable localWake;
    SentItem item{hWnd, msg, wp, lp, 0, false, mine ? &mine->cv : &localWake};
    target->sent.push_back(&item);
    WakeNoLock(*target);
    while (!item.done) {
        // Serve sends to this thread's own windows while waiting.
        if (mine && !mine->sent.empty()) {
            ServeOneSent(lock, *mine);
            continue;
        }
        item.wake->wait(lock);
    }
    return item.result;
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    ThreadQueue* q = hWnd ? nullptr : &CurrentQueue();
    std::lock_guard<std::mutex> lock(G().mu);
    if (hWnd) {
        WndRec* rec = FindNoLock(hWnd);
        if (!rec || rec->destroying) return FALSE;
        q = rec->queue.get();
    }
    q->posted.push_back(MSG{hWnd, msg, wp, lp, GetClock()->NowMs()});
    WakeNoLock(*q);
    return TRUE;
}

BOOL PeekMessage(MSG* out, HWND hWnd, UINT first, UINT last, UINT remove) {
    if (!out) return FALSE;
    ThreadQueue& q = CurrentQueue();
    std::unique_lock<std::mutex> lock(G().mu);
    ServeAllSent(lock, q);
    bool take = (remove & PM_REMOVE) != 0;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!Matches(*it, hWnd, first, last)) continue;
        *out = *it;
        if (take) {
            q.posted.erase(it);
            SyncKeyState(*out);
        }
        return TRUE;
    }
    if (q.quit && !hWnd && Matches(MSG{nullptr, WM_QUIT, 0, 0, 0}, nullptr, first, last)) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetClock()->NowMs()};
        if (take) q.quit = false;
        return TRUE;
    }
    int64_t now = GetClock()->NowMs();
    if (TimerRec* t = DueTimerNoLock(q, now, hWnd, first, last)) {
        *out = MSG{t->hWnd, WM_TIMER, t->id, 0, now};
        if (take) t->due = now + t->interval;
        return TRUE;
    }
    return FALSE;
}

BOOL WaitMessageTimeout(int timeoutMs) {
    ThreadQueue& q = CurrentQueue();
    std::unique_lock<std::mutex> lock(G().mu);
    auto waiting = [&] {
        int64_t now = GetClock()->NowMs();
        return !q.posted.empty() || q.quit || DueTimerNoLock(q, now, nullptr, 0, 0) != nullptr;
    };
    if (ServeAllSent(lock, q) > 0 || waiting()) return TRUE;
    int64_t deadline = GetClock()->NowMs() + std::max(timeoutMs, 0);
    for (const auto& t : q.timers) deadline = std::min(deadline, t.due);
    WaitQueue(q, lock, deadline);
    ServeAllSent(lock, q);
    return waiting() ? TRUE : FALSE;
}

void DispatchMessage(const MSG* msg) {
    if (msg) SMessageLoop::DispatchMessage(*msg);
}

void PostQuitMessage(int exitCode) {
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> lock(G().mu);
    q.quit = true;
    q.quitCode = exitCode;
    WakeNoLock(q);
}

UINT RegisterWindowMessage(LPCWSTR name) {
    if (!name || !*name) return 0;
    SStringW key(name);
    key.MakeUpper();
    std::lock_guard<std::mutex> lock(G().mu);
    auto& table = G().registeredMessages;
    auto it = table.find(key);
    if (it != table.end()) return it->second;
    UINT id = 0xC000 + static_cast<UINT>(table.size());
    table.emplace(key, id);
    return id;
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

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT ms) {
    if (id == 0) return 0;
    std::lock_guard<std::mutex> lock(G().mu);
    WndRec* rec = FindNoLock(hWnd);
    if (!rec || rec->destroying) return 0;
    UINT interval = std::max(ms, 1u);
    int64_t due = GetClock()->NowMs() + interval;
    auto& timers = rec->queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const TimerRec& t) { return t.hWnd == hWnd && t.id == id; });
    if (it != timers.end()) {
        it->interval = interval;
        it->due = due;
    } else {
        timers.push_back(TimerRec{hWnd, id, interval, due});
    }
    WakeNoLock(*rec->queue);
    return id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id) {
    std::lock_guard<std::mutex> lock(G().mu);
    WndRec* rec = FindNoLock(hWnd);
    if (!rec) return FALSE;
    auto& timers = rec->queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const TimerRec& t) { return t.hWnd == hWnd && t.id == id; });
    if (it == timers.end()) return FALSE;
    timers.erase(it);
    return TRUE;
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
        CurrentQueue();  // the window belongs to the calling thread's queue
        HWND h;
        {
            std::lock_guard<std::mutex> lock(G().mu);
            h = reinterpret_cast<HWND>(G().nextHandle++);
            WndRec rec;
            rec.wnd = wnd;
            rec.queue = t_holder.q;
            rec.className = info.className;
            rec.title = info.title;
            rec.rect = info.rect;
            rec.style = info.style & ~WS_VISIBLE;
            rec.exStyle = info.exStyle;
            rec.owner = info.owner;
            rec.enabled = !(info.style & WS_DISABLED);
            rec.topmost = (info.exStyle & WS_EX_TOPMOST) != 0;
            rec.z = ++G().zCounter;
            G().wnds.emplace(h, std::move(rec));
        }
        wnd->m_hWnd = h;
        Backend()->OnCreate(h, info);
        if (wnd->WindowProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
            DestroyWindow(h);
            return nullptr;
        }
        if (!IsWindow(h)) return nullptr;  // destroyed by its own WM_CREATE
        if (info.style & WS_VISIBLE) wnd->ShowWindow(SW_SHOW);
        return h;
    }

    static BOOL Destroy(HWND h) {
        CSimpleWnd* wnd;
        std::vector<HWND> owned;
        {
            std::lock_guard<std::mutex> lock(G().mu);
            WndRec* rec = FindNoLock(h);
            if (!rec || rec->destroying) return FALSE;
            if (rec->queue->tid != std::this_thread::get_id()) return FALSE;
            rec->destroying = true;
            wnd = rec->wnd;
            for (auto& [oh, orec] : G().wnds)
                if (orec.owner == h && !orec.destroying) owned.push_back(oh);
        }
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
        G().wnds.erase(it);
    }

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
            r.z = ++G().zCounter;
            return true;
        });
        if (ok) Backend()->OnRaise(h);
    }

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
    HWND old = GetActiveWindow();
    if (!SetForegroundWindow(hWnd)) return nullptr;
    return old;
}

void NotifyForegroundChanged(HWND hWnd) {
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
        if (rec.z > bestZ) best = h, bestZ = rec.z;
    }
    return best;
}

BOOL DestroyWindow(HWND hWnd) {
    if (!hWnd) return FALSE;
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
    info.rect = CRect(x, y, x + std::max(cx, 0), y + std::max(cy, 0));
    info.owner = hOwner;
    return WndCore::Create(this, info, lpCreateParam);
}

LRESULT CSimpleWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = m_hWnd;
    MSG cur{h, msg, wp, lp, 0};
    const MSG* old = m_pCurrentMsg;
    m_pCurrentMsg = &cur;
    ++m_nProcDepth;
    LRESULT r = 0;
    if (!ProcessWindowMessage(h, msg, wp, lp, r, 0)) r = DefWindowProc(msg, wp, lp);
    m_pCurrentMsg = old;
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
    int kind = -1;
    bool ok = WndCore::WithRec(h, [&](WndRec& r) {
        wasVisible = r.visible;
        changed = r.visible != show;
        r.visible = show;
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
    return wasDisabled ? TRUE : FALSE;
}

BOOL CSimpleWnd::IsWindowEnabled() const {
    return WndCore::WithRec(m_hWnd, [](WndRec& r) { return r.enabled ? TRUE : FALSE; });
}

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
        r.owner = hOwner;
        return TRUE;
    });
}

// ---------------------------------------------------------------------------
// Function-object calls and the cross-process seam

bool SendUiCall(HWND hWnd, const SUiCall& fn) {
    if (!fn) return false;
    SUiCall local(fn);
    return SendMessage(hWnd, WM_UI_CALL, 0, reinterpret_cast<LPARAM>(&local)) != 0;
}

LRESULT RunUiCall(LPARAM lParam) {
    auto* fn = reinterpret_cast<const SUiCall*>(lParam);
    if (!fn || !*fn) return 0;
    SUiCall copy(*fn);
    copy();
    return 1;
}

}  // namespace SOUI
