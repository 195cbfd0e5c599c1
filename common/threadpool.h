// ThreadPool: worker threads that run queued calls in submission order and
// hand each caller a future of the call's result (Commit), or no future for
// a call whose result nobody waits for (Post).
//
// A pool built with a count of 0 starts no thread until work arrives.  It
// grows by one worker whenever a call is queued while fewer workers are idle
// than calls are waiting, up to the limit its owner sets (1 until
// SetMaxThreads).  Idle workers block on a condition variable.  Unless its
// owner sets an idle time-out (SetIdleTimeout), the pool never shrinks; with
// one, the pool measures periods of that length, and at the end of each it
// ends as many idle workers as were idle all through it (every worker when
// no call came), giving back their stacks' pages and the allocator's
// per-thread caches; a later call starts a worker again as for a new pool.
// Only one idle worker, the timekeeper, waits with a time-out, for the end
// of the period, and it is woken for a call only when no other idle worker
// is asleep; the others wait without one, because a timed wait arms a kernel
// timer at every sleep, which a pool of many workers woken for short calls
// would pay on every call.  The pool stops only when it is
// destroyed: a busy worker finishes its call, each worker may take one more
// queued call, and calls left in the queue are dropped (their futures report
// a broken promise).
//
// Any thread may Commit or Post.  Destroying a pool from one of its own
// workers is not allowed (the join would wait on itself).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class ThreadPool {
public:
    explicit ThreadPool(unsigned short count = 0) { AddThread(count); }

    ~ThreadPool() {
        {
            // Under the queue lock, so that no worker misses the wake-up
            // between testing the flag and starting to wait.
            std::lock_guard<std::mutex> lock(m_queueLock);
            m_running = false;
        }
        m_wakeUp.notify_all();
        m_clock.notify_all();
        // Joined outside the growth lock: a call still running may commit
        // (and be refused) without waiting for this thread.
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> growth(m_workersLock);
            workers.swap(m_workers);
            for (std::thread& retired : m_retired) workers.push_back(std::move(retired));
            m_retired.clear();
        }
        for (std::thread& worker : workers)
            if (worker.joinable()) worker.join();
    }

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The most workers the pool will start.
    void SetMaxThreads(int limit) { m_threadLimit = limit; }

    // How long a worker may go unneeded before it ends (see above); zero
    // (the default) keeps every worker until the pool is destroyed.  A worker
    // already waiting takes a change when it next wakes up.
    void SetIdleTimeout(std::chrono::milliseconds timeout) {
        m_idleTimeoutMs = std::max<std::chrono::milliseconds::rep>(timeout.count(), 0);
    }

    // Starts up to `count` workers while the pool has fewer than its limit.
    void AddThread(unsigned short count) {
        std::lock_guard<std::mutex> growth(m_workersLock);
        // Workers that ended have left their loop: each join returns at once.
        for (std::thread& retired : m_retired) retired.join();
        m_retired.clear();
        for (; count > 0 && static_cast<int>(m_threadCount.load()) < m_threadLimit && m_running; --count) {
            {
                // The idle and worker counts change together under the queue
                // lock, as a worker ending changes them (Enqueue reads both).
                std::lock_guard<std::mutex> lock(m_queueLock);
                ++m_idle;
                ++m_threadCount;
            }
            m_workers.emplace_back([this] { WorkerLoop(); });
        }
    }

    // Queues f(args...) (arguments copied) and returns the future of its
    // result; the future rethrows what the call throws.  Throws
    // std::runtime_error once the pool is stopping.
    template <class F, class... Args>
    auto Commit(F&& f, Args&&... args)
        -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> {
        using Result = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
        if (!m_running) throw std::runtime_error("commit on ThreadPool is stopped.");
        auto task = std::make_shared<std::packaged_task<Result()>>(
            [fn = std::forward<F>(f), tup = std::make_tuple(std::forward<Args>(args)...)]() mutable {
                return std::apply(fn, std::move(tup));
            });
        std::future<Result> future = task->get_future();
        Enqueue([task] { (*task)(); });
        return future;
    }

    // Queues a call whose result nobody waits for: no future and no shared
    // state are made.  The call must not throw (an exception that leaves it
    // ends the process, as from any thread's body).  Throws
    // std::runtime_error once the pool is stopping.
    void Post(std::function<void()> call) {
        if (!m_running) throw std::runtime_error("commit on ThreadPool is stopped.");
        Enqueue(std::move(call));
    }

    // Observations for owners and tests; each is a snapshot.
    size_t ThreadCount() const { return m_threadCount.load(); }
    int IdleCount() const { return m_idle.load(); }
    size_t QueuedCount() const {
        std::lock_guard<std::mutex> lock(m_queueLock);
        return m_tasks.size();
    }
    int MaxThreads() const { return m_threadLimit.load(); }
    // False once destruction has begun.
    bool IsRunning() const { return m_running.load(); }

