#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/task/asynctask.h"
#include "platform/soui/core/slog.h"
#include "tests/support/poll.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitUntil;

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
class GateTask : public CTask, public TaskReports<NoData> {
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
        ReportResult(*this, 0);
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
    ASSERT_TRUE(WaitUntil([&] { return q.IsRuning(a); }));
    EXPECT_FALSE(q.Start(a)) << "a running task is not started twice";
    GateTask::release = true;
    ASSERT_TRUE(WaitUntil([&] { return q.Count() == 0 && c.destroyed == 4; }));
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
    ASSERT_TRUE(WaitUntil([&] { return c.destroyed == 1; }));
    EXPECT_EQ(c.runs, 1);
}

TEST(AsyncTask, SinkNoticesAndDetachedCancelBeforeStart) {
    CAsyncTask q;
    Counters c;
    RecordingSink sink;
    GateTask::release = true;
    q.PostTask(new GateTask(c, 41, 1, &sink, 77), true);
    ASSERT_TRUE(WaitUntil([&] { return c.destroyed == 1; }));
    EXPECT_EQ(sink.results, 1);
    EXPECT_EQ(sink.lastUser, 77);
    EXPECT_EQ(sink.completes, 1);
    EXPECT_EQ(sink.lastPos, 50.0);
    EXPECT_EQ(sink.lastRange, 100.0);

    RecordingSink quiet;
    int id = q.PostTask(new GateTask(c, 41, 2, &quiet, 1), false);
    EXPECT_TRUE(q.Cancel(id, true));
    EXPECT_TRUE(q.Start(id));
    ASSERT_TRUE(WaitUntil([&] { return c.destroyed == 2; }));
    EXPECT_EQ(c.runs, 1) << "a task cancelled before its start never runs";
    EXPECT_EQ(quiet.results + quiet.completes, 0);
}

TEST(AsyncTask, AFailureIsNeverReportedAsASuccess) {
    // A task whose success and failure report different types: a failure
    // reaching the sink with code 0 would be read as the success's data.
    struct TwoTypes : CTask, TaskReports<std::string, int> {
        explicit TwoTypes(ITaskSink* sink) : CTask(sink, 0) {}
        bool Run() override { return true; }
    };
    struct Row {
        const char* label;
        int code;
        int expected;
    };
    for (const Row& row : {Row{"a failure code", 7, 7}, Row{"code 0", 0, 1}}) {
        SCOPED_TRACE(row.label);
        RecordingSink sink;
        TwoTypes task(&sink);
        int failure = 5;
        ReportFailure(task, row.code, &failure);
        EXPECT_EQ(sink.results, 1);
        EXPECT_EQ(sink.lastCode, row.expected);
    }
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
        ASSERT_TRUE(WaitUntil([&] { return q.IsRuning(id); }));
        EXPECT_TRUE(q.Cancel(id, detach));
        ASSERT_TRUE(WaitUntil([&] { return c.destroyed == 1; }));
        GateTask::release = true;
        EXPECT_EQ(sink.results, detach ? 0 : 1);
        EXPECT_EQ(sink.completes, detach ? 0 : 1);
    }
}

namespace {

// A sink whose first result stays inside the sink until it is let go; every
// later notice is counted as late.  One that is not waited for at a cancel
// is let go by the cancel's return, as a sink that hands its notice to the
// cancelling thread would be.
class HeldSink : public ITaskSink {
public:
    explicit HeldSink(bool waitedFor) : m_waitedFor(waitedFor) {}
    void OnTaskComplete(CTask*, int, int) override { ++late; }
    void OnTaskProgress(CTask*, double, double) override { ++late; }
    void OnTaskResult(CTask*, int code, int, void*) override {
        if (code != 0) {
            ++late;
            return;
        }
        inside = true;
        WaitUntil([&] { return release || (!m_waitedFor && cancelReturned); }, 30s);
        cancelReturnedInside = cancelReturned.load();
        if (onLeave) onLeave();
        left = true;
    }
    bool DetachWaitsForNotices() const override { return m_waitedFor; }

