#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/threadpool.h"
#include "tests/support/poll.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitUntil;

// A gate the tasks wait at until the test opens it.
class Gate {
public:
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// Calls posted to a pool that wait at a gate until Release(), which opens
// it and waits for them all to return.
class HeldCalls {
public:
    HeldCalls(ThreadPool& pool, int count) {
        for (int i = 0; i < count; ++i)
            m_calls.push_back(pool.Commit([this] {
                ++m_started;
                m_gate.Wait();
            }));
    }
    ~HeldCalls() { Release(); }
    HeldCalls(const HeldCalls&) = delete;
    HeldCalls& operator=(const HeldCalls&) = delete;

    int Started() const { return m_started.load(); }
    void Release() {
        m_gate.Open();
        for (auto& c : m_calls)
            if (c.valid()) c.get();
    }

private:
    Gate m_gate;
    std::atomic<int> m_started{0};
    std::vector<std::future<void>> m_calls;
};

// Posts three calls that wait at a gate, then opens it: whether all three
// were running at once within 5 s (*seen: how many were).
bool ThreeLongCallsRunAtOnce(ThreadPool& pool, int* seen) {
    HeldCalls calls(pool, 3);
    const bool all = WaitUntil([&] { return calls.Started() == 3; }, 5s);
    *seen = calls.Started();
    return all;
}

// Starts `count` workers and lets them all go idle (with an idle time-out,
// one long enough for the check to see them idle before any ends).
void StartIdleWorkers(ThreadPool& pool, int count) {
    {
        HeldCalls calls(pool, count);
        ASSERT_TRUE(WaitUntil([&] { return calls.Started() == count; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return pool.IdleCount() == count; }));
}

}  // namespace

TEST(ThreadPool, DefaultLimitRunsEverythingInOrderOnOneThread) {
    ThreadPool pool(0);
    EXPECT_EQ(pool.ThreadCount(), 0u);  // no thread before the first commit
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::vector<std::future<void>> futures;
    for (int i = 0; i < 20; ++i) {
        futures.push_back(pool.Commit([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        }));
    }
    for (auto& f : futures) f.get();
    EXPECT_EQ(pool.ThreadCount(), 1u);
    EXPECT_EQ(threads.size(), 1u);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(ThreadPool, ConstructorStartsAtMostTheLimit) {
    ThreadPool pool(3);
    EXPECT_EQ(pool.ThreadCount(), 1u);
}

TEST(ThreadPool, GrowsToTheLimitAndQueuesTheRest) {
    ThreadPool pool(0);
    pool.SetMaxThreads(5);
    Gate gate;
    std::atomic<int> started{0};
    std::vector<std::future<int>> futures;
    for (int i = 0; i < 7; ++i) {
        futures.push_back(pool.Commit([&, i] {
            ++started;
            gate.Wait();
            return i * i;
        }));
    }
    ASSERT_TRUE(WaitUntil([&] { return started == 5; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(started.load(), 5);
    EXPECT_EQ(pool.ThreadCount(), 5u);
    EXPECT_EQ(pool.QueuedCount(), 2u);
    gate.Open();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(futures[i].get(), i * i);
    EXPECT_EQ(pool.ThreadCount(), 5u);  // the sixth worker never exists
}

TEST(ThreadPool, GrowsOnlyWhenNoWorkerIsIdle) {
    ThreadPool pool(0);
    pool.SetMaxThreads(100);
    pool.Commit([] {}).get();
    ASSERT_TRUE(WaitUntil([&] { return pool.IdleCount() == 1; }));
    // A worker is idle: no new one.
    pool.Commit([] {}).get();
    EXPECT_EQ(pool.ThreadCount(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return pool.IdleCount() == 1; }));
    // The worker is busy: the next commit adds one.
    Gate gate;
    std::atomic<bool> busy{false};
    auto blocker = pool.Commit([&] {
        busy = true;
        gate.Wait();
    });
    ASSERT_TRUE(WaitUntil([&] { return busy.load() && pool.IdleCount() == 0; }));
    auto second = pool.Commit([] { return 7; });
    EXPECT_EQ(second.get(), 7);
    EXPECT_EQ(pool.ThreadCount(), 2u);
    gate.Open();
    blocker.get();
}

// Calls that run long (they wait for each other here) are each given a
// worker although idle workers were there when they were posted: a worker
// that has taken a call but not yet left the idle count must not make the
// pool think a later call has a worker.  With an idle time-out one of the
// idle workers is the timekeeper, woken only for calls no sleeper takes.
TEST(ThreadPool, LongCallsPostedAtOnceEachGetAWorker) {
    for (int round = 0; round < 400; ++round) {
        ThreadPool pool(0);
        pool.SetMaxThreads(5);
        if (round % 2) pool.SetIdleTimeout(10s);
        pool.Commit([] {}).get();
        pool.Commit([] {}).get();
        int seen = 0;
        ASSERT_TRUE(ThreeLongCallsRunAtOnce(pool, &seen))
            << "round " << round << ": " << seen << " of 3 started";
    }
}

TEST(ThreadPool, ExceptionsGoToTheFuture) {
    ThreadPool pool(0);
    auto bad = pool.Commit([]() -> int { throw std::logic_error("task failed"); });
    auto good = pool.Commit([](int a, int b) { return a + b; }, 2, 3);
#if defined(__SANITIZE_THREAD__)
    // The exception object is shared between the two threads through the
    // runtime's own reference count, which ThreadSanitizer cannot see;
    // reading its message here would be reported as a race that is none.
    EXPECT_THROW(bad.get(), std::logic_error);
#else
    try {
        bad.get();
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "task failed");
    }
#endif
    EXPECT_EQ(good.get(), 5);  // the same worker goes on
    EXPECT_EQ(pool.ThreadCount(), 1u);
}

TEST(ThreadPool, ArgumentsAreCopied) {
    ThreadPool pool(0);
    std::string text = "original";
    auto f = pool.Commit([](std::string s) { return s + "!"; }, text);
    text = "changed";
    EXPECT_EQ(f.get(), "original!");
}

TEST(ThreadPool, DestructionDropsQueuedWork) {
    Gate gate;
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    std::vector<std::future<void>> futures;
    std::thread opener;
    {
        ThreadPool pool(0);  // one worker
        futures.push_back(pool.Commit([&] {
            started = true;
            gate.Wait();
            ++ran;
        }));
        for (int i = 0; i < 5; ++i) futures.push_back(pool.Commit([&] { ++ran; }));
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
        opener = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            gate.Open();
        });
        // The destructor waits for the busy worker to finish its task.
    }
    opener.join();
    // The busy task finished; the worker may have taken one more; the rest
    // never ran and their futures say so.
    EXPECT_GE(ran.load(), 1);
    EXPECT_LE(ran.load(), 2);
    futures[0].get();
    int broken = 0;
    for (size_t i = 1; i < futures.size(); ++i) {
        try {
            futures[i].get();
        } catch (const std::future_error& e) {
            EXPECT_EQ(e.code(), std::future_errc::broken_promise);
            ++broken;
        }
    }
    EXPECT_EQ(broken + ran.load(), 6);
}

TEST(ThreadPool, CommitAfterStopThrows) {
    std::atomic<bool> threw{false};
    std::string message;
    std::atomic<bool> entered{false};
    Gate gate;
    auto pool = std::make_unique<ThreadPool>(0);
    ThreadPool* raw = pool.get();
    auto f = pool->Commit([&] {
        entered = true;
        gate.Wait();
        // Wait until the owner is destroying the pool.
        WaitUntil([&] { return !raw->IsRunning(); });
        try {
            raw->Commit([] {});
        } catch (const std::runtime_error& e) {
            message = e.what();
            threw = true;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    std::thread destroyer([&] { pool.reset(); });
    gate.Open();
    destroyer.join();
    f.get();
    EXPECT_TRUE(threw.load());
    EXPECT_EQ(message, "commit on ThreadPool is stopped.");
}

TEST(ThreadPool, ManyCommittersAtOnce) {
    ThreadPool pool(0);
    pool.SetMaxThreads(8);
    std::atomic<int> sum{0};
    std::vector<std::thread> committers;
    std::mutex futuresMutex;
    std::vector<std::future<void>> futures;
    for (int t = 0; t < 8; ++t) {
        committers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto f = pool.Commit([&] { sum += 1; });
                std::lock_guard<std::mutex> lock(futuresMutex);
                futures.push_back(std::move(f));
            }
        });
    }
    for (auto& c : committers) c.join();
    for (auto& f : futures) f.get();
    EXPECT_EQ(sum.load(), 1600);
    EXPECT_LE(pool.ThreadCount(), 8u);
}

// With an idle time-out, workers left without calls end (the pool counts
// none), and calls queued afterwards start workers again and run; a worker
// that keeps getting calls within the time-out stays.
TEST(ThreadPool, IdleWorkersEndAndLaterCallsStillRun) {
    ThreadPool pool(0);
    pool.SetMaxThreads(4);
    pool.SetIdleTimeout(100ms);
    Gate gate;
    std::atomic<int> started{0};
    std::vector<std::future<int>> burst;
    for (int i = 0; i < 4; ++i)
        burst.push_back(pool.Commit([&, i] {
            ++started;
            gate.Wait();
            return i;
        }));
    ASSERT_TRUE(WaitUntil([&] { return started.load() == 4; }));
    EXPECT_EQ(pool.ThreadCount(), 4u);
    gate.Open();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(burst[i].get(), i);
    ASSERT_TRUE(WaitUntil([&] { return pool.ThreadCount() == 0u; }, 5s));
    EXPECT_EQ(pool.IdleCount(), 0);

    // Calls after the workers ended, one at a time and at once.
    EXPECT_EQ(pool.Commit([] { return 7; }).get(), 7);
    std::atomic<int> sum{0};
    std::vector<std::future<void>> more;
    for (int i = 0; i < 50; ++i) more.push_back(pool.Commit([&] { sum += 1; }));
    for (auto& f : more) f.get();
    EXPECT_EQ(sum.load(), 50);
    EXPECT_LE(pool.ThreadCount(), 4u);

    // Calls spaced closer than the time-out keep their worker.
    ASSERT_TRUE(WaitUntil([&] { return pool.ThreadCount() == 0u; }, 5s));
    std::set<std::thread::id> workers;
    for (int i = 0; i < 5; ++i) {
        workers.insert(pool.Commit([] { return std::this_thread::get_id(); }).get());
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(workers.size(), 1u);
}

// Workers ending while calls keep arriving from many threads, and the pool
// destroyed while some are ending: every call runs, nothing hangs.
TEST(ThreadPool, WorkersEndingUnderLoadLoseNoCall) {
    std::atomic<int> ran{0};
    {
        ThreadPool pool(0);
        pool.SetMaxThreads(3);
        pool.SetIdleTimeout(1ms);
        std::vector<std::thread> committers;
        std::mutex futuresMutex;
        std::vector<std::future<void>> futures;
        for (int t = 0; t < 4; ++t) {
            committers.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i) {
                    auto f = pool.Commit([&] { ran += 1; });
                    {
                        std::lock_guard<std::mutex> lock(futuresMutex);
                        futures.push_back(std::move(f));
                    }
                    if ((i + t) % 7 == 0) std::this_thread::sleep_for(2ms);
                }
            });
        }
        for (auto& c : committers) c.join();
        for (auto& f : futures) ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
        EXPECT_LE(pool.ThreadCount(), 3u);
    }
    EXPECT_EQ(ran.load(), 400);
}

