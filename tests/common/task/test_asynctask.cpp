#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/task/asynctask.h"
#include "platform/soui/core/slog.h"

namespace {

using namespace std::chrono_literals;

struct Counters {
    std::atomic<int> runs{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> concurrent{0};
    std::atomic<int> maxConcurrent{0};
};

class RecordingSink : public ITaskSink {
public:
    void OnTaskComplete(CTask*, int, int) override { ++completes; }
    void OnTaskProgress(CTask*, double pos, double range) override {
        lastPos = pos;
        lastRange = range;
    }
    void OnTaskResult(CTask*, int code, int userData, void*) override {
        ++results;
        lastCode = code;
        lastUser = userData;
    }
    std::atomic<int> completes{0}, results{0}, lastCode{-1}, lastUser{-1};
    std::atomic<double> lastPos{0}, lastRange{0};
};

// A task that waits for a release before it finishes.
class GateTask : public CTask {
public:
    GateTask(Counters& c, int type, int key, ITaskSink* sink = nullptr, int user = 0)
        : CTask(sink, user), m_c(c), m_key(key) {
        SetType(type);
    }
    ~GateTask() override { ++m_c.destroyed; }
    bool IsSame(CTask* other) override { return static_cast<GateTask*>(other)->m_key == m_key; }
    bool Run() override {
        ++m_c.runs;
        int now = ++m_c.concurrent;
        int seen = m_c.maxConcurrent;
        while (now > seen && !m_c.maxConcurrent.compare_exchange_weak(seen, now)) {
        }
        while (!release && !IsCancelled()) std::this_thread::sleep_for(1ms);
        --m_c.concurrent;
        SetProgress(50);
        NotifyResult(0, nullptr);
        NotifyComplete();
        return true;
    }
    static inline std::atomic<bool> release{true};

private:
    Counters& m_c;
    int m_key;
};

class ThrowingTask : public CTask {
public:
    explicit ThrowingTask(bool standard) : CTask(nullptr, 0), m_standard(standard) {}
    bool Run() override {
        if (m_standard) throw std::runtime_error("Type is not convertible to string");
        throw 42;
    }

private:
    bool m_standard;
};

class LoopTask : public CLoopingTask {
public:
    explicit LoopTask(std::atomic<int>& passes) : CLoopingTask(nullptr, 0, true), m_passes(passes) {}
    bool Run() override {
        while (WaitNext(60000)) ++m_passes;
        return true;
    }

private:
    std::atomic<int>& m_passes;
};

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(AsyncTask, IdsDuplicatesAndRemoval) {
    CAsyncTask q;
    Counters c;
    GateTask::release = false;
    int a = q.PostTask(new GateTask(c, 34, 7), true);
    int dup = q.PostTask(new GateTask(c, 34, 7), true);
    int other = q.PostTask(new GateTask(c, 34, 8), true);
    int otherType = q.PostTask(new GateTask(c, 35, 7), true);
    EXPECT_GT(a, 0);
    EXPECT_EQ(dup, -1);
    EXPECT_EQ(other, a + 1) << "a refused duplicate uses up no id";
    EXPECT_EQ(otherType, a + 2);
    EXPECT_EQ(c.destroyed, 1) << "the refused duplicate is deleted at once";
    ASSERT_TRUE(WaitFor([&] { return q.IsRuning(a); }));
    EXPECT_FALSE(q.Start(a)) << "a running task is not started twice";
    GateTask::release = true;
    ASSERT_TRUE(WaitFor([&] { return q.Count() == 0 && c.destroyed == 4; }));
    EXPECT_EQ(c.runs, 3);
    EXPECT_EQ(q.GetTask(a), nullptr);
    EXPECT_FALSE(q.Cancel(a, true));
    EXPECT_FALSE(q.RemoveTask(a));
    EXPECT_TRUE(q.Start(999999)) << "an unknown id does nothing";
    EXPECT_FALSE(q.Start(-1));
}

TEST(AsyncTask, QueuedWithoutStartWaitsAndStartsOnce) {
    CAsyncTask q;
    Counters c;
    GateTask::release = false;
    int id = q.PostTask(new GateTask(c, 40, 1), false);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(q.IsRuning(id));
    EXPECT_EQ(c.runs, 0);
    EXPECT_NE(q.GetTask(id), nullptr);
    EXPECT_TRUE(q.Start(id));
    EXPECT_FALSE(q.Start(id)) << "already handed to a pool";
    GateTask::release = true;
    ASSERT_TRUE(WaitFor([&] { return c.destroyed == 1; }));
    EXPECT_EQ(c.runs, 1);
}

TEST(AsyncTask, SinkNoticesAndDetachedCancelBeforeStart) {
    CAsyncTask q;
    Counters c;
    RecordingSink sink;
    GateTask::release = true;
    q.PostTask(new GateTask(c, 41, 1, &sink, 77), true);
    ASSERT_TRUE(WaitFor([&] { return c.destroyed == 1; }));
    EXPECT_EQ(sink.results, 1);
    EXPECT_EQ(sink.lastUser, 77);
    EXPECT_EQ(sink.completes, 1);
    EXPECT_EQ(sink.lastPos, 50.0);
    EXPECT_EQ(sink.lastRange, 100.0);

    RecordingSink quiet;
    int id = q.PostTask(new GateTask(c, 41, 2, &quiet, 1), false);
    EXPECT_TRUE(q.Cancel(id, true));
    EXPECT_TRUE(q.Start(id));
    ASSERT_TRUE(WaitFor([&] { return c.destroyed == 2; }));
    EXPECT_EQ(c.runs, 1) << "a task cancelled before its start never runs";
    EXPECT_EQ(quiet.results + quiet.completes, 0);
}

TEST(AsyncTask, SinkNoticesDuringARunningTaskFollowTheDetachFlag) {
    // Cancelled while it runs: without detach the task's own notices still
    // reach the sink; with detach none comes after the cancel.
    for (bool detach : {false, true}) {
        SCOPED_TRACE(detach ? "detach" : "keep the sink");
        CAsyncTask q;
        Counters c;
        RecordingSink sink;
        GateTask::release = false;
        int id = q.PostTask(new GateTask(c, 46, 1, &sink, 5), true);
        ASSERT_TRUE(WaitFor([&] { return q.IsRuning(id); }));
        EXPECT_TRUE(q.Cancel(id, detach));
        ASSERT_TRUE(WaitFor([&] { return c.destroyed == 1; }));
        GateTask::release = true;
        EXPECT_EQ(sink.results, detach ? 0 : 1);
        EXPECT_EQ(sink.completes, detach ? 0 : 1);
    }
}

TEST(AsyncTask, ExceptionsFromRunAreCaughtLoggedAsErrorsAndTheTaskRemoved) {
    class CaptureLog : public SOUI::ILogMgr {
    public:
        void Log(int level, const char*, const char* line) override {
            std::lock_guard<std::mutex> lock(mutex);
            if (std::strstr(line, "run error")) lines.emplace_back(level, line);
        }
        std::mutex mutex;
        std::vector<std::pair<int, std::string>> lines;
    } log;
    SOUI::SetLogManager(&log);
    CAsyncTask q;
    int a = q.PostTask(new ThrowingTask(true), true);
    ASSERT_TRUE(WaitFor([&] { return q.Count() == 0; }));
    int b = q.PostTask(new ThrowingTask(false), true);
    ASSERT_TRUE(WaitFor([&] { return q.Count() == 0; }));
    SOUI::SetLogManager(nullptr);
    EXPECT_EQ(q.GetTask(a), nullptr);
    EXPECT_EQ(q.GetTask(b), nullptr);
    ASSERT_EQ(log.lines.size(), 2u);
    const std::string first =
        "task id = " + std::to_string(a) + " ,run error = Type is not convertible to string CAsyncTask::Run ";
    const std::string second = "task id = " + std::to_string(b) + " ,run error unknow CAsyncTask::Run ";
    EXPECT_EQ(log.lines[0].first, SOUI::LOG_LEVEL_ERROR);
    EXPECT_EQ(log.lines[0].second.rfind(first, 0), 0u) << log.lines[0].second;
    EXPECT_EQ(log.lines[1].first, SOUI::LOG_LEVEL_ERROR);
    EXPECT_EQ(log.lines[1].second.rfind(second, 0), 0u) << log.lines[1].second;
}

TEST(AsyncTask, ConversionTasksRunAtMostFiveAtATime) {
    CAsyncTask q;
    Counters c;
    GateTask::release = false;
    for (int k = 0; k < 8; ++k) q.PostTask(new GateTask(c, CAsyncTask::kConversionTaskType, k), true);
    ASSERT_TRUE(WaitFor([&] { return c.runs == 5; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(c.maxConcurrent, 5);
    GateTask::release = true;
    ASSERT_TRUE(WaitFor([&] { return c.destroyed == 8; }));
    EXPECT_EQ(c.runs, 8);
    EXPECT_EQ(c.maxConcurrent, 5);
}

TEST(AsyncTask, CancelWakesALoopingTaskAtOnce) {
    CAsyncTask q;
    std::atomic<int> passes{0};
    int id = q.PostTask(new LoopTask(passes), true);
    ASSERT_TRUE(WaitFor([&] { return passes == 1; })) << "the event starts signalled";
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(q.Cancel(id, true));
    ASSERT_TRUE(WaitFor([&] { return q.Count() == 0; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(passes, 1);
}

TEST(AsyncTask, ShutdownWaitsThenDeletesWhatIsLeftButNeverARunningTask) {
    Counters c;
    GateTask::release = false;
    auto* q = new CAsyncTask();
    q->SetShutdownWait(3, 10);
    q->PostTask(new GateTask(c, 42, 1), false);  // never started
    int running = q->PostTask(new GateTask(c, 42, 2), true);
    ASSERT_TRUE(WaitFor([&] { return q->IsRuning(running); }));
    auto start = std::chrono::steady_clock::now();
    delete q;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms) << "waits the full time while tasks remain";
    EXPECT_EQ(c.destroyed, 1) << "only the task that was not running is deleted";
    GateTask::release = true;
    // The running task is deleted by its own thread once Run returns.
    ASSERT_TRUE(WaitFor([&] { return c.destroyed == 2; }));
    EXPECT_EQ(c.runs, 1);
}

TEST(AsyncTask, EqualTasksPostedAtOnceAreQueuedOnce) {
    CAsyncTask q;
    q.SetShutdownWait(0, 0);  // the unstarted tasks are simply deleted at the end
    Counters c;
    constexpr int kThreads = 4, kRounds = 200;
    std::atomic<int> round{-1}, arrived{0}, accepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                while (round < r) std::this_thread::yield();  // all threads start a round together
                if (q.PostTask(new GateTask(c, 47, r), false) != -1) ++accepted;
                ++arrived;
            }
        });
    }
    for (int r = 0; r < kRounds; ++r) {
        round = r;
        if (!WaitFor([&] { return arrived == kThreads * (r + 1); })) {
            ADD_FAILURE() << "round " << r << " did not finish";
            round = kRounds;
            break;
        }
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(accepted, kRounds) << "an equal task was queued twice";
    EXPECT_EQ(q.Count(), static_cast<size_t>(kRounds));
    EXPECT_EQ(c.destroyed, kRounds * (kThreads - 1));
}

TEST(AsyncTask, CancelAllWhileAnotherThreadPostsLosesNoTask) {
    CAsyncTask q;
    Counters c;
    GateTask::release = true;
    constexpr int kTasks = 400;
    std::atomic<bool> posting{true};
    std::vector<int> ids;
    std::thread poster([&] {
        for (int k = 0; k < kTasks; ++k) ids.push_back(q.PostTask(new GateTask(c, 48, k), k % 2 == 0));
        posting = false;
    });
    int rounds = 0;
    while (posting || rounds == 0) {
        EXPECT_TRUE(q.CancelAll(true));
        ++rounds;
        std::this_thread::yield();
    }
    poster.join();
    EXPECT_TRUE(q.CancelAll(true));
    // Tasks posted without start stay queued, cancelled; starting them lets
    // their pooled bodies remove them without running them.
    for (int id : ids) q.Start(id);
    ASSERT_TRUE(WaitFor([&] { return q.Count() == 0 && c.destroyed == kTasks; }, 20s));
    EXPECT_LE(c.runs, kTasks);
}

TEST(AsyncTask, ManyThreadsPostAndCancel) {
    CAsyncTask q;
    Counters c;
    GateTask::release = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) {
                int id = q.PostTask(new GateTask(c, 43, t * 1000 + k), k % 2 == 0);
                if (k % 3 == 0) q.Cancel(id, true);
                if (k % 2 == 1) q.Start(id);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Tasks are deleted just after they leave the list.
    ASSERT_TRUE(WaitFor([&] { return q.Count() == 0 && c.destroyed == 800; }, 20s));
}