    std::atomic<bool> inside{false}, release{false}, cancelReturned{false}, cancelReturnedInside{false},
        left{false};
    std::atomic<int> late{0};
    std::function<void()> onLeave;

private:
    const bool m_waitedFor;
};

// Reports 0 (held by the sink), then waits for its cancel and reports again
// at once, as a task that sees the flag between two steps does.
class ReportAfterCancelTask : public CTask, public TaskReports<NoData> {
public:
    ReportAfterCancelTask(ITaskSink* sink, std::atomic<bool>& ended) : CTask(sink, 0), m_ended(ended) {}
    ~ReportAfterCancelTask() override { m_ended = true; }
    bool Run() override {
        ReportResult(*this, 0);
        while (!IsCancelled()) std::this_thread::sleep_for(1ms);
        ReportResult(*this, 1);
        SetProgress(90);
        NotifyComplete();
        return true;
    }

private:
    std::atomic<bool>& m_ended;
};

}  // namespace

TEST(AsyncTask, AfterADetachingCancelReturnsNoNoticeReachesTheSink) {
    struct Row {
        const char* label;
        bool waitedFor;
    };
    for (const Row& row : {Row{"the cancel waits for the notice under way", true},
                           Row{"a sink that hands notices to the canceller is not waited for", false}}) {
        SCOPED_TRACE(row.label);
        CAsyncTask q;
        q.SetShutdownWait(0, 0);
        HeldSink sink(row.waitedFor);
        // The notice under way posts a task: the cancel must not wait while
        // it holds the queue's lock.
        Counters c;
        sink.onLeave = [&] { q.PostTask(new GateTask(c, 48, 1), false); };
        std::atomic<bool> ended{false};
        const int id = q.PostTask(new ReportAfterCancelTask(&sink, ended), true);
        ASSERT_TRUE(WaitUntil([&] { return sink.inside.load(); }));
        std::thread canceller([&] {
            q.Cancel(id, true);
            sink.cancelReturned = true;
        });
        if (row.waitedFor) {
            EXPECT_FALSE(WaitUntil([&] { return sink.cancelReturned.load(); }, 200ms))
                << "the cancel returned while a notice was inside the sink";
            sink.release = true;
        }
        canceller.join();
        ASSERT_TRUE(WaitUntil([&] { return sink.left.load(); }));
        EXPECT_EQ(sink.cancelReturnedInside.load(), !row.waitedFor) << "whether the cancel returned first";
        ASSERT_TRUE(WaitUntil([&] { return ended.load(); }));
        EXPECT_EQ(sink.late, 0) << "notices after the cancel";
    }
}

TEST(AsyncTask, ASinkMayCancelItsOwnTaskWithDetachFromInsideANotice) {
    class SelfCancellingSink : public ITaskSink {
    public:
        explicit SelfCancellingSink(CAsyncTask& q) : m_q(q) {}
        void OnTaskComplete(CTask*, int, int) override { ++notices; }
        void OnTaskProgress(CTask*, double, double) override { ++notices; }
        void OnTaskResult(CTask* task, int, int, void*) override {
            ++notices;
            m_q.Cancel(task->GetId(), true);
        }
        std::atomic<int> notices{0};

    private:
        CAsyncTask& m_q;
    };
    CAsyncTask q;
    SelfCancellingSink sink(q);
    std::atomic<bool> ended{false};
    q.PostTask(new ReportAfterCancelTask(&sink, ended), true);
    ASSERT_TRUE(WaitUntil([&] { return ended.load(); })) << "the cancel waited for its own notice";
    EXPECT_EQ(sink.notices, 1);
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
    ASSERT_TRUE(WaitUntil([&] { return q.Count() == 0; }));
    int b = q.PostTask(new ThrowingTask(false), true);
    ASSERT_TRUE(WaitUntil([&] { return q.Count() == 0; }));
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
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 5; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(c.maxConcurrent, 5);
    GateTask::release = true;
    ASSERT_TRUE(WaitUntil([&] { return c.destroyed == 8; }));
    EXPECT_EQ(c.runs, 8);
    EXPECT_EQ(c.maxConcurrent, 5);
}

