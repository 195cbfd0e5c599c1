// The message queues of UI threads, their loops, the messages between
// windows and the timers (see smsgloop.h; the locking is told in
// swndregistry.h).
#include "platform/soui/core/smsgloop.h"

#include <algorithm>
#include <climits>

#include "platform/soui/core/sclock.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/swndregistry.h"

namespace SOUI {

namespace {

// Owns the calling thread's queue and takes it out of the globals when the thread ends. The shared
// pointer lets a sender that still waits on this queue keep it alive past that point.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        if (!q) return;
        Globals& g = G();
        std::lock_guard<std::mutex> lock(g.mu);
        q->dead = true;
        // The items belong to senders blocked in SendMessage. Without an answer here they would
        // wait for ever, so they get 0.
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

// Serves the first message sent to q from another thread; the lock is
// released while the window procedure runs.
void ServeOneSent(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
    SentItem* item = q.sent.front();
    // Taken off before the lock is released, because the window procedure may itself serve sent
    // messages and must not meet this one again.
    q.sent.pop_front();
    WndRec* rec = FindNoLock(item->hWnd);
    if (!rec) {
        CompleteNoLock(item, 0);
        return;
    }
    // Copied out while locked, as the record may be erased once other code can run.
    CSimpleWnd* wnd = rec->wnd;
    lock.unlock();
    LRESULT r = wnd->WindowProc(item->msg, item->wp, item->lp);
    lock.lock();
    CompleteNoLock(item, r);
}

// Looks at the queue afresh after each call, so messages sent while a procedure runs are served
// too. Answers how many were served.
int ServeAllSent(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
    int n = 0;
    for (; !q.sent.empty(); ++n) ServeOneSent(lock, q);
    return n;
}

// Waits until something arrives for q or the clock reaches deadline (-1:
// no deadline): in the thread's event pump when it has one (the lock is let
// go meanwhile, so that native events run the toolkit's code), else on the
// queue's condition variable.
void WaitQueue(ThreadQueue& q, std::unique_lock<std::mutex>& lock, int64_t deadline) {
    if (IEventPump* pump = q.pump) {
        // The pump takes a relative time, so the deadline is converted: with a deadline of 5000, a
        // clock at 4800 gives 200 ms and one at 5100 gives 0. -1 stays for no deadline.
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

// Message: out is filled. Woken: nothing to dispatch, but the state may have changed. Empty:
// nothing is ready and the caller did not ask to wait.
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
    // Looked at once the posted messages are gone, so those queued before the quit are still
    // delivered. Clearing the flag makes one quit request yield one WM_QUIT.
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
        // Counted from now and not from the old due time, so missed ticks are not made up. A 100
        // ms timer due at 1000 but taken at 1350 fires next at 1450.
        next->due = now + next->interval;
        return GetResult::Message;
    }
    if (!wait) return GetResult::Empty;
    // Sleeps no longer than until the earliest timer. The timer itself is picked up by the
    // caller's next call, as Woken is answered in any case.
    WaitQueue(q, lock, next ? next->due : -1);
    ServeAllSent(lock, q);
    return GetResult::Woken;
}

// A null hWnd matches messages of all windows, and a range of 0 to 0 matches all message numbers.
// Otherwise both ends of the range are included.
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

// Makes the queue on the thread's first call. That call locks the global mutex, which is not
// recursive, so callers must not hold it here. The globals keep a bare pointer, which QueueHolder
// removes when the thread ends.
ThreadQueue& CurrentQueue() {
    if (!t_holder.q) {
        auto q = std::make_shared<ThreadQueue>();
        std::lock_guard<std::mutex> lock(G().mu);
        G().queues.push_back(q.get());
        t_holder.q = std::move(q);
    }
    return *t_holder.q;
}

std::shared_ptr<ThreadQueue> CurrentQueueShared() {
    CurrentQueue();
    return t_holder.q;
}

// The caller holds the global lock. The item lives on the sender's stack and may vanish as soon as
// the lock is released, so it must not be touched after that.
void CompleteNoLock(SentItem* item, LRESULT result) {
    item->result = result;
    item->done = true;
    item->wake->notify_all();
}

// Signals both ways of waiting, because the thread may be asleep on its condition variable or
// inside its event pump.
void WakeNoLock(ThreadQueue& q) {
    q.cv.notify_all();
    if (q.pump) q.pump->Wake();
}

void SetThreadEventPump(IEventPump* pump) {
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> lock(G().mu);
    q.pump = pump;
}

// nextTimerMs gets the time to the earliest timer: with timers due at 1200 and 1500 and the clock
// at 1000 it is 200. It is 0 for an overdue timer and -1 when there is none.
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

// Takes messages until stop answers true or WM_QUIT arrives. stop is asked before each attempt to
// take one, so a condition changed by a handler or a sent message ends the run without a further
// message.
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
            // Idle handlers run once each time the queue runs dry, and again only after another
            // message has been taken. A wake-up without a message does not repeat them.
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

// Handles what is ready without waiting. The count includes messages a filter consumed, but not
// sent messages served on the way.
int SMessageLoop::PumpPending() {
    auto& q = *static_cast<ThreadQueue*>(m_queue);
    int n = 0;
    MSG msg;
    for (GetResult r; (r = GetMessageFrom(q, msg, false)) != GetResult::Empty;) {
        if (r != GetResult::Message) continue;
        if (msg.message == WM_QUIT) {
            // Put back so that the enclosing run, and not this call, ends on it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!PreTranslateMessage(&msg)) DispatchMessage(msg);
        ++n;
    }
    return n;
}

// Sets the flag on the queue of this loop, whichever thread calls, whereas PostQuitMessage acts on
// the calling thread's own queue.
void SMessageLoop::Quit(int code) {
    auto& q = *static_cast<ThreadQueue*>(m_queue);
    std::lock_guard<std::mutex> lock(G().mu);
    q.quit = true;
    q.quitCode = code;
    WakeNoLock(q);
}

// Null and a filter already registered are ignored, so one removal is enough to take a filter out.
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
    // A copy, because handlers may add or remove handlers while the list is walked. One added
    // meanwhile has its first turn in the next idle round.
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
        // A window procedure runs on the thread that owns the window, so a message for a window
        // that is gone or belongs to another thread is dropped.
        if (!rec || rec->queue->tid != std::this_thread::get_id()) return;
        // The timer may have been killed after its message was taken, for instance by a filter.
        // Its owner must not hear from it any more.
        if (msg.message == WM_TIMER) {
            auto& timers = rec->queue->timers;
            bool alive = std::any_of(timers.begin(), timers.end(), [&](const TimerRec& t) {
                return t.hWnd == msg.hwnd && t.id == msg.wParam;
            });
            if (!alive) return;
        }
        wnd = rec->wnd;
    }
    // Called without the lock, since the procedure may send, post or set timers, which all lock
    // it.
    wnd->WindowProc(msg.message, msg.wParam, msg.lParam);
}

// ---------------------------------------------------------------------------
// Free functions

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    Globals& g = G();
    std::unique_lock<std::mutex> lock(g.mu);
    WndRec* rec = FindNoLock(hWnd);
    if (!rec) return 0;
    // A window of the calling thread is called directly, ahead of anything queued.
    if (rec->queue->tid == std::this_thread::get_id()) {
        CSimpleWnd* wnd = rec->wnd;
        lock.unlock();
        return wnd->WindowProc(msg, wp, lp);
    }
    if (rec->destroying) return 0;
    // Keeps the target queue alive during the wait, even if its thread ends.
    std::shared_ptr<ThreadQueue> target = rec->queue;
    ThreadQueue* mine = t_holder.q.get();
    std::condition_variable localWake;
    // Waiting on this thread's own queue variable lets one wait notice both the answer and a
    // message sent to this thread. A thread without a queue owns no windows that could be sent to,
    // so a local variable will do.
    SentItem item{hWnd, msg, wp, lp, 0, false, mine ? &mine->cv : &localWake};
    target->sent.push_back(&item);
    WakeNoLock(*target);
    while (!item.done) {
        // Serve sends to this thread's own windows while waiting.
        if (mine && !mine->sent.empty()) {
            // Two threads sending to each other would otherwise block for ever, each waiting for
            // the other's answer.
            ServeOneSent(lock, *mine);
            continue;
        }
        item.wake->wait(lock);
    }
    return item.result;
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    // A null window means the caller's own queue. It is fetched before locking because
    // CurrentQueue may take the same lock.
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
    // Sent messages are served here even when nothing is found or removed.
    ServeAllSent(lock, q);
    bool take = (remove & PM_REMOVE) != 0;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!Matches(*it, hWnd, first, last)) continue;
        *out = *it;
        // Without PM_REMOVE the message stays queued and the key state is left alone, so that
        // GetKeyState changes when the message is really taken.
        if (take) {
            q.posted.erase(it);
            SyncKeyState(*out);
        }
        return TRUE;
    }
    // A quit belongs to no window, so a search limited to one window never reports it.
    if (q.quit && !hWnd && Matches(MSG{nullptr, WM_QUIT, 0, 0, 0}, nullptr, first, last)) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetClock()->NowMs()};
        if (take) q.quit = false;
        return TRUE;
    }
    int64_t now = GetClock()->NowMs();
    if (TimerRec* t = DueTimerNoLock(q, now, hWnd, first, last)) {
        *out = MSG{t->hWnd, WM_TIMER, t->id, 0, now};
        // A timer that is merely looked at stays due and is found again by the next call.
        if (take) t->due = now + t->interval;
        return TRUE;
    }
    return FALSE;
}

