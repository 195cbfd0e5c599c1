// The task queue against its floor, in alternating pairs
// (tests/support/benchtable.h).
//
// Throughput: 100,000 trivial tasks posted one by one from one thread and
// run, from the first post until the last task is gone, on CAsyncTask (which
// runs them on its general pool) and on a plain pool of the same width: a
// fixed set of workers taking std::function calls from one mutex and
// condition-variable queue.  The plain pool is the floor and not ThreadPool,
// the pool under CAsyncTask, because ThreadPool's own per-call cost (its
// growth check, its packaged task and future) is part of what a post on the
// queue costs; comparing with it would hide that cost.  The width is the
// general pool's limit: the pool is grown to it before each of its batches
// (it retires workers that were idle through its idle time-out), and the
// plain pool starts as many workers.
//
// Post cost, the duplicate check: posts timed in batches of 1,000 (a post
// alone is shorter than the clock's own cost), each batch's tasks removed
// again before the next, on a queue whose probe type always has tasks
// queued, so that every post runs its check:
//  - keyed tasks (SameKey) with 40,000 of their type queued against 100;
//  - the same posts with 40,000 tasks of eight other types queued besides
//    the 100, against the 100 alone;
//  - tasks of a class without a sameness of its own (the base IsSame: each
//    task is its own work, as most tasks are) with 40,000 of their type
//    queued against 100: the queue learns from the first answer that no
//    queued task can be equal (a scan of every queued task took 142-206 us
//    at 40,000);
//  - tasks without a key whose class compares (IsSame asked of each queued
//    task of the type) with 40,000 against 100, for information: that check
//    grows with the queue by design.
// Each row compares the queue with itself under two loads, so a check that
// grows with the load reads far below 1 and misses the goal: a check linear
// in the queued tasks of the type reads 100 / 40,000 = 0.0025, one that grows
// as log n reads about log 100 / log 40,000 = 0.43, and a hash lookup reads
// below 1 only by the cache misses of the larger tables (0.6-0.85 here).
// The goal, 0.4, is the logarithmic bound.
// The queue's per-task log lines stay out of the measurement: the log
// manager installed here drops every level, so the lines are neither
// formatted (the level check comes first) nor written.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/processobjects.h"
#include "common/task/asynctask.h"
#include "common/threadpool.h"
#include "platform/soui/core/slog.h"
#include "tests/support/benchtable.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTasks = 100000;
constexpr int kQueuedMany = 40000;
constexpr int kQueuedFew = 100;
constexpr int kOtherTypes = 8;
constexpr int kProbeType = 90;
constexpr int kBatch = 1000;

struct NullLog : SOUI::ILogMgr {
    bool IsLevelKept(int) const override { return false; }
    void Log(int, const char*, const char*) override {}
};

// Counts the tasks that are gone, and lets the poster wait for the last one.
// One object lives for the whole program: the last Add may still notify
// after the waiter has seen the count complete.
struct DoneCount {
    std::atomic<int> done{0};
    void Add() {
        if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == target) done.notify_all();
    }
    void WaitAll() {
        for (int seen = done.load(std::memory_order_acquire); seen < target;
             seen = done.load(std::memory_order_acquire))
            done.wait(seen, std::memory_order_acquire);
    }
    void Reset() { done.store(0, std::memory_order_release); }
    const int target = kTasks;
};

DoneCount g_count;

class Trivial : public CTask {
public:
    explicit Trivial(DoneCount& count) : CTask(nullptr, 0), m_count(count) {}
    ~Trivial() override { m_count.Add(); }
    bool Run() override { return true; }

private:
    DoneCount& m_count;
};

// How a probe task tells that it is the same work as a queued one.
enum class Sameness {
    Key,    // SameKey: the queue compares keys
    Ask,    // no key, an IsSame of its own: the queue asks each queued task
    Never,  // the base IsSame: each task is its own work
};

// A task with a key; equal keys of one type are the same work.  With
// byKey the queue compares keys (SameKey), else it asks IsSame.
class Keyed : public CTask {
public:
    Keyed(int type, int key, bool byKey) : CTask(nullptr, 0), m_key(key), m_byKey(byKey) { SetType(type); }
    bool IsSame(CTask* other) override { return static_cast<Keyed*>(other)->m_key == m_key; }
    std::optional<std::string> SameKey() const override {
        return m_byKey ? std::optional(std::to_string(m_key)) : std::nullopt;
    }
    bool Run() override { return true; }

private:
    int m_key;
    bool m_byKey;
};

