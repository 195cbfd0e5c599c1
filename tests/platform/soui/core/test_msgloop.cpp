// Native windows, message loops, cross-thread sends, timers and filters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sclock.h"
#include "platform/soui/core/ssimplewnd.h"

using namespace SOUI;

namespace {

// Both values lie in the WM_USER + 10 to WM_USER + 99 range that Recorder's map routes to OnUser.
// UM_RECORD + 1 has the same value as UM_MODAL, which matters to handlers that tell messages
// apart.
constexpr UINT UM_RECORD = WM_USER + 10;
constexpr UINT UM_MODAL = WM_USER + 11;

// A window that records the messages it handles (on its own thread).
class Recorder : public CSimpleWnd {
public:
    // Message and wParam pairs in the order handled; for WM_TIMER the second half is the timer id.
    // There is no lock, so another thread must not read this while the window's thread is still
    // running.
    std::vector<std::pair<UINT, WPARAM>> seen;
    // Optional hook, called after the message has been recorded. A hook that destroys the window
    // or starts a nested loop therefore still finds its own message in seen.
    std::function<void(UINT, WPARAM, LPARAM)> onMessage;

    BEGIN_MSG_MAP_EX(Recorder)
    MSG_WM_UI_CALL()
    MSG_WM_TIMER(OnTimer)
    MESSAGE_RANGE_HANDLER_EX(WM_USER + 10, WM_USER + 99, OnUser)
    END_MSG_MAP()

    void OnTimer(UINT_PTR id) {
        seen.emplace_back(WM_TIMER, id);
        if (onMessage) onMessage(WM_TIMER, id, 0);
    }
    // Doubles wParam so that a sender can check that its own value made the round trip: 21 comes
    // back as 42. A hook cannot change this result.
    LRESULT OnUser(UINT msg, WPARAM wp, LPARAM lp) {
        seen.emplace_back(msg, wp);
        if (onMessage) onMessage(msg, wp, lp);
        return static_cast<LRESULT>(wp) * 2;
    }
};

// Runs a UI thread with one Recorder window until the window is destroyed.
class UiThread {
public:
    // Blocks until the new thread has created the window and finished setup, so whatever setup
    // writes can be read once the constructor returns. Setup must not wait for the constructing
    // thread, which is itself waiting here.
    explicit UiThread(std::function<void(Recorder&)> setup = nullptr) {
        // Shared: the thread may still be inside set_value when the
        // constructor returns.
        auto ready = std::make_shared<std::promise<HWND>>();
        auto fut = ready->get_future();
        m_thread = std::thread([this, setup, ready] {
            Recorder wnd;
            wnd.Create(L"ui", 0, 0, 0, 0, 100, 100, nullptr);
            if (setup) setup(wnd);
            ready->set_value(wnd.m_hWnd);
            // The condition refers to the window rather than to a quit message, so the loop ends
            // however the window is destroyed: by Stop or by one of its own handlers.
            SMessageLoop::GetCurrent()->Run([&] { return !wnd.IsWindow(); });
            // Copied out while wnd is still alive, because the window object is a local of this
            // thread and goes when the lambda returns.
            m_seen = wnd.seen;
        });
        m_hWnd = fut.get();
    }
    ~UiThread() { Stop(); }
    // A window can be destroyed only by its own thread, so the destruction is sent there as a
    // call. If the window has already gone, the call is refused and the join just waits for the
    // thread to finish. A second Stop, such as the one from the destructor, returns at the
    // joinable check.
    void Stop() {
        if (!m_thread.joinable()) return;
        SendUiCall(m_hWnd, [this] { DestroyWindow(m_hWnd); });
        m_thread.join();
    }
    HWND hWnd() const { return m_hWnd; }
    // Meaningful only after Stop: the thread fills the list as its last step, and the join makes
    // that write visible here.
    const std::vector<std::pair<UINT, WPARAM>>& Seen() const { return m_seen; }

private:
    std::thread m_thread;
    HWND m_hWnd = nullptr;
    std::vector<std::pair<UINT, WPARAM>> m_seen;
};

// Replaces the clock for the length of one test, so time moves only through Advance. TearDown
// takes the pointer back before the clock member is destroyed.
class FakeClockTest : public testing::Test {
protected:
    void SetUp() override { SetClock(&clock); }
    void TearDown() override { SetClock(nullptr); }
    SFakeClock clock;
};

}  // namespace