private:
    void Enqueue(std::function<void()> call) {
        size_t queued;
        int idle;
        bool toTimekeeper;
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            if (!m_running) throw std::runtime_error("commit on ThreadPool is stopped.");
            m_tasks.push(std::move(call));
            queued = m_tasks.size();
            // A worker leaves the idle count in the same step as it takes a
            // call (under this lock), so no worker that already holds a call
            // is counted here: counting one would leave a call waiting behind
            // busy workers for good when their calls run long.
            idle = m_idle.load();
            // The timekeeper runs a call only when no sleeper can: waking it
            // would make it hand its role on (one more wake-up).
            toTimekeeper = m_timekeeper && m_sleepers == 0;
        }
        // A worker taking a call after the lock was released may make the
        // pool start one worker too many (it then waits).  The worker count
        // is read without the growth lock, so a commit does not take it
        // unless the pool is to grow.
        if (static_cast<int>(m_threadCount.load()) < m_threadLimit && queued > static_cast<size_t>(idle))
            AddThread(1);
        if (toTimekeeper)
            m_clock.notify_one();
        else
            m_wakeUp.notify_one();
    }

    // Whom a worker wakes once it has released the queue lock.
    enum class Wake { None, OneSleeper, AllSleepers, Timekeeper };

    void WorkerLoop() {
        while (m_running) {
            std::function<void()> task;
            Wake wake = Wake::None;
            {
                std::unique_lock<std::mutex> lock(m_queueLock);
                if (!WaitForCallNoLock(lock, wake)) {
                    // This worker ends.  It leaves both counts under the
                    // queue lock, so a call queued from now on sees one
                    // worker fewer and starts one when none is idle.
                    LeaveIdleNoLock();
                    --m_threadCount;
                    lock.unlock();
                    WakeSleepers(wake);
                    Retire();
                    return;
                }
                if (!m_running && m_tasks.empty()) return;
                task = std::move(m_tasks.front());
                m_tasks.pop();
                LeaveIdleNoLock();
                // A call came: workers chosen to end and not yet gone stay.
                m_toEnd = 0;
            }
            WakeSleepers(wake);
            task();  // Commit's packaged task hands what the call throws to its future
            ++m_idle;
        }
    }

    // Waits, the queue lock held in `lock`, until a call is queued or the
    // pool stops (true), or until this worker is to end for lack of work
    // (false).  `wake` says whom the caller wakes after releasing the lock.
    //
    // With an idle time-out, one waiting worker is the timekeeper and the
    // others sleep without a time-out.  Whenever the role is vacant while
    // workers sleep, one of them has been woken to take it: the timekeeper
    // that leaves to run a call wakes one, and a sleeper that wakes to a
    // call instead passes the wake-up on.  Otherwise a timekeeper that takes
    // a call that runs for good would leave the sleepers without a clock.
    // A call queued while every sleeper had been woken already finds none
    // left to wake (the wake-up is lost); the last sleeper to take a call
    // then wakes the timekeeper for the calls left in the queue.
    bool WaitForCallNoLock(std::unique_lock<std::mutex>& lock, Wake& wake) {
        const auto ready = [this] { return !m_running || !m_tasks.empty(); };
        bool slept = false;
        bool timed = false;
        bool call = true;
        for (;;) {
            if (ready()) break;
            // Read at every wake-up: a worker that began waiting before its
            // owner set a time-out takes it from its next wake-up on.
            const std::chrono::milliseconds timeout{m_idleTimeoutMs.load()};
            timed = timeout.count() != 0;
            if (timed && m_toEnd > 0) {
                --m_toEnd;
                call = false;
                break;
            }
            if (timed && !m_timekeeper) return KeepTimeNoLock(lock, timeout, wake);
            ++m_sleepers;
            if (timed)
                m_wakeUp.wait(lock, [&] { return ready() || m_toEnd > 0 || !m_timekeeper; });
            else
                m_wakeUp.wait(lock);
            --m_sleepers;
            slept = true;
        }
        if (slept && timed && !m_timekeeper && m_sleepers > 0)
            wake = Wake::OneSleeper;
        else if (slept && call && m_timekeeper && m_sleepers == 0 && m_tasks.size() > 1)
            wake = Wake::Timekeeper;
        return call;
    }

    // Waits as the timekeeper: until a call is queued or the pool stops
    // (true, the role left to a sleeper), or until a period ends in which
    // some workers were idle throughout (false: this worker ends, and as
    // many sleepers as were idle besides it are to end too).
    bool KeepTimeNoLock(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout, Wake& wake) {
        m_timekeeper = true;
        // A period goes on across a change of timekeeper; a period that
        // ended while none was waiting is judged at once.
        if (!m_periodOpen) OpenPeriodNoLock(timeout);
        for (;;) {
            if (!m_running || !m_tasks.empty()) {
                m_timekeeper = false;
                if (m_sleepers > 0) wake = Wake::OneSleeper;
                return true;
            }
            const std::chrono::steady_clock::time_point end = m_periodEnd;
            if (m_clock.wait_until(lock, end) == std::cv_status::no_timeout) continue;
            if (!m_running || !m_tasks.empty()) continue;
            // The period is over.  The least number of workers idle in it
            // were not needed all through it; this worker, idle now, is
            // one of them.
            const int unneeded = m_idleLow;
            m_periodOpen = false;
            if (unneeded <= 0) {
                OpenPeriodNoLock(timeout);
                continue;
            }
            m_timekeeper = false;
            m_toEnd = unneeded - 1;
            // Every sleeper wakes: those to end do, and one of the others
            // keeps time for the rest.
            if (m_sleepers > 0) wake = Wake::AllSleepers;
            return false;
        }
    }

    void OpenPeriodNoLock(std::chrono::milliseconds length) {
        m_periodOpen = true;
        m_periodEnd = std::chrono::steady_clock::now() + length;
        m_idleLow = m_idle.load();
    }

    // A worker takes a call or ends: one idle worker fewer, and the least
    // number of idle workers in this period follows.
    void LeaveIdleNoLock() {
        const int idle = --m_idle;
        if (idle < m_idleLow) m_idleLow = idle;
    }

    void WakeSleepers(Wake wake) {
        if (wake == Wake::OneSleeper)
            m_wakeUp.notify_one();
        else if (wake == Wake::AllSleepers)
            m_wakeUp.notify_all();
        else if (wake == Wake::Timekeeper)
            m_clock.notify_one();
    }

    // Moves this worker's thread from the workers to the ended ones, which
    // the next growth (or the destructor) joins.  When the destructor has
    // taken the workers already, it joins this one itself.
    void Retire() {
        std::lock_guard<std::mutex> growth(m_workersLock);
        const std::thread::id self = std::this_thread::get_id();
        const auto it = std::find_if(m_workers.begin(), m_workers.end(),
                                     [self](const std::thread& t) { return t.get_id() == self; });
        if (it == m_workers.end()) return;
        m_retired.push_back(std::move(*it));
        m_workers.erase(it);
    }

    std::vector<std::thread> m_workers;
    // Workers that ended after their idle time-out, not yet joined.
    std::vector<std::thread> m_retired;
    std::queue<std::function<void()>> m_tasks;
    mutable std::mutex m_queueLock;
    // Idle workers wait on m_wakeUp, the timekeeper on m_clock.
    std::condition_variable m_wakeUp;
    std::condition_variable m_clock;
    std::atomic<bool> m_running{true};
    std::atomic<int> m_idle{0};
    std::atomic<int> m_threadLimit{1};
    std::atomic<std::chrono::milliseconds::rep> m_idleTimeoutMs{0};
    // The workers not ended (m_workers.size() but for one that is ending),
    // written under the queue lock, read without it.
    std::atomic<size_t> m_threadCount{0};
    // The idle time-out's state, guarded by the queue lock: whether an idle
    // worker is the timekeeper; how many idle workers sleep without a
    // time-out; the current period, its end and the least number of idle
    // workers seen in it; how many more idle workers are to end.
    bool m_timekeeper = false;
    int m_sleepers = 0;
    bool m_periodOpen = false;
    std::chrono::steady_clock::time_point m_periodEnd;
    int m_idleLow = 0;
    int m_toEnd = 0;
    // Serialises growth (two commits may grow at once) and guards m_workers
    // and m_retired.  The queue lock may be taken while it is held, never
    // the other way round.
    mutable std::mutex m_workersLock;
};