// A task of a class with no sameness of its own.
class Plain : public CTask {
public:
    explicit Plain(int type) : CTask(nullptr, 0) { SetType(type); }
    bool Run() override { return true; }
};

CTask* Probe(int type, int key, Sameness sameness) {
    if (sameness == Sameness::Never) return new Plain(type);
    return new Keyed(type, key, sameness == Sameness::Key);
}

// The floor: a fixed number of workers taking calls from one queue.
class PlainPool {
public:
    explicit PlainPool(size_t width) {
        for (size_t i = 0; i < width; ++i) m_workers.emplace_back([this] { Work(); });
    }
    ~PlainPool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_workers) t.join();
    }
    void Post(std::function<void()> call) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_wake.notify_one();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_calls.empty(); });
                if (m_calls.empty()) return;
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_calls;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

struct Usage {
    double cpuUs = 0;
    double switches = 0;
};

Usage NowUsage() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto us = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec);
    };
    return {us(ru.ru_utime) + us(ru.ru_stime), static_cast<double>(ru.ru_nvcsw + ru.ru_nivcsw)};
}

// Runs post(count) for every task, waits for them all, and answers wall ms
// per 100,000 tasks, CPU us per task and context switches per task.
std::vector<double> TimeBatch(const std::function<void(DoneCount&)>& post) {
    DoneCount& count = g_count;
    count.Reset();
    const Usage u0 = NowUsage();
    const Clock::time_point t0 = Clock::now();
    post(count);
    count.WaitAll();
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const Usage u1 = NowUsage();
    return {wallMs * 100000.0 / kTasks, (u1.cpuUs - u0.cpuUs) / kTasks, (u1.switches - u0.switches) / kTasks};
}

std::vector<double> RunQueue() {
    return TimeBatch([](DoneCount& count) {
        CAsyncTask& queue = CAsyncTask::GetInstance();
        for (int i = 0; i < kTasks; ++i) queue.PostTask(new Trivial(count), true);
    });
}

// A queue holding `own` tasks of the probe type and `others` tasks of other
// types, none started.
std::unique_ptr<CAsyncTask> LoadedQueue(int own, int others, Sameness sameness) {
    auto queue = std::make_unique<CAsyncTask>();
    queue->SetShutdownWait(0, 0);
    for (int i = 0; i < own; ++i) queue->PostTask(Probe(kProbeType, -1 - i, sameness), false);
    for (int i = 0; i < others; ++i) queue->PostTask(Probe(100 + i % kOtherTypes, i, sameness), false);
    return queue;
}

// Median cost in microseconds of one post of a new probe-type task, over
// `rounds` batches of kBatch posts; each batch's tasks are made before and
// removed after its timing.
std::optional<std::vector<double>> TimePosts(CAsyncTask& queue, Sameness sameness, int rounds,
                                             std::string* error) {
    std::vector<double> us;
    std::vector<CTask*> tasks(kBatch);
    std::vector<int> ids(kBatch);
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < kBatch; ++i) tasks[i] = Probe(kProbeType, i, sameness);
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) ids[i] = queue.PostTask(tasks[i], false);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kBatch);
        for (int id : ids) {
            if (id < 0 || !queue.RemoveTask(id)) {
                *error = "a probe post was refused or could not be removed";
                return std::nullopt;
            }
        }
    }
    return std::vector<double>{benchtable::Median(us)};
}

