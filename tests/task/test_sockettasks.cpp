// The keep-alive tasks of the push connection against the local cloud, with
// a manual clock in place of their waits: the heartbeat and the close frame
// of its end, reconnecting after the listener comes back (0, 5 and 30 s
// later), the printer status pass when the other process's presence object
// goes, and a cancelled task that does not keep its successor out.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <thread>

#include "platform/namedobject/namedobject.h"
#include "task/presence.h"
#include "task/sockettask.h"
#include "tests/platform/process/testenv.h"
#include "tests/socket/pushtesthelpers.h"
#include "tests/task/manualsockettimer.h"

using namespace pushtest;

namespace {

class SocketTaskTest : public PushCloudTest {
protected:
    void SetUp() override {
        PushCloudTest::SetUp();
        queue.SetShutdownWait(50, 100);
    }

    // A failed assertion leaves the test with its tasks still waiting on
    // their timers: they are cancelled and gone before the timers are.
    void TearDown() override {
        queue.CancelAll(true);
        EXPECT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }));
        PushCloudTest::TearDown();
    }

    // Cancels the test's tasks when a test leaves, by a failed assertion too,
    // before the client and the sink they were given go.
    struct TaskStop {
        CAsyncTask& queue;
        ~TaskStop() {
            queue.CancelAll(true);
            ustest::WaitUntil([&] { return queue.Count() == 0; });
        }
    };

    // A timer that outlives every task of the test.
    ManualTimer& NewTimer() { return timers.emplace_back(); }

    template <class Task>
    Task* Post(ManualTimer* timer, CWebSocketClient* client) {
        auto* task = new Task(nullptr);
        task->SetTimer(timer);
        task->SetClient(client);
        EXPECT_GT(queue.PostTask(task, true), 0);
        return task;
    }

    int Closes() {
        int n = 0;
        for (const auto& m : Cloud().PushMessages(0, 0, "in")) n += m.isMember("close") ? 1 : 0;
        return n;
    }

    std::list<ManualTimer> timers;
    CAsyncTask queue;
};

TEST_F(SocketTaskTest, HeartbeatEveryPeriodAndOneCloseFrameWhenCancelled) {
    RecordingSink sink;
    auto client = SignedInClient(&sink);
    ManualTimer& timer = NewTimer();
    CSocketHeartTask* task = Post<CSocketHeartTask>(&timer, client.get());
    TaskStop stop{queue};
    ASSERT_TRUE(timer.WaitForWaits(1));
    ASSERT_TRUE(timer.Advance(CSocketHeartTask::kPeriodMs - 1, false));
    std::this_thread::sleep_for(Ms(50));
    EXPECT_TRUE(Received(SOCKET_ACTION_HEART).empty()) << "the first heartbeat leaves after the full period";
    ASSERT_TRUE(timer.Advance(1));
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_HEART, 1));
    ASSERT_TRUE(timer.Advance(CSocketHeartTask::kPeriodMs));
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_HEART, 2));

    // Not signed in: no heartbeat.
    const UserInfo user = CUserInfo::GetUserInfo();
    CUserInfo::ClearUserInfo();
    ASSERT_TRUE(timer.Advance(CSocketHeartTask::kPeriodMs));
    CUserInfo::SetUserInfo(user, false);
    EXPECT_EQ(Received(SOCKET_ACTION_HEART).size(), 2u);

    EXPECT_EQ(Closes(), 0);
    queue.Cancel(task->GetId(), true);
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, 1));
    ASSERT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }));
    EXPECT_EQ(Closes(), 1);
}

TEST_F(SocketTaskTest, TheDaemonReconnectsAfterTheListenerComesBack) {
    for (int downMs : {0, 5000, 30000}) {
        SCOPED_TRACE(downMs);
        ASSERT_TRUE(Cloud().Reset());
        SignIn("demo");
        RecordingSink sink;
        auto client = SignedInClient(&sink);
        ManualTimer& timer = NewTimer();
        CSocketDaemonTask* task = Post<CSocketDaemonTask>(&timer, client.get());
        TaskStop stop{queue};
        // The first check runs at once, finds the connection signed in and
        // leaves it alone.
        ASSERT_TRUE(timer.WaitForWaits(2));
        EXPECT_EQ(Cloud().PushConnections().size(), 1u);
        EXPECT_EQ(client->GetState(), SOCKET_STATE_SIGNED_IN);

        ASSERT_TRUE(Cloud().PushListener(false));
        ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, 1));
        // While the listener is away, every period tries again and fails.
        int elapsed = 0;
        size_t closes = 1;
        for (; elapsed + CSocketDaemonTask::kPeriodMs <= downMs; elapsed += CSocketDaemonTask::kPeriodMs) {
            ASSERT_TRUE(timer.Advance(CSocketDaemonTask::kPeriodMs));
            ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, ++closes)) << "attempt after " << elapsed;
            ASSERT_TRUE(WaitState(*client, SOCKET_STATE_CLOSED));
        }
        if (downMs > elapsed) {
            ASSERT_TRUE(timer.Advance(downMs - elapsed, false));
            elapsed = downMs;
        }
        ASSERT_TRUE(Cloud().PushListener(true));
        // The next pass, at most one period later, makes it anew.
        ASSERT_TRUE(timer.Advance(CSocketDaemonTask::kPeriodMs - (elapsed % CSocketDaemonTask::kPeriodMs)));
        EXPECT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
        // The state changes before the sink hears of the sign-in.
        EXPECT_TRUE(sink.WaitFor(SOCKET_ACTION_LOGIN, 2));
        EXPECT_EQ(sink.Count(SOCKET_ACTION_CLOSED), closes);
        EXPECT_EQ(sink.Count(SOCKET_ACTION_LOGIN), 2u);
        EXPECT_EQ(OpenConnections(), 1);
        queue.Cancel(task->GetId(), true);
        ASSERT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }));
    }
}