// Only one idle worker waits with a clock.  Whichever worker that is, its
// taking a call that runs on must not keep the others from ending: of n
// idle workers, n - 1 get calls that hold them, and the last still ends.
TEST(ThreadPool, IdleWorkerEndsWhileTheOthersRunLongCalls) {
    for (int round = 0; round < 8; ++round) {
        const int idle = round % 2 ? 5 : 2;
        ThreadPool pool(0);
        pool.SetMaxThreads(idle);
        pool.SetIdleTimeout(150ms);
        StartIdleWorkers(pool, idle);
        if (HasFatalFailure()) return;
        HeldCalls held(pool, idle - 1);
        const size_t busy = static_cast<size_t>(idle - 1);
        const bool ended =
            WaitUntil([&] { return held.Started() == idle - 1 && pool.ThreadCount() == busy; }, 5s);
        const size_t seen = pool.ThreadCount();
        held.Release();
        ASSERT_TRUE(ended) << "round " << round << ": " << seen << " workers while " << busy << " were busy";
    }
}

// Workers beyond what a steady trickle of calls needs end although calls
// keep coming, and every call still runs.
TEST(ThreadPool, WorkersATrickleDoesNotNeedEnd) {
    ThreadPool pool(0);
    pool.SetMaxThreads(4);
    pool.SetIdleTimeout(150ms);
    StartIdleWorkers(pool, 4);
    if (HasFatalFailure()) return;
    const auto end = std::chrono::steady_clock::now() + 10s;
    int calls = 0;
    do {
        EXPECT_EQ(pool.Commit([](int i) { return i; }, calls).get(), calls);
        ++calls;
        std::this_thread::sleep_for(5ms);
    } while (pool.ThreadCount() > 1u && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(pool.ThreadCount(), 1u) << "after " << calls << " calls";
}

// Workers started before the owner set a time-out take it from their next
// wake-up: calls posted at once still each find one of them, and afterwards
// they all end.
TEST(ThreadPool, WorkersStartedBeforeTheTimeOutServeCallsAndEnd) {
    ThreadPool pool(0);
    pool.SetMaxThreads(4);
    pool.AddThread(4);
    std::this_thread::sleep_for(50ms);  // the workers are waiting, without a time-out
    pool.SetIdleTimeout(100ms);
    pool.Commit([] {}).get();
    int seen = 0;
    ASSERT_TRUE(ThreeLongCallsRunAtOnce(pool, &seen)) << seen << " of 3 started";
    EXPECT_TRUE(WaitUntil([&] { return pool.ThreadCount() == 0u; }, 5s)) << pool.ThreadCount() << " left";
}