TEST(AsyncTask, CancelWakesALoopingTaskAtOnce) {
    CAsyncTask q;
    std::atomic<int> passes{0};
    int id = q.PostTask(new LoopTask(passes), true);
    ASSERT_TRUE(WaitUntil([&] { return passes == 1; })) << "the event starts signalled";
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(q.Cancel(id, true));
    ASSERT_TRUE(WaitUntil([&] { return q.Count() == 0; }));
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
    ASSERT_TRUE(WaitUntil([&] { return q->IsRuning(running); }));
    auto start = std::chrono::steady_clock::now();
    delete q;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms) << "waits the full time while tasks remain";
    EXPECT_EQ(c.destroyed, 1) << "only the task that was not running is deleted";
    GateTask::release = true;
    // The running task is deleted by its own thread once Run returns.
    ASSERT_TRUE(WaitUntil([&] { return c.destroyed == 2; }));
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
        if (!WaitUntil([&] { return arrived == kThreads * (r + 1); })) {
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
    ASSERT_TRUE(WaitUntil([&] { return q.Count() == 0 && c.destroyed == kTasks; }, 20s));
    EXPECT_LE(c.runs, kTasks);
}

namespace {

// A task whose first cancel has another thread read the queue and tells
// whether that read got through while the cancel ran.
class QueueWatchingTask : public CTask {
public:
    struct Watch {
        std::thread reader;
        std::atomic<bool> readDone{false};
        std::atomic<bool> readDuringCancel{false};
    };
    QueueWatchingTask(CAsyncTask& q, Watch& watch) : CTask(nullptr, 0), m_q(q), m_watch(watch) {
        SetType(49);
    }
    bool Run() override { return true; }
    bool Cancel(bool detach) override {
        if (!m_watch.reader.joinable()) {
            m_watch.reader = std::thread([this] {
                m_q.GetTask(1);
                m_watch.readDone = true;
            });
            std::this_thread::sleep_for(200ms);
            m_watch.readDuringCancel = m_watch.readDone.load();
        }
        return CTask::Cancel(detach);
    }

private:
    CAsyncTask& m_q;
    Watch& m_watch;
};

}  // namespace

// CancelAll walks the queue under its lock: while it cancels a task, no
// other thread can change the queue (a task removed meanwhile would be
// cancelled after it was freed).
TEST(AsyncTask, CancelAllHoldsTheQueueWhileItCancels) {
    CAsyncTask q;
    QueueWatchingTask::Watch watch;
    const int id = q.PostTask(new QueueWatchingTask(q, watch), false);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(q.CancelAll(false));
    ASSERT_TRUE(watch.reader.joinable());
    watch.reader.join();
    EXPECT_FALSE(watch.readDuringCancel) << "the queue was read while CancelAll walked it";
    EXPECT_TRUE(watch.readDone);
    q.Start(id);
    ASSERT_TRUE(WaitUntil([&] { return q.Count() == 0; }, 20s));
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
    ASSERT_TRUE(WaitUntil([&] { return q.Count() == 0 && c.destroyed == 800; }, 20s));
}

namespace {

// A task of a type and key that records a comparison with a task of another
// type (the queue must ask only tasks of the same type).
class KeyedTask : public CTask {
public:
    KeyedTask(Counters& c, int type, int key, std::atomic<int>& crossTypeCalls)
        : CTask(nullptr, 0), m_c(c), m_key(key), m_cross(crossTypeCalls) {
        SetType(type);
    }
    ~KeyedTask() override { ++m_c.destroyed; }
    bool IsSame(CTask* other) override {
        if (other->GetType() != GetType()) ++m_cross;
        return static_cast<KeyedTask*>(other)->m_key == m_key;
    }
    bool Run() override {
        ++m_c.runs;
        return true;
    }

private:
    Counters& m_c;
    int m_key;
    std::atomic<int>& m_cross;
};

}  // namespace