TEST_F(SocketTaskTest, ThePeersPresenceGoingRunsOneStatusPassEachTime) {
    testenv::TempDir runtime;
    testenv::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
    std::atomic<int> passes{0};
    CSocketSyncTask::SetStatusPass([&] { ++passes; });
    for (bool service : {false, true}) {
        SCOPED_TRACE(service ? "service" : "desktop program");
        CAppContext::GetInstance().SetServiceMode(service);
        passes = 0;
        ManualTimer& timer = NewTimer();
        CSocketSyncTask* task = Post<CSocketSyncTask>(&timer, nullptr);
        TaskStop stop{queue};
        ASSERT_TRUE(timer.WaitForWaits(1));
        const wchar_t* peerName = service ? kDesktopPresenceObject : kServicePresenceObject;
        const wchar_t* ownName = service ? kServicePresenceObject : kDesktopPresenceObject;

        // Never seen: nothing, whatever else exists.
        auto own = platform::NamedObject::Create(ownName);
        ASSERT_TRUE(own);
        ASSERT_TRUE(timer.Advance(CSocketSyncTask::kPeriodMs));
        EXPECT_EQ(passes, 0);

        for (int round = 1; round <= 2; ++round) {
            auto peer = platform::NamedObject::Create(peerName);
            ASSERT_TRUE(peer);
            ASSERT_TRUE(timer.Advance(CSocketSyncTask::kPeriodMs));
            peer.reset();
            ASSERT_TRUE(timer.Advance(CSocketSyncTask::kPeriodMs));
            EXPECT_EQ(passes, round);
            ASSERT_TRUE(timer.Advance(CSocketSyncTask::kPeriodMs));
            EXPECT_EQ(passes, round) << "once per disappearance";
        }
        // Not signed in: the watch does nothing.
        auto peer = platform::NamedObject::Create(peerName);
        const UserInfo user = CUserInfo::GetUserInfo();
        ASSERT_TRUE(timer.Advance(CSocketSyncTask::kPeriodMs));
        CUserInfo::ClearUserInfo();
        peer.reset();
        ASSERT_TRUE(timer.Advance(CSocketSyncTask::kPeriodMs));
        EXPECT_EQ(passes, 2);
        CUserInfo::SetUserInfo(user, false);

        queue.Cancel(task->GetId(), true);
        ASSERT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }));
    }
    CAppContext::GetInstance().SetServiceMode(false);
    CSocketSyncTask::SetStatusPass(nullptr);
}

// Blocks every wait until opened, so that a cancelled task stays queued.
class GateTimer : public ISocketTaskTimer {
public:
    bool Wait(CTaskEvent&, int) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_open; });
        --m_waiting;
        return true;
    }
    // Waits until n tasks are held at the gate (running, not just queued).
    bool WaitForWaiting(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, Ms(10000), [&] { return m_waiting >= n; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
    int m_waiting = 0;
};

TEST_F(SocketTaskTest, ACancelledTaskStillQueuedDoesNotRefuseTheNextOne) {
    GateTimer gate;
    // A failed step below still lets the held tasks end.
    struct OpenAtEnd {
        GateTimer& gate;
        CAsyncTask& queue;
        ~OpenAtEnd() {
            queue.CancelAll(true);
            gate.Open();
        }
    } openAtEnd{gate, queue};
    auto post = [&](CSocketKeepAliveTask* task) {
        task->SetTimer(&gate);
        return queue.PostTask(task, true);
    };
    const int heart = post(new CSocketHeartTask(nullptr));
    const int daemon = post(new CSocketDaemonTask(nullptr));
    ASSERT_GT(heart, 0);
    ASSERT_GT(daemon, 0);
    EXPECT_EQ(post(new CSocketHeartTask(nullptr)), -1) << "a second task of a kind while one is queued";
    EXPECT_GT(post(new CSocketSyncTask(nullptr)), 0) << "another kind";
    ASSERT_TRUE(gate.WaitForWaiting(3)) << "all three running";

    queue.Cancel(heart, true);
    queue.Cancel(daemon, true);
    EXPECT_EQ(queue.Count(), 3u) << "the cancelled tasks are still queued";
    EXPECT_GT(post(new CSocketHeartTask(nullptr)), 0);
    EXPECT_GT(post(new CSocketDaemonTask(nullptr)), 0);
    EXPECT_EQ(post(new CSocketDaemonTask(nullptr)), -1);
    queue.CancelAll(true);
    gate.Open();
    ASSERT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }));
}

}  // namespace