TEST(MessageLoop, PostedMessagesArriveInOrderAndSendsRunOnTheWindowThread) {
    // Declared before ui, like the promise below, because the UI thread uses both by reference.
    // Locals are destroyed in reverse order, so ui joins its thread before these go.
    std::thread::id uiId;
    std::promise<void> lastPost;
    UiThread ui([&](Recorder& w) {
        uiId = std::this_thread::get_id();
        w.onMessage = [&](UINT msg, WPARAM wp, LPARAM) {
            if (msg == UM_RECORD && wp == 49) lastPost.set_value();
        };
    });
    for (WPARAM i = 0; i < 50; ++i) ASSERT_TRUE(PostMessage(ui.hWnd(), UM_RECORD, i, 0));
    // A send made after the posts is answered with the handler's result.
    EXPECT_EQ(SendMessage(ui.hWnd(), UM_RECORD + 1, 21, 0), 42);
    std::thread::id ranOn;
    int local = 1;
    EXPECT_TRUE(SendUiCall(ui.hWnd(), [&] {
        ranOn = std::this_thread::get_id();
        local = 2;  // the caller's local, captured by reference
    }));
    EXPECT_EQ(ranOn, uiId);
    EXPECT_EQ(local, 2);
    // The sends above may overtake posted messages, so their return does not prove that the posts
    // were handled. Without this wait, Stop could destroy the window while some of the 50 were
    // still queued.
    lastPost.get_future().wait();
    ui.Stop();
    std::vector<WPARAM> order;
    // The list also holds the UM_RECORD + 1 send, whose place among the posts is not fixed, so it
    // is filtered out before the order is checked.
    for (auto& [msg, wp] : ui.Seen())
        if (msg == UM_RECORD) order.push_back(wp);
    ASSERT_EQ(order.size(), 50u);
    for (WPARAM i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    // The window is gone: everything is refused harmlessly.
    EXPECT_FALSE(IsWindow(ui.hWnd()));
    EXPECT_EQ(SendMessage(ui.hWnd(), UM_RECORD, 1, 0), 0);
    EXPECT_FALSE(PostMessage(ui.hWnd(), UM_RECORD, 1, 0));
    bool ran = false;
    // A refused call reports FALSE and leaves the callable unrun; a null handle below is treated
    // the same way.
    EXPECT_FALSE(SendUiCall(ui.hWnd(), [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(SendUiCall(nullptr, [&] { ran = true; }));
}

TEST(MessageLoop, SendOnTheWindowThreadRunsInline) {
    Recorder w;
    ASSERT_TRUE(w.Create(L"inline", 0, 0, 0, 0, 1, 1, nullptr));
    bool ran = false;
    EXPECT_TRUE(SendUiCall(w, [&] { ran = true; }));
    EXPECT_TRUE(ran);  // before SendUiCall returned, no loop running
    EXPECT_EQ(w.SendMessage(UM_RECORD, 4), 8);
    // WM_USER + 200 is above the map's upper bound of WM_USER + 99, so OnUser does not see it and
    // the result is 0 rather than 8.
    EXPECT_EQ(w.SendMessage(WM_USER + 200, 4), 0);  // not in the map
    // A call object with nothing to run, and then a null pointer in its place, must both be
    // answered with 0 instead of being invoked.
    SUiCall empty;
    EXPECT_EQ(w.SendMessage(WM_UI_CALL, 0, reinterpret_cast<LPARAM>(&empty)), 0);
    EXPECT_EQ(w.SendMessage(WM_UI_CALL, 0, 0), 0);
}

TEST(MessageLoop, SendsFromManyThreadsAreServedInsideANestedLoop) {
    // The UI thread enters a modal loop on a posted message; worker threads
    // send while it runs, and the loop ends once every send has been served.
    constexpr int kThreads = 6, kSends = 40;
    std::atomic<int> served{0};
    std::atomic<int> modalDepthSeen{0};
    std::promise<void> inModal;
    UiThread ui([&](Recorder& w) {
        w.onMessage = [&, pw = &w](UINT msg, WPARAM, LPARAM) {
            if (msg == UM_MODAL) {
                inModal.set_value();
                // Blocks inside the handler until 6 * 40 = 240 sends have been counted. The last
                // send makes the condition true from within its own handler, and its result must
                // still reach the waiting sender.
                SMessageLoop::GetCurrent()->Run([&] { return served.load() == kThreads * kSends; });
            } else if (msg == UM_RECORD) {
                // Handlers run on the UI thread alone, so this separate load and store cannot lose
                // an update. The atomic is for the final read on the test thread.
                modalDepthSeen = std::max(modalDepthSeen.load(), SMessageLoop::GetCurrent()->GetRunDepth());
                ++served;
            }
            (void)pw;
        };
    });
    ASSERT_TRUE(PostMessage(ui.hWnd(), UM_MODAL, 0, 0));
    // The promise is set just before the nested Run, on the thread that would serve the sends. A
    // send arriving in between has to wait for the nested loop, so it cannot be served at depth 1.
    inModal.get_future().wait();
    std::vector<std::thread> workers;
    std::atomic<int> wrongResults{0};
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kSends; ++i) {
                // Gives each send its own value, since i stays below 1000: thread 2, send 3 uses
                // 2003 and expects 4006. A reply delivered to the wrong sender would show up as a
                // wrong result.
                WPARAM v = static_cast<WPARAM>(t * 1000 + i);
                if (SendMessage(ui.hWnd(), UM_RECORD, v, 0) != static_cast<LRESULT>(v * 2)) ++wrongResults;
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrongResults.load(), 0);
    EXPECT_EQ(served.load(), kThreads * kSends);
    EXPECT_EQ(modalDepthSeen.load(), 2);  // served by the nested run
    ui.Stop();
}

TEST(MessageLoop, TwoUiThreadsSendingToEachOtherDoNotDeadlock) {
    UiThread a, b;
    // a's handler sends to b while b's handler sends back to a.
    std::atomic<int> depth{0};
    bool inner = false;
    ASSERT_TRUE(SendUiCall(a.hWnd(), [&] {
        // While a waits here for b, b sends back to a. This completes only if a thread waiting on
        // its own send still serves incoming ones; otherwise each would wait for the other
        // forever.
        inner = SendUiCall(b.hWnd(), [&] {
            depth = 1;
            SendUiCall(a.hWnd(), [&] { depth = 2; });
        });
    }));
    EXPECT_TRUE(inner);
    EXPECT_EQ(depth.load(), 2);
}

TEST(MessageLoop, SenderIsReleasedWhenTheWindowGoesWhileItWaits) {
    std::promise<void> blocked;
    std::atomic<bool> go{false};
    UiThread ui([&](Recorder& w) {
        // The handler holds the UI thread without pumping, so a send made in the meantime stays
        // queued until the window is destroyed under it.
        w.onMessage = [&, pw = &w](UINT msg, WPARAM, LPARAM) {
            if (msg == UM_MODAL) {
                blocked.set_value();
                while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                pw->DestroyWindow();  // the queued send is never served
            }
        };
    });
    PostMessage(ui.hWnd(), UM_MODAL, 0, 0);
    blocked.get_future().wait();
    auto sender = std::async(std::launch::async, [&] { return SendMessage(ui.hWnd(), UM_RECORD, 5, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the send queue up
    go = true;
    // A served send would have returned 10, so 0 shows that the sender was released without an
    // answer. If the sender starts late and finds the window already gone, the result is also 0,
    // so the sleep above does not decide whether the test passes.
    EXPECT_EQ(sender.get(), 0);
    ui.Stop();
    for (auto& [msg, wp] : ui.Seen()) EXPECT_NE(msg, UM_RECORD);
}

TEST_F(FakeClockTest, TimersFireOnTheFakeClock) {
    Recorder w;
    ASSERT_TRUE(w.Create(L"timers", 0, 0, 0, 0, 1, 1, nullptr));
    SMessageLoop* loop = SMessageLoop::GetCurrent();
    EXPECT_EQ(w.SetTimer(1001, 50), 1001u);
    EXPECT_EQ(w.SetTimer(2, 5000), 2u);
    auto ticks = [&](UINT_PTR id) {
        return std::count(w.seen.begin(), w.seen.end(), std::make_pair(WM_TIMER, static_cast<WPARAM>(id)));
    };
    loop->PumpPending();
    EXPECT_TRUE(w.seen.empty());
    // One unit short of the 50 period, so nothing is due; the next Advance(1) lands exactly on it
    // and must fire.
    clock.Advance(49);
    loop->PumpPending();
    EXPECT_EQ(ticks(1001), 0);
    clock.Advance(1);
    loop->PumpPending();
    EXPECT_EQ(ticks(1001), 1);
    // Late by many periods: one tick, then the next period starts.
    clock.Advance(500);
    loop->PumpPending();
    EXPECT_EQ(ticks(1001), 2);
    // The late tick came at 550, which puts the next one at 600. At 599 there is still nothing to
    // fire.
    clock.Advance(49);
    loop->PumpPending();
    EXPECT_EQ(ticks(1001), 2);
    // Setting an id again restarts it; a killed timer stops.
    w.SetTimer(1001, 50);
    // This is 600, when the old timer would have fired. Setting it again at 599 moved the due time
    // to 649.
    clock.Advance(1);
    loop->PumpPending();
    EXPECT_EQ(ticks(1001), 2);
    EXPECT_TRUE(w.KillTimer(1001));
    EXPECT_FALSE(w.KillTimer(1001));
    // Moves the clock to 5600, past the 5000 of timer 2, which ticks once while the killed timer
    // stays silent.
    clock.Advance(5000);
    loop->PumpPending();
    EXPECT_EQ(ticks(1001), 2);
    EXPECT_EQ(ticks(2), 1);
    // Posted messages come before due timers.
    w.seen.clear();
    w.PostMessage(UM_RECORD, 1);
    // The clock reaches 10600, where timer 2 is due again. The post and the tick are now both
    // ready for the same pump, which makes their order observable.
    clock.Advance(5000);
    loop->PumpPending();
    ASSERT_EQ(w.seen.size(), 2u);
    EXPECT_EQ(w.seen[0].first, UM_RECORD);
    EXPECT_EQ(w.seen[1].first, WM_TIMER);
    // A destroyed window's timers go with it.
    w.DestroyWindow();
    EXPECT_EQ(SetTimer(w.m_hWnd, 3, 10), 0u);
    Recorder other;
    ASSERT_TRUE(other.Create(L"other", 0, 0, 0, 0, 1, 1, nullptr));
    // SetTimer returns the id on success and 0 on failure, so an id of 0 could not be told from a
    // failure and is refused.
    EXPECT_EQ(other.SetTimer(0, 10), 0u);
}

TEST_F(FakeClockTest, ALoopWaitingOnAnotherThreadWakesWhenTheFakeClockMoves) {
    std::atomic<int> ticks{0};
    UiThread ui([&](Recorder& w) {
        w.onMessage = [&](UINT msg, WPARAM, LPARAM) {
            if (msg == WM_TIMER) ++ticks;
        };
        // Setup runs on the window's own thread before the constructor returns, so the timer is
        // already running when the test starts to wait.
        w.SetTimer(7, 1000);
    });
    // Nothing fires while the clock stands still, however long we wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks.load(), 0);
    // Called from the test thread while the UI thread sits in its loop. Moving the clock has to
    // wake that loop, since no message is posted to it.
    clock.Advance(1000);
    // Polls in real time for roughly two seconds at the least before giving up, and stops at the
    // first tick.
    for (int i = 0; i < 2000 && ticks.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ticks.load(), 1);
    ui.Stop();
}

TEST(MessageLoop, FiltersSeeMessagesFirstAndMayBeRemovedDuringDispatch) {
    Recorder w;
    ASSERT_TRUE(w.Create(L"filters", 0, 0, 0, 0, 1, 1, nullptr));
    SMessageLoop* loop = SMessageLoop::GetCurrent();
    struct Filter : IMessageFilter {
        std::vector<UINT> seen;
        std::function<BOOL(MSG*)> act;
        BOOL PreTranslateMessage(MSG* m) override {
            seen.push_back(m->message);
            // TRUE swallows the message; FALSE lets it go on to the next filter and then to the
            // window. A filter without act only records.
            return act ? act(m) : FALSE;
        }
    } older, newer;
    loop->AddMessageFilter(&older);
    loop->AddMessageFilter(&newer);
    // The newer filter swallows one message and removes the older filter
    // while filtering it: the older one is not asked about it any more.
    newer.act = [&](MSG* m) {
        if (m->wParam == 1) {
            loop->RemoveMessageFilter(&older);
            return TRUE;
        }
        return FALSE;
    };
    w.PostMessage(UM_RECORD, 0);
    w.PostMessage(UM_RECORD, 1);
    w.PostMessage(UM_RECORD, 2);
    loop->PumpPending();
    // The newer filter saw 0, 1 and 2. The older one saw just 0, having been removed during
    // message 1.
    EXPECT_EQ(newer.seen.size(), 3u);
    EXPECT_EQ(older.seen.size(), 1u);
    ASSERT_EQ(w.seen.size(), 2u);  // 1 was swallowed
    EXPECT_EQ(w.seen[0].second, 0u);
    EXPECT_EQ(w.seen[1].second, 2u);
    // A filter removing itself, and a window handler removing a filter.
    newer.act = [&](MSG*) {
        // The filter is unregistered while its own PreTranslateMessage is still running, so the
        // loop must not touch the entry afterwards. Message 3 is the fourth this filter sees;
        // message 4 reaches the window unfiltered.
        loop->RemoveMessageFilter(&newer);
        return FALSE;
    };
    w.PostMessage(UM_RECORD, 3);
    w.PostMessage(UM_RECORD, 4);
    loop->PumpPending();
    EXPECT_EQ(newer.seen.size(), 4u);
    EXPECT_EQ(w.seen.size(), 4u);
    // Already removed, so the second removal reports FALSE. Neither local filter is still
    // registered when the test ends.
    EXPECT_FALSE(loop->RemoveMessageFilter(&newer));
}

TEST(MessageLoop, QuitEndsNestedRunsAndTheOuterOne) {
    Recorder w;
    ASSERT_TRUE(w.Create(L"quit", 0, 0, 0, 0, 1, 1, nullptr));
    SMessageLoop* loop = SMessageLoop::GetCurrent();
    int innerCode = -1;
    bool innerByQuit = false;
    w.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg == UM_MODAL) {
            PostQuitMessage(3);
            // The condition never becomes true, so only the quit can end this run. The nested run
            // must not use the quit up: the outer Run has to see it too and return the same code,
            // 3.
            innerCode = loop->Run([] { return false; }, &innerByQuit);
        }
    };
    w.PostMessage(UM_MODAL);
    // Still queued when the modal handler asks to quit, so the nested loop delivers it before
    // ending, which makes it the second entry in seen.
    w.PostMessage(UM_RECORD, 9);  // posted before the quit: handled first
    EXPECT_EQ(loop->Run(), 3);
    EXPECT_EQ(innerCode, 3);
    EXPECT_TRUE(innerByQuit);
    EXPECT_EQ(loop->GetRunDepth(), 0);
    ASSERT_EQ(w.seen.size(), 2u);
    EXPECT_EQ(w.seen[1], std::make_pair(UM_RECORD, static_cast<WPARAM>(9)));
}

TEST(SimpleWnd, AHandlerThatClearsTheHandledMarkPassesTheMessageOn) {
    // Two entries for one message: the first declines by clearing the mark,
    // so the second answers; a first entry that keeps the mark answers alone.
    class TwoHandlers : public CSimpleWnd {
    public:
        bool firstDeclines = true;
        std::vector<int> calls;

        BEGIN_MSG_MAP_EX(TwoHandlers)
        MESSAGE_HANDLER_EX(UM_RECORD, OnFirst)
        MESSAGE_HANDLER_EX(UM_RECORD, OnSecond)
        END_MSG_MAP()

        LRESULT OnFirst(UINT, WPARAM, LPARAM) {
            calls.push_back(1);
            // With the mark cleared, the map goes on to the next matching entry and this handler's
            // 10 is dropped in favour of 20.
            if (firstDeclines) SetMsgHandled(FALSE);
            return 10;
        }
        LRESULT OnSecond(UINT, WPARAM, LPARAM) {
            calls.push_back(2);
            return 20;
        }
    } wnd;
    ASSERT_NE(wnd.Create(L"two", 0, 0, 0, 0, 10, 10, nullptr), nullptr);
    EXPECT_EQ(wnd.SendMessage(UM_RECORD), 20);
    EXPECT_EQ(wnd.calls, (std::vector<int>{1, 2}));
    wnd.firstDeclines = false;
    wnd.calls.clear();
    EXPECT_EQ(wnd.SendMessage(UM_RECORD), 10);
    EXPECT_EQ(wnd.calls, (std::vector<int>{1}));
    wnd.DestroyWindow();
}

TEST(SimpleWnd, LifecycleStateAndDeferredFinalMessage) {
    struct Wnd : CSimpleWnd {
        // Points to a log owned by the test, so it can still be read after the window object has
        // deleted itself.
        std::vector<UINT>* log;
        bool failCreate = false;
        bool selfDelete = true;
        explicit Wnd(std::vector<UINT>* l) : log(l) {}
        // Overrides the message entry point directly instead of using a map, so messages that go
        // on to default handling are logged too.
        BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& r, DWORD) override {
            log->push_back(msg);
            if (msg == WM_CREATE && failCreate) {
                r = -1;
                return TRUE;
            }
            if (msg == UM_RECORD) {
                DestroyWindow();  // inside its own message
                // Records 0 here: the window is already gone although its message is still being
                // handled. The object itself must stay alive until this returns, which is why the
                // final message is deferred.
                log->push_back(IsWindow() ? 1 : 0);
                return TRUE;
            }
            return FALSE;
        }
        void OnFinalMessage(HWND) override {
            log->push_back(0xF1A1);
            // Right for the heap object below, which nothing else deletes. An object on the stack
            // has to turn selfDelete off first.
            if (selfDelete) delete this;
        }
    };
    std::vector<UINT> log;
    auto* w = new Wnd(&log);
    HWND h = w->Create(L"t", 0, 0, 10, 20, 100, 50, nullptr);
    ASSERT_TRUE(h);
    CRect rc;
    ASSERT_TRUE(w->GetWindowRect(&rc));
    // Create takes a position and a size, while the rectangle holds edges: 10 + 100 = 110 and 20 +
    // 50 = 70.
    EXPECT_EQ(rc, CRect(10, 20, 110, 70));
    EXPECT_FALSE(w->IsWindowVisible());
    w->ShowWindow(SW_SHOW);
    EXPECT_TRUE(w->IsWindowVisible());
    // SWP_NOMOVE makes the two zeros for the position ignored, so only the size and the topmost
    // state change.
    w->SetWindowPos(HWND_TOPMOST, 0, 0, 300, 200, SWP_NOMOVE);
    EXPECT_TRUE(w->IsTopMost());
    w->GetClientRect(&rc);
    EXPECT_EQ(rc, CRect(0, 0, 300, 200));
    w->ModifyStyle(WS_BORDER, 0);
    EXPECT_EQ(w->GetStyle() & WS_BORDER, 0u);
    w->SendMessage(UM_RECORD);  // destroys itself; deleted once the message has returned
    // Shown, it becomes the active window; destroyed, it hands the activation on.
    EXPECT_EQ(log, (std::vector<UINT>{WM_CREATE, WM_SHOWWINDOW, WM_ACTIVATE, WM_SIZE, UM_RECORD, WM_ACTIVATE,
                                      WM_DESTROY, WM_NCDESTROY, 0, 0xF1A1}));
    // Uses the saved handle, because w was deleted during the send and must not be touched again.
    EXPECT_FALSE(IsWindow(h));

    // WM_CREATE answering -1: no window.
    std::vector<UINT> log2;
    Wnd failing(&log2);
    failing.failCreate = true;
    failing.selfDelete = false;
    EXPECT_EQ(failing.Create(L"f", 0, 0, 0, 0, 1, 1, nullptr), nullptr);
    EXPECT_FALSE(failing.IsWindow());
    // The refused creation still runs the whole teardown, final message included, so cleanup
    // placed there also covers a failed Create.
    EXPECT_EQ(log2, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY, 0xF1A1}));
}

TEST(SimpleWnd, OwnedWindowsGoFirstAndOtherThreadsCannotDestroy) {
    std::vector<std::string> order;
    struct Wnd : CSimpleWnd {
        std::vector<std::string>* order;
        std::string name;
        BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT&, DWORD) override {
            if (msg == WM_DESTROY) order->push_back(name);
            return FALSE;
        }
    } owner, child;
    owner.order = child.order = &order;
    owner.name = "owner", child.name = "child";
    ASSERT_TRUE(owner.Create(L"o", 0, 0, 0, 0, 1, 1, nullptr));
    // The last argument makes owner the owner of this window, which ties its lifetime to the
    // owner's.
    ASSERT_TRUE(child.Create(L"c", 0, 0, 0, 0, 1, 1, owner));
    EXPECT_EQ(child.GetOwner(), owner.m_hWnd);
    std::thread([&] {
        // The refused destruction writes a message to stderr; capturing it keeps the expected
        // complaint out of the test output.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(DestroyWindow(owner));
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(IsWindow(owner));
        EXPECT_FALSE(IsWindowOfCurrentThread(owner));
    }).join();
    // WM_CLOSE without a handler destroys the window.
    owner.SendMessage(WM_CLOSE);
    // Closing the owner destroys the owned window first, so the child's WM_DESTROY is logged
    // before the owner's.
    EXPECT_EQ(order, (std::vector<std::string>{"child", "owner"}));
    EXPECT_FALSE(child.IsWindow());
}