// A task that holds its worker until released, so that the pool grows.
class Holder : public CTask {
public:
    explicit Holder(std::atomic<bool>& release) : CTask(nullptr, 0), m_release(release) {}
    bool Run() override {
        while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

private:
    std::atomic<bool>& m_release;
};

size_t GrowGeneralPool() {
    CAsyncTask& queue = CAsyncTask::GetInstance();
    ThreadPool& pool = GetGeneralTaskPool();
    std::atomic<bool> release{false};
    const int limit = pool.MaxThreads();
    for (int i = 0; i < limit; ++i) queue.PostTask(new Holder(release), true);
    // The pool grows on a post that finds no idle worker; a post that raced
    // with a worker taking its call may not have grown it, so one more
    // holder is posted whenever every worker is busy and none is waiting.
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (static_cast<int>(pool.ThreadCount()) < limit && Clock::now() < end) {
        if (pool.IdleCount() == 0 && pool.QueuedCount() == 0) queue.PostTask(new Holder(release), true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    release = true;
    while (queue.Count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pool.ThreadCount();
}

std::vector<double> RunPool(PlainPool& pool) {
    return TimeBatch([&pool](DoneCount& count) {
        for (int i = 0; i < kTasks; ++i) pool.Post([&count] { count.Add(); });
    });
}

}  // namespace

// With "--queue-only" or "--pool-only" the program runs five batches of one
// side and prints their figures, for a profiler (perf stat, perf record).
int main(int argc, char** argv) {
    NullLog quiet;
    SOUI::SetLogManager(&quiet);
    bool all = true;

    // The general pool is grown to its limit first (and again before each of
    // its throughput batches), and the plain pool gets as many workers.
    const size_t width = GrowGeneralPool();
    if (argc > 1) {
        const std::string side = argv[1];
        if (side != "--queue-only" && side != "--pool-only") {
            std::fprintf(stderr, "usage: %s [--queue-only | --pool-only]\n", argv[0]);
            return 2;
        }
        PlainPool pool(side == "--pool-only" ? width : 0);
        for (int i = 0; i < 5; ++i) {
            const std::vector<double> v = side == "--pool-only" ? RunPool(pool) : RunQueue();
            std::printf("%s: %.0f ms, %.1f us CPU and %.2f context switches per task\n", side.c_str() + 2,
                        v[0], v[1], v[2]);
        }
        SOUI::SetLogManager(nullptr);
        return 0;
    }
    {
        PlainPool pool(width);
        auto runPool = [&pool] { return RunPool(pool); };
        const std::string w = " (" + std::to_string(width) + " workers)";
        const std::vector<benchtable::Metric> metrics = {
            {"100,000 trivial tasks, wall time" + w, "ms", benchtable::Better::Lower, 0.8},
            {"CPU time per trivial task" + w, "us", benchtable::Better::Lower, 0.8},
            {"context switches per trivial task" + w, "", benchtable::Better::Lower, 0},
        };
        benchtable::Comparison c = benchtable::Compare(
            metrics,
            [](std::string*) {
                GrowGeneralPool();
                return std::optional(RunQueue());
            },
            [&runPool](std::string*) { return std::optional(runPool()); }, 5);
        all &= benchtable::PrintRows(metrics, c, "plain pool");
    }

    struct PostRow {
        std::string quantity;
        int own, others;  // queued on our side; the peer holds kQueuedFew of its own type only
        Sameness sameness;
        int rounds;
        double goal;
    };
    const std::vector<PostRow> rows = {
        {"one keyed post, 40,000 of its type queued (peer: 100)", kQueuedMany, 0, Sameness::Key, 9, 0.4},
        {"one keyed post, 40,000 of other types + 100 of its type queued (peer: 100)", kQueuedFew,
         kQueuedMany, Sameness::Key, 9, 0.8},
        {"one post of a task that is its own work, 40,000 of its type queued (peer: 100)", kQueuedMany, 0,
         Sameness::Never, 9, 0.4},
        {"one post asking IsSame, 40,000 of its type queued (peer: 100)", kQueuedMany, 0, Sameness::Ask, 1,
         0},
    };
    for (const PostRow& row : rows) {
        std::unique_ptr<CAsyncTask> loaded = LoadedQueue(row.own, row.others, row.sameness);
        std::unique_ptr<CAsyncTask> few = LoadedQueue(kQueuedFew, 0, row.sameness);
        const std::vector<benchtable::Metric> metrics = {
            {row.quantity, "us", benchtable::Better::Lower, row.goal},
        };
        benchtable::Comparison c = benchtable::Compare(
            metrics, [&](std::string* error) { return TimePosts(*loaded, row.sameness, row.rounds, error); },
            [&](std::string* error) { return TimePosts(*few, row.sameness, row.rounds, error); }, 5);
        all &= benchtable::PrintRows(metrics, c, "100 queued");
    }

    SOUI::SetLogManager(nullptr);
    return all ? 0 : 1;
}