TEST(AsyncTask, DuplicatesAreRefusedPerTypeAmongManyQueuedKinds) {
    CAsyncTask q;
    q.SetShutdownWait(0, 0);
    Counters c;
    std::atomic<int> cross{0};
    constexpr int kTypes = 6, kKeys = 50;
    std::vector<int> ids;
    for (int key = 0; key < kKeys; ++key)
        for (int type = 0; type < kTypes; ++type)
            ids.push_back(q.PostTask(new KeyedTask(c, 200 + type, key, cross), false));
    for (int id : ids) EXPECT_GT(id, 0) << "a key may repeat in another type";
    // Each (type, key) pair is refused while its task is queued, whatever
    // else is queued.
    struct Case {
        int type, key;
        bool accepted;
    } cases[] = {{200, 0, false}, {205, 49, false}, {203, 17, false}, {206, 0, true}, {200, 50, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE("type " + std::to_string(k.type) + " key " + std::to_string(k.key));
        const int destroyed = c.destroyed;
        const int id = q.PostTask(new KeyedTask(c, k.type, k.key, cross), false);
        EXPECT_EQ(id > 0, k.accepted);
        EXPECT_EQ(c.destroyed - destroyed, k.accepted ? 0 : 1);
    }
    EXPECT_EQ(cross, 0) << "IsSame was asked about a task of another type";
    // Once the queued equal task has left, the same work is accepted again.
    const int first = ids[0];  // type 200, key 0
    EXPECT_TRUE(q.RemoveTask(first));
    EXPECT_GT(q.PostTask(new KeyedTask(c, 200, 0, cross), false), 0);
    EXPECT_EQ(q.PostTask(new KeyedTask(c, 200, 0, cross), false), -1);
    EXPECT_EQ(q.Count(), static_cast<size_t>(kTypes * kKeys + 2));
    EXPECT_EQ(c.runs, 0);
}

namespace {

// A task whose sameness is a key (SameKey), or, without one, a task that
// calls itself the same as every queued task of its type.  IsSame counts
// its calls.
class KeyOrAllTask : public CTask {
public:
    KeyOrAllTask(Counters& c, std::optional<std::string> key, std::atomic<int>& isSameCalls)
        : CTask(nullptr, 0), m_c(c), m_key(std::move(key)), m_calls(isSameCalls) {
        SetType(300);
    }
    ~KeyOrAllTask() override { ++m_c.destroyed; }
    std::optional<std::string> SameKey() const override { return m_key; }
    bool IsSame(CTask* other) override {
        ++m_calls;
        const auto* task = static_cast<KeyOrAllTask*>(other);
        return !m_key || !task->m_key || *task->m_key == *m_key;
    }
    bool Run() override { return true; }

private:
    Counters& m_c;
    std::optional<std::string> m_key;
    std::atomic<int>& m_calls;
};

}  // namespace

TEST(AsyncTask, KeyedTasksAreComparedByKeyWithoutAskingEachQueuedTask) {
    CAsyncTask q;
    q.SetShutdownWait(0, 0);
    Counters c;
    std::atomic<int> calls{0};
    auto post = [&](std::optional<std::string> key) {
        return q.PostTask(new KeyOrAllTask(c, std::move(key), calls), false);
    };
    std::vector<int> ids;
    for (int i = 0; i < 1000; ++i) ids.push_back(post("job-" + std::to_string(i)));
    for (int id : ids) ASSERT_GT(id, 0);
    EXPECT_EQ(post("job-500"), -1) << "an equal key is queued";
    EXPECT_EQ(c.destroyed, 1);
    const int fresh = post("job-1000");
    EXPECT_GT(fresh, 0);
    EXPECT_EQ(calls, 0) << "with only keyed tasks queued, no IsSame is asked";

    // A removed key, and one whose task was removed after a refusal, are
    // free again; the refusal did not take the queued task's key away.
    EXPECT_TRUE(q.RemoveTask(ids[500]));
    EXPECT_GT(post("job-500"), 0);
    EXPECT_EQ(post("job-500"), -1);
    EXPECT_TRUE(q.RemoveTask(fresh));
    EXPECT_GT(post("job-1000"), 0);

    // A post without a key asks IsSame of the queued tasks, keyed or not.
    EXPECT_EQ(post(std::nullopt), -1) << "it calls itself equal to every queued task";
    EXPECT_GT(calls, 0);
    for (int id : ids) q.RemoveTask(id);
    EXPECT_EQ(q.Count(), 2u);  // the second job-500 and job-1000

    // With a task without a key queued in the type, a keyed post asks it.
    CAsyncTask mixed;
    mixed.SetShutdownWait(0, 0);
    const int all = mixed.PostTask(new KeyOrAllTask(c, std::nullopt, calls), false);
    ASSERT_GT(all, 0);
    calls = 0;
    EXPECT_EQ(mixed.PostTask(new KeyOrAllTask(c, "x", calls), false), -1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(mixed.RemoveTask(all));
    EXPECT_GT(mixed.PostTask(new KeyOrAllTask(c, "x", calls), false), 0);
}

TEST(AsyncTask, TypesPostedCancelledAndRemovedAtOnceFromManyThreads) {
    // Each thread works on a type of its own while another cancels
    // everything now and then: every task leaves the queue exactly once.
    CAsyncTask q;
    Counters c;
    std::atomic<int> cross{0}, accepted{0};
    constexpr int kThreads = 4, kPerThread = 300;
    std::atomic<bool> posting{true};
    std::thread canceller([&] {
        while (posting) {
            q.CancelAll(false);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kPerThread; ++k) {
                // Every key twice in a row: the second is refused unless the
                // first has already run and left.
                const int key = k / 2;
                const int id = q.PostTask(new KeyedTask(c, 300 + t, key, cross), k % 3 != 0);
                if (id == -1) continue;
                ++accepted;
                if (k % 5 == 0) q.Cancel(id, k % 2 == 0);
                if (k % 7 == 0) q.RemoveTask(id);
                if (k % 3 == 0) q.Start(id);
            }
        });
    }
    for (auto& th : threads) th.join();
    posting = false;
    canceller.join();
    ASSERT_TRUE(WaitUntil([&] { return q.Count() == 0; }, 20s));
    ASSERT_TRUE(WaitUntil([&] { return c.destroyed == kThreads * kPerThread; }, 20s));
    EXPECT_LE(c.runs, accepted);
    EXPECT_EQ(cross, 0);
}

TEST(AsyncTask, RemovingAHandedTaskNeverDeletesItUnderItsThread) {
    CAsyncTask q;
    q.SetShutdownWait(0, 0);
    Counters c;
    GateTask::release = false;
    // Five conversion tasks fill their pool; the sixth waits in it.
    std::vector<int> ids;
    for (int k = 0; k < 6; ++k)
        ids.push_back(q.PostTask(new GateTask(c, CAsyncTask::kConversionTaskType, k), true));
    ASSERT_TRUE(WaitUntil([&] { return c.runs == 5; }));
    ASSERT_TRUE(q.IsRuning(ids[0]));
    EXPECT_TRUE(q.RemoveTask(ids[0])) << "a running task";
    EXPECT_TRUE(q.RemoveTask(ids[5])) << "a task waiting in its pool";
    EXPECT_FALSE(q.RemoveTask(ids[5]));
    EXPECT_EQ(q.GetTask(ids[0]), nullptr);
    EXPECT_EQ(q.Count(), 4u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c.destroyed, 0) << "both are deleted by their pooled bodies, not by RemoveTask";
    EXPECT_GT(q.PostTask(new GateTask(c, CAsyncTask::kConversionTaskType, 0), false), 0)
        << "a removed task is no longer a duplicate";
    GateTask::release = true;
    ASSERT_TRUE(WaitUntil([&] { return c.destroyed == 6 && q.Count() == 1; }));
    EXPECT_EQ(c.runs, 5) << "the removed task that had not started never runs";
}

TEST(AsyncTask, ShutdownWaitEndsOnceTheLastTaskHasRun) {
    Counters c;
    GateTask::release = false;
    auto* q = new CAsyncTask();
    q->SetShutdownWait(200, 10);  // up to 2 s
    int id = q->PostTask(new GateTask(c, 49, 1), true);
    ASSERT_TRUE(WaitUntil([&] { return q->IsRuning(id); }));
    // The releaser notes when it lets the task finish, so the check that the
    // wait lasted until then does not depend on how the threads are scheduled.
    std::atomic<std::chrono::steady_clock::rep> releasedAt{0};
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        releasedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        GateTask::release = true;
    });
    auto start = std::chrono::steady_clock::now();
    delete q;
    auto end = std::chrono::steady_clock::now();
    releaser.join();
    EXPECT_GE(end.time_since_epoch().count(), releasedAt.load())
        << "the wait ended while the task was still running";
    EXPECT_LT(end - start, 1s) << "the wait went on after the queue was empty";
    // The pooled body deletes the task just after taking it out of the
    // queue, so the wait may end a moment before the deletion.
    EXPECT_TRUE(WaitUntil([&] { return c.destroyed == 1; }));
    EXPECT_EQ(c.runs, 1);
}
