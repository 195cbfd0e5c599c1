// The window kit on a real window offscreen: routes, the mailbox, typed
// task results, results after the window closed and cancels racing results.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/window/windowkit.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace std::chrono_literals;

enum class Act { A, B, C };

TEST(RouteTable, FindsByEventAndSenderAndFirstListedWins) {
    const RouteTable<Act> table = {
        {kEventCommand, L"ok", Act::A},
        {kEventKillFocus, L"ok", Act::B},
        {kEventCommand, L"ok", Act::C},  // listed twice: never found
    };
    struct Case {
        const char* label;
        int event;
        const wchar_t* sender;
        const Route<Act>* expected;
    } cases[] = {
        {"command", kEventCommand, L"ok", &table.Routes()[0]},
        {"other event, same sender", kEventKillFocus, L"ok", &table.Routes()[1]},
        {"unknown sender", kEventCommand, L"cancel", nullptr},
        {"no sender", kEventCommand, L"", nullptr},
        {"unknown event", kEventHover, L"ok", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(table.Find(c.event, c.sender), c.expected) << c.label;
    EXPECT_EQ(table.Duplicate(), &table.Routes()[2]);
    const RouteTable<Act> clean = {{kEventCommand, L"a", Act::A}, {kEventCommand, L"b", Act::A}};
    EXPECT_EQ(clean.Duplicate(), nullptr);
}

// A task of a given type that reports what its body says, on a pool
// thread.
class ScriptedTask : public CTask {
public:
    using Body = std::function<void(ScriptedTask&)>;
    ScriptedTask(int type, Body body) : CTask(CWindowTasks::Sink(), 0), m_body(std::move(body)) {
        SetType(type);
    }
    bool Run() override {
        m_body(*this);
        return true;
    }
    void Report(int code, void* data) { NotifyResult(code, data); }

private:
    Body m_body;
};

// A gate a task waits at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool reached = false;
    void Open() {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m);
        reached = true;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
    }
    bool Reached() {
        std::lock_guard<std::mutex> l(m);
        return reached;
    }
};

constexpr int kTypeList = 9001;
constexpr int kTypeNumber = 9002;
constexpr int kTypeUnhandled = 9003;

class KitWindow : public CZarixWindow {
public:
    KitWindow() : CZarixWindow(L"LAYOUT:XML_SCALE", L"kit") {}
};

class WindowKitTest : public OffscreenWindowTest {
protected:
    WindowKitTest() : OffscreenWindowTest("tests/desktop/uicontrol/fixtures") {}
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        wnd = std::make_unique<KitWindow>();
        ASSERT_TRUE(wnd->Create(nullptr));
        ASSERT_TRUE(wnd->Mailbox()->IsOpen());
    }
    void TearDown() override {
        if (wnd && wnd->IsWindow()) wnd->DestroyWindow();
        wnd.reset();
        // Every task of a test has ended before the next one starts.
        ASSERT_TRUE(PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }));
        OffscreenWindowTest::TearDown();
    }
    std::unique_ptr<KitWindow> wnd;
};

TEST_F(WindowKitTest, TypedResultsReachTheirHandlerOnTheUiThreadAndOthersAreDropped) {
    const std::thread::id ui = std::this_thread::get_id();
    std::vector<std::string> seen;
    wnd->Tasks().On<std::vector<std::string>>(kTypeList, [&](const TaskResult<std::vector<std::string>>& r) {
        EXPECT_EQ(std::this_thread::get_id(), ui);
        ASSERT_NE(r.data, nullptr);
        seen.push_back(std::to_string(r.code) + ":" + r.data->at(0));
    });
    wnd->Tasks().On<NumberInPlace>(kTypeNumber, [&](const TaskResult<NumberInPlace>& r) {
        seen.push_back("number " + std::to_string(r.data->value) + (r.Succeeded() ? " ok" : " failed"));
    });
    std::atomic<int> unhandledReported{0};
    wnd->Tasks().Post(std::make_unique<ScriptedTask>(kTypeList, [](ScriptedTask& t) {
        std::vector<std::string> data{"printers"};
        t.Report(0, &data);
    }));
    wnd->Tasks().Post(std::make_unique<ScriptedTask>(kTypeNumber, [](ScriptedTask& t) {
        t.Report(1, reinterpret_cast<void*>(static_cast<intptr_t>(40001)));
    }));
    wnd->Tasks().Post(std::make_unique<ScriptedTask>(kTypeUnhandled, [&](ScriptedTask& t) {
        t.Report(0, nullptr);
        ++unhandledReported;
    }));
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2 && unhandledReported == 1; }));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"0:printers", "number 40001 failed"}));
}