// Answers TRUE when a message, a quit or a due timer is ready, or when sent messages were served
// before waiting. Sent messages served after the wait do not count by themselves.
BOOL WaitMessageTimeout(int timeoutMs) {
    ThreadQueue& q = CurrentQueue();
    std::unique_lock<std::mutex> lock(G().mu);
    auto waiting = [&] {
        int64_t now = GetClock()->NowMs();
        return !q.posted.empty() || q.quit || DueTimerNoLock(q, now, nullptr, 0, 0) != nullptr;
    };
    if (ServeAllSent(lock, q) > 0 || waiting()) return TRUE;
    int64_t deadline = GetClock()->NowMs() + std::max(timeoutMs, 0);
    // With the clock at 1000, a timeout of 500 and a timer due at 1200, the wait ends at 1200. A
    // negative timeout counts as 0.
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
    // Names differing only in case share one number.
    key.MakeUpper();
    std::lock_guard<std::mutex> lock(G().mu);
    auto& table = G().registeredMessages;
    auto it = table.find(key);
    if (it != table.end()) return it->second;
    // The first name gets 0xC000 and the third 0xC002. Numbers stay unique only as long as entries
    // are never removed from the table.
    UINT id = 0xC000 + static_cast<UINT>(table.size());
    table.emplace(key, id);
    return id;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT ms) {
    if (id == 0) return 0;
    std::lock_guard<std::mutex> lock(G().mu);
    WndRec* rec = FindNoLock(hWnd);
    if (!rec || rec->destroying) return 0;
    // An interval of 0 would leave the timer due for ever, so at least 1 ms is used.
    UINT interval = std::max(ms, 1u);
    int64_t due = GetClock()->NowMs() + interval;
    auto& timers = rec->queue->timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const TimerRec& t) { return t.hWnd == hWnd && t.id == id; });
    // Setting an existing timer of the window again restarts it with the new interval instead of
    // adding a second one.
    if (it != timers.end()) {
        it->interval = interval;
        it->due = due;
    } else {
        timers.push_back(TimerRec{hWnd, id, interval, due});
    }
    // The owning thread may be asleep until a later deadline and has to work it out again.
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
    // A WM_TIMER already taken from the queue is still stopped, as DispatchMessage looks for the
    // timer in this list.
    timers.erase(it);
    return TRUE;
}

}  // namespace SOUI