TEST(SimpleWnd, BackendSeesNativeChangesAndCopyDataGoesThroughTheMessenger) {
    struct Backend : SOffscreenBackend {
        std::vector<std::string> log;
        void OnCreate(HWND, const SWndCreateInfo& i) override {
            log.push_back("create " + WideToUtf8(i.title.sv()));
        }
        void OnDestroy(HWND) override { log.push_back("destroy"); }
        void OnShow(HWND, bool v) override { log.push_back(v ? "show" : "hide"); }
        void OnMove(HWND, const CRect& r) override { log.push_back("move " + std::to_string(r.Width())); }
        void OnSetText(HWND, const SStringW& t) override { log.push_back("text " + WideToUtf8(t.sv())); }
        void OnStyleChanged(HWND, DWORD, DWORD) override { log.push_back("style"); }
    } backend;
    SetWndBackend(&backend);
    {
        // The inner scope ends the window's life while the backend is still installed, so the
        // destruction on leaving it is logged as "destroy".
        CSimpleWnd w;
        ASSERT_TRUE(w.Create(L"a", WS_VISIBLE, 0, 0, 0, 5, 5, nullptr));
        w.SetWindowText(L"b");
        w.MoveWindow(0, 0, 7, 5);
        w.ShowWindow(SW_HIDE);
        EXPECT_EQ(w.GetWindowText(), L"b");
    }
    SetWndBackend(nullptr);
    EXPECT_EQ(backend.log,
              (std::vector<std::string>{"create a", "show", "text b", "move 7", "hide", "destroy"}));

    UINT taskbar = RegisterWindowMessage(L"TaskbarCreated");
    EXPECT_GE(taskbar, 0xC000u);
    // Names differing only in case give the same message number, a different name gives another,
    // and an empty name is refused with 0.
    EXPECT_EQ(RegisterWindowMessage(L"taskbarcreated"), taskbar);
    EXPECT_NE(RegisterWindowMessage(L"Other"), taskbar);
    EXPECT_EQ(RegisterWindowMessage(L""), 0u);
}