TEST_F(WindowKitTest, MailboxRunsSendsAndPostsWhileOpenAndDropsThemAfterClose) {
    auto mailbox = wnd->Mailbox();
    std::vector<int> ran;
    // From the UI thread itself a send runs at once, without a message
    // (waiting for its own loop would hang).
    bool inlineRan = false;
    EXPECT_TRUE(mailbox->Send([&] { inlineRan = true; }));
    EXPECT_TRUE(inlineRan);
    bool sent = false;
    std::thread worker([&] {
        sent = mailbox->Send([&] { ran.push_back(1); });
        mailbox->Post([&] { ran.push_back(2); });
        mailbox->Post([&] { ran.push_back(3); });
    });
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 3; }));
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    // A post queued when the window goes is freed unrun; later calls are
    // refused.
    auto held = std::make_shared<int>(7);
    EXPECT_TRUE(mailbox->Post([held, &ran] { ran.push_back(*held); }));
    held.reset();
    std::weak_ptr<int> watch;
    {
        auto probe = std::make_shared<int>(8);
        watch = probe;
        EXPECT_TRUE(mailbox->Post([probe, &ran] { ran.push_back(*probe); }));
    }
    EXPECT_FALSE(watch.expired());
    wnd->DestroyWindow();
    Pump();
    EXPECT_TRUE(watch.expired()) << "the queued call was not freed";
    EXPECT_EQ(ran.size(), 3u);
    bool late = false;
    std::thread([&] { late = mailbox->Send([&] { ran.push_back(9); }) || mailbox->Post([] {}); }).join();
    EXPECT_FALSE(late);
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(WindowKitTest, AResultArrivingAfterTheWindowClosedIsDroppedAndTheTaskWasCancelled) {
    bool handled = false;
    wnd->Tasks().On<std::string>(kTypeList, [&](const TaskResult<std::string>&) { handled = true; });
    Gate gate;
    std::atomic<bool> sawCancel{false};
    const int id = wnd->Tasks().Post(std::make_unique<ScriptedTask>(kTypeList, [&](ScriptedTask& t) {
        gate.Wait();
        sawCancel = t.IsCancelled();
        std::string data = "late";
        t.Report(0, &data);
    }));
    ASSERT_GT(id, 0);
    EXPECT_EQ(wnd->Tasks().Running(), std::set<int>{id});
    ASSERT_TRUE(PumpUntil([&] { return gate.Reached(); }));
    wnd->DestroyWindow();
    wnd.reset();  // the window object is gone too
    gate.Open();
    ASSERT_TRUE(PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }));
    EXPECT_TRUE(sawCancel) << "closing the window cancels its tasks";
    EXPECT_FALSE(handled);
}

TEST_F(WindowKitTest, ACancelRacingAResultNeverRunsTheHandlerAfterTheCancel) {
    // Each round a task reports while the UI thread cancels it; whichever
    // comes first, no handler may run once CancelAll has returned.
    std::atomic<bool> cancelled{false};
    int handledAfterCancel = 0;
    int handled = 0;
    wnd->Tasks().On<int>(kTypeList, [&](const TaskResult<int>& r) {
        ++handled;
        if (cancelled) ++handledAfterCancel;
        EXPECT_EQ(*r.data, 5);
    });
    for (int round = 0; round < 200; ++round) {
        cancelled = false;
        Gate gate;
        wnd->Tasks().Post(std::make_unique<ScriptedTask>(kTypeList, [&](ScriptedTask& t) {
            gate.Wait();
            int data = 5;
            for (int i = 0; i < 3; ++i) t.Report(0, &data);
        }));
        ASSERT_TRUE(PumpUntil([&] { return gate.Reached(); }));
        gate.Open();
        if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round * 5));
        Pump();
        wnd->Tasks().CancelAll();
        cancelled = true;
        ASSERT_TRUE(PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }));
    }
    EXPECT_EQ(handledAfterCancel, 0);
    EXPECT_GT(handled, 0) << "some results came before their cancel";
    // The window still starts tasks after a cancel.
    bool again = false;
    wnd->Tasks().On<int>(kTypeNumber, [&](const TaskResult<int>&) { again = true; });
    wnd->Tasks().Post(std::make_unique<ScriptedTask>(kTypeNumber, [](ScriptedTask& t) {
        int data = 1;
        t.Report(0, &data);
    }));
    EXPECT_TRUE(PumpUntil([&] { return again; }));
}

}  // namespace