TEST(MessageLoop, AnApplicationRunsItsWindowsOnAThreadOfItsOwn) {
    // The setup library's case: the toolkit on a thread that is not the
    // process's first; another thread hands it work and closes the window.
    std::promise<HWND> ready;
    // Starts at a value that a normal end does not give, so the 0 checked below must have come
    // from Run.
    int exitCode = -1;
    std::thread wizard([&] {
        SApplication app(nullptr, nullptr, L"Zarix_ZarixPrinterSetup_Class");
        Recorder main;
        main.Create(L"wizard", 0, 0, 0, 0, 10, 10, nullptr);
        // The handle is published before the loop starts. A call sent right away simply waits
        // until app.Run serves it.
        ready.set_value(main.m_hWnd);
        exitCode = app.Run(main);
    });
    HWND h = ready.get_future().get();
    std::thread::id ranOn;
    EXPECT_TRUE(SendUiCall(h, [&] { ranOn = std::this_thread::get_id(); }));
    // Read before the join, since a joined thread object no longer holds the id of the thread it
    // ran.
    EXPECT_EQ(ranOn, wizard.get_id());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DestroyWindow(h));  // not from this thread
    EXPECT_NE(testing::internal::GetCapturedStderr().find("another thread"), std::string::npos);
    // Posting is allowed from any thread. Recorder has no entry for WM_CLOSE, so the default
    // handling destroys the window on its own thread, and that lets app.Run return.
    EXPECT_TRUE(PostMessage(h, WM_CLOSE, 100, 0));
    wizard.join();
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(IsWindow(h));
}
