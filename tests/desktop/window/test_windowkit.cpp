// The window kit on a real window offscreen: routes, the mailbox, tasks with
// their typed continuations and progress, results after the window closed,
// cancels racing results and in a fixed order, the hooks of a window's life
// and the main window's close.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/window/windowkit.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/snotifycenter.h"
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
        // A pointer into the table itself, so the comparison tells which entry was found, not just
        // which action it has.
        const Route<Act>* expected;
    } cases[] = {
        {"command", kEventCommand, L"ok", &table.Routes()[0]},
        {"other event, same sender", kEventKillFocus, L"ok", &table.Routes()[1]},
        {"unknown sender", kEventCommand, L"cancel", nullptr},
        {"no sender", kEventCommand, L"", nullptr},
        {"unknown event", kEventHover, L"ok", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(table.Find(c.event, c.sender), c.expected) << c.label;
    // Reports the later entry of the pair, the one that Find passes over.
    EXPECT_EQ(table.Duplicate(), &table.Routes()[2]);
    // Two senders may share an action; only the pair of event and sender has to be unique.
    const RouteTable<Act> clean = {{kEventCommand, L"a", Act::A}, {kEventCommand, L"b", Act::A}};
    EXPECT_EQ(clean.Duplicate(), nullptr);
}

// A task of a given type that declares what it reports and reports what
// its body says, on a pool thread.
template <class Data = NoData, class Failure = Data, class Reported = NoProgress>
class Scripted : public CTask, public TaskReports<Data, Failure, Reported> {
public:
    using Body = std::function<void(Scripted&)>;
    // The sink is the one of the window kit, so what the body reports goes through CWindowTasks
    // like the report of a real task. The type is set here because the tests reuse a few fixed
    // numbers.
    Scripted(int type, Body body) : CTask(CWindowTasks::Sink(), 0), m_body(std::move(body)) { SetType(type); }
    // The body receives the task itself, so that it can report through it and ask whether it was
    // cancelled.
    bool Run() override {
        m_body(*this);
        return true;
    }
    void Progress(double percent) {
        // The percentage is sent as a share of 100, so 25 arrives as 25. Without a sink the
        // progress is dropped.
        if (ITaskSink* sink = Sink()) sink->OnTaskProgress(this, percent, 100);
    }

private:
    Body m_body;
};

// A gate a task waits at until the test opens it.
struct Gate {
    // Guards both flags, which the test and the pool thread read and write.
    std::mutex m;
    std::condition_variable cv;
    // Never goes back to false, so a gate serves one wait and a test with rounds needs a new one
    // for each round.
    bool open = false;
    bool reached = false;
    void Open() {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m);
        // Tells the test that the task is now inside its body on a pool thread, not still waiting
        // to be started.
        reached = true;
        cv.notify_all();
        // The condition is checked before sleeping, so an Open that came first is not missed. The
        // lock is released while waiting; otherwise neither Open nor Reached could get in.
        cv.wait(l, [&] { return open; });
    }
    bool Reached() {
        std::lock_guard<std::mutex> l(m);
        return reached;
    }
};

// A type does not pick the continuation: the first test posts kTypeList with several different
// data types, and each result goes to the continuation posted with its own task.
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
        // A test may have destroyed the window already, or the whole object with it, so both are
        // checked.
        if (wnd && wnd->IsWindow()) wnd->DestroyWindow();
        // The window goes before the wait for the tasks, because its closing cancels them. The
        // wait pumps the queue, since a worker may be waiting for the UI thread to take its
        // report.
        wnd.reset();
        // Every task of a test has ended before the next one starts.
        ASSERT_TRUE(PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }));
        OffscreenWindowTest::TearDown();
    }
    std::unique_ptr<KitWindow> wnd;
};

TEST_F(WindowKitTest, ResultsReachTheirTasksContinuationTypedOnTheUiThreadAndOthersAreDropped) {
    const std::thread::id ui = std::this_thread::get_id();
    // Touched only by continuations, which run on the UI thread, so it needs no lock.
    std::vector<std::string> seen;
    wnd->Tasks().Post(
        std::make_unique<Scripted<std::vector<std::string>>>(kTypeList,
                                                             [](auto& t) {
                                                                 // The report passes a pointer to this local, so the
                                                                 // continuation copies the text out and keeps no
                                                                 // pointer to it.
                                                                 std::vector<std::string> data{"printers"};
                                                                 ReportResult(t, 0, &data);
                                                             }),
        [&](const TaskResult<std::vector<std::string>>& r) {
            EXPECT_EQ(std::this_thread::get_id(), ui);
            ASSERT_NE(r.data, nullptr);
            seen.push_back(std::to_string(r.code) + ":" + r.data->at(0));
        });
    wnd->Tasks().Post(
        std::make_unique<Scripted<NumberInPlace>>(kTypeNumber,
                                                  [](auto& t) { ReportResult(t, 1, NumberInPlace{40001}); }),
        [&](const TaskResult<NumberInPlace>& r) {
            // Code 1 is a failure, yet the number is still delivered, which gives "number 40001
            // failed".
            seen.push_back("number " + std::to_string(r.data->value) + (r.Succeeded() ? " ok" : " failed"));
        });
    // A task whose failure reports another type than its success: the
    // continuation sees each only as its own type.
    for (int code : {0, 7}) {
        wnd->Tasks().Post(
            std::make_unique<Scripted<std::string, int>>(kTypeList,
                                                         [code](auto& t) {
                                                             if (code == 0) {
                                                                 std::string file = "stamped.pdf";
                                                                 // Code 0 fills only data, which gives "stamped
                                                                 // stamped.pdf"; " +failure" would be added if the
                                                                 // failure pointer were set as well.
                                                                 ReportSuccess(t, &file);
                                                             } else {
                                                                 int reply = 50005;
                                                                 // Code 7 fills only failure, which gives "refused
                                                                 // 50005". A string read as an int, or the reverse,
                                                                 // would be the result of mixing the two up.
                                                                 ReportFailure(t, code, &reply);
                                                             }
                                                         }),
            [&](const TaskResult<std::string, int>& r) {
                if (r.Succeeded())
                    seen.push_back("stamped " + (r.data ? *r.data : "?") + (r.failure ? " +failure" : ""));
                else
                    seen.push_back("refused " + std::to_string(r.failure ? *r.failure : -1) +
                                   (r.data ? " +data" : ""));
            });
    }
    // A task whose failure reports the same type as its success: the
    // continuation sees the failed task's report both as its data and as
    // its failure.
    wnd->Tasks().Post(
        std::make_unique<Scripted<std::vector<std::string>>>(kTypeList,
                                                             [](auto& t) {
                                                                 std::vector<std::string> data{"offline"};
                                                                 ReportResult(t, 3, &data);
                                                             }),
        [&](const TaskResult<std::vector<std::string>>& r) {
            // Compares the pointers, not the contents: with equal types, data and failure have to
            // be the same object.
            seen.push_back("failed " + std::to_string(r.code) + ":" + (r.data ? r.data->at(0) : "no data") +
                           (r.failure == r.data ? "" : " (failure differs)"));
        });
    std::atomic<int> unhandledReported{0};
    // Posted without a continuation. The counter rises only after ReportResult has returned, so it
    // also shows that a report nobody takes does not hold up its worker.
    wnd->Tasks().Post(std::make_unique<Scripted<>>(kTypeUnhandled, [&](auto& t) {
        ReportResult(t, 0);
        ++unhandledReported;
    }));
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 5 && unhandledReported == 1; }));
    // Pool tasks may finish in any order, so the entries are sorted before they are compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"0:printers", "failed 3:offline", "number 40001 failed",
                                              "refused 50005", "stamped stamped.pdf"}));
}

TEST_F(WindowKitTest, ProgressReachesItsContinuationUntilTheResultCame) {
    std::vector<double> progress;
    bool done = false;
    Gate gate;
    wnd->Tasks().Post(
        std::make_unique<Scripted<int, int, PercentProgress>>(kTypeList,
                                                              [&](auto& t) {
                                                                  t.Progress(25);
                                                                  t.Progress(50);
                                                                  // Holds the result back until the test has seen both
                                                                  // steps of progress.
                                                                  gate.Wait();
                                                                  int data = 1;
                                                                  ReportResult(t, 0, &data);
                                                                  t.Progress(
                                                                      99);  // after its result: not shown
                                                              }),
        [&](const TaskResult<int>&) { done = true; }, [&](double percent) { progress.push_back(percent); });
    ASSERT_TRUE(PumpUntil([&] { return progress.size() == 2; }));
    gate.Open();
    // Waiting for the result alone would be too early: the task still sends 99 after it. Once the
    // count is 0 that call has been made, and the Pump below would deliver anything it left
    // behind.
    ASSERT_TRUE(PumpUntil([&] { return done && CAsyncTask::GetInstance().Count() == 0; }));
    Pump();
    EXPECT_EQ(progress, (std::vector<double>{25, 50}));
}

TEST_F(WindowKitTest, MailboxRunsSendsAndPostsWhileOpenAndDropsThemAfterClose) {
    auto mailbox = wnd->Mailbox();
    std::vector<int> ran;
    // From the UI thread itself a send runs at once, without a message
    // (waiting for its own loop would hang).
    bool inlineRan = false;
    EXPECT_TRUE(mailbox->Send([&] { inlineRan = true; }));
    EXPECT_TRUE(inlineRan);
    // A plain bool is enough, because the worker writes it and the test reads it only after the
    // join.
    bool sent = false;
    std::thread worker([&] {
        // Send returns when its function has run or was refused, so 1 is in the list before the
        // two posts are even queued; the posts then keep their order.
        sent = mailbox->Send([&] { ran.push_back(1); });
        mailbox->Post([&] { ran.push_back(2); });
        mailbox->Post([&] { ran.push_back(3); });
    });
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == 3; }));
    // Must follow the pumping: the worker's Send waits for this thread's queue, so joining first
    // would leave both waiting for each other.
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    // A post queued when the window goes is freed unrun; later calls are
    // refused.
    auto held = std::make_shared<int>(7);
    // No Pump between here and DestroyWindow, or the two posts would run while the mailbox is
    // still open.
    EXPECT_TRUE(mailbox->Post([held, &ran] { ran.push_back(*held); }));
    held.reset();
    std::weak_ptr<int> watch;
    {
        auto probe = std::make_shared<int>(8);
        watch = probe;
        EXPECT_TRUE(mailbox->Post([probe, &ran] { ran.push_back(*probe); }));
    }
    // The block has ended and the test's own pointer with it, so the queued call is now the only
    // thing that keeps the probe alive.
    EXPECT_FALSE(watch.expired());
    wnd->DestroyWindow();
    Pump();
    EXPECT_TRUE(watch.expired()) << "the queued call was not freed";
    EXPECT_EQ(ran.size(), 3u);
    bool late = false;
    // Post is reached only if Send was refused, so false means that both were. Joining without
    // pumping works because a closed mailbox refuses at once instead of waiting for the UI thread.
    std::thread([&] { late = mailbox->Send([&] { ran.push_back(9); }) || mailbox->Post([] {}); }).join();
    EXPECT_FALSE(late);
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(WindowKitTest, AResultArrivingAfterTheWindowClosedIsDroppedAndTheTaskWasCancelled) {
    bool handled = false;
    Gate gate;
    std::atomic<bool> sawCancel{false};
    const int id = wnd->Tasks().Post(std::make_unique<Scripted<std::string>>(kTypeList,
                                                                             [&](auto& t) {
                                                                                 gate.Wait();
                                                                                 // Read after the gate, which opens only when the
                                                                                 // window has been destroyed, so a cancel made by the
                                                                                 // closing must be visible by now.
                                                                                 sawCancel = t.IsCancelled();
                                                                                 std::string data = "late";
                                                                                 ReportResult(t, 0, &data);
                                                                             }),
                                     [&](const TaskResult<std::string>&) { handled = true; });
    ASSERT_GT(id, 0);
    EXPECT_EQ(wnd->Tasks().Running(), std::set<int>{id});
    // Makes sure the body is running. A task cancelled before its start would not test a late
    // result.
    ASSERT_TRUE(PumpUntil([&] { return gate.Reached(); }));
    wnd->DestroyWindow();
    wnd.reset();  // the window object is gone too
    gate.Open();
    // The body refers to gate and sawCancel, which are locals of this test, so it has to end
    // before they are read and go away.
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
    // Counts the calls that come after CancelAll has returned. The flag is set only after that
    // return, so a handler that runs before or during the cancel is allowed.
    const auto onDone = [&](const TaskResult<int>& r) {
        ++handled;
        if (cancelled) ++handledAfterCancel;
        EXPECT_EQ(*r.data, 5);
    };
    for (int round = 0; round < 200; ++round) {
        cancelled = false;
        // New in each round, and the wait at the round's end keeps it alive until the task that
        // refers to it has finished.
        Gate gate;
        wnd->Tasks().Post(std::make_unique<Scripted<int>>(kTypeList,
                                                          [&](auto& t) {
                                                              gate.Wait();
                                                              int data = 5;
                                                              // Reports three times, so that a cancel can also
                                                              // fall between two reports of one task.
                                                              for (int i = 0; i < 3; ++i)
                                                                  ReportResult(t, 0, &data);
                                                          }),
                          onDone);
        ASSERT_TRUE(PumpUntil([&] { return gate.Reached(); }));
        gate.Open();
        // Shifts the moment of the cancel: odd rounds wait from 5 microseconds (round 1) to 995
        // (round 199), even rounds go on without a pause.
        if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round * 5));
        // Handles the results that have arrived by now; those still to come meet the cancel.
        Pump();
        wnd->Tasks().CancelAll();
        cancelled = true;
        ASSERT_TRUE(PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }));
    }
    EXPECT_EQ(handledAfterCancel, 0);
    // Without this the test would also pass if every cancel came first and no handler ran at all.
    EXPECT_GT(handled, 0) << "some results came before their cancel";
    // The window still starts tasks after a cancel.
    bool again = false;
    wnd->Tasks().Post(std::make_unique<Scripted<int>>(kTypeNumber,
                                                      [](auto& t) {
                                                          int data = 1;
                                                          ReportResult(t, 0, &data);
                                                      }),
                      [&](const TaskResult<int>&) { again = true; });
    EXPECT_TRUE(PumpUntil([&] { return again; }));
}

// Waits, without serving the UI thread's queue, until a worker's waiting
// send has reached it.
bool WaitForASendOnTheQueue() {
    // Gives up after 10 seconds, so that a send that never comes fails the test instead of hanging
    // it.
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Asks only whether there is work, not whose it is. Both tests that use this therefore Pump
    // first, so that older messages do not end the wait too soon.
    while (!SOUI::QueueHasWork(nullptr)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_F(WindowKitTest, AResultWaitingWhileItsTaskIsCancelledIsNeverHandled) {
    // In this order: the task reports while the UI thread is busy, the UI
    // thread cancels the task, then serves its queue, where the result waits.
    Pump();
    bool handled = false;
    std::atomic<bool> reporting{false};
    wnd->Tasks().Post(std::make_unique<Scripted<int>>(kTypeList,
                                                      [&](auto& t) {
                                                          int data = 5;
                                                          // Set just before the report, so the test knows that
                                                          // the task was started and not cancelled while still
                                                          // waiting for a thread.
                                                          reporting = true;
                                                          ReportResult(t, 0, &data);
                                                      }),
                      [&](const TaskResult<int>&) { handled = true; });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!reporting && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    // Up to here the test only sleeps. PumpUntil would serve the queue and handle the result
    // before the cancel, which is the order this test must avoid.
    ASSERT_TRUE(WaitForASendOnTheQueue());
    wnd->Tasks().CancelAll();
    // Serves the queue for the first time since the report, so the waiting result now gets its
    // turn and must be dropped.
    ASSERT_TRUE(PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }));
    Pump();
    EXPECT_FALSE(handled) << "the result of a cancelled task reached its continuation";
}

TEST_F(WindowKitTest, AMailboxClosedWhileASendWaitsRunsNothingAndTheSendFails) {
    Pump();
    auto mailbox = wnd->Mailbox();
    bool ran = false;
    // Starts at -1 for "no answer yet"; then 1 means that the send succeeded and 0 that it failed.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = mailbox->Send([&] { ran = true; }) ? 1 : 0; });
    ASSERT_TRUE(WaitForASendOnTheQueue());
    // The window lives on; its mailbox closes before the send's turn.
    mailbox->Close();
    // Pumps before the join, because the worker is still inside Send and waits for its message to
    // be served.
    ASSERT_TRUE(PumpUntil([&] { return answer >= 0; }));
    worker.join();
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(ran);
}

// A dialog of the kit that records its life.
class LifeDialog : public CZarixDialog {
public:
    // With keepOnMainClose the dialog does not call the base handler when the main window closes,
    // and so stays open.
    explicit LifeDialog(bool keepOnMainClose = false)
        : CZarixDialog(L"LAYOUT:XML_SCALE", L"kit"), m_keep(keepOnMainClose) {}
    // The hooks in the order they ran. The test compares the whole list, so a missing, repeated or
    // misplaced hook shows.
    std::vector<std::string> life;
    bool answered = false;

protected:
    void OnInitDialog() override { life.push_back(Mailbox()->IsOpen() ? "init, open" : "init, closed"); }
    void OnOpened() override {
        life.push_back("opened at " + std::to_string(GetScale()));
        // A task started here reports back.
        Tasks().Post(std::make_unique<Scripted<int>>(kTypeList,
                                                     [](auto& t) {
                                                         int data = 3;
                                                         ReportResult(t, 0, &data);
                                                     }),
                     [this](const TaskResult<int>& r) { answered = r.data && *r.data == 3; });
    }
    bool OnTimer(SOUI::UINT_PTR id) override {
        // Other timers are left to the base by returning false.
        if (id != 77) return false;
        // Stopped at its first tick, so "timer" is recorded once.
        KillTimer(id);
        life.push_back("timer");
        return true;
    }
    void OnMainWindowClose() override {
        life.push_back("main window closes");
        // The base handler is what ends the dialog, with kEndCancel as the test shows; leaving it
        // out is all that keeping the dialog takes.
        if (!m_keep) CZarixDialog::OnMainWindowClose();
    }
    void OnDestroying() override { life.push_back("destroying"); }

private:
    bool m_keep;
};

TEST_F(WindowKitTest, ADialogsHooksRunInTheirOrderAndTheMainWindowsCloseEndsItUnlessItKeepsItself) {
    // The scale of 150 comes back in the entry "opened at 150", which shows that the dialog knows
    // its scale by the time it has opened.
    SOUI::SVirtualScreen::SetMonitors({{SOUI::CRect(0, 0, 1920, 1080), SOUI::CRect(0, 0, 1920, 1040), 150}});
    SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr();
    ASSERT_NE(center, nullptr);
    // Registered before it is fired and removed again at the end, so the notification centre is
    // left without it for later tests.
    center->addEvent<EventMianDlgClose>();
    auto fireMainClose = [&] {
        EventMianDlgClose evt;
        center->FireEventSync(&evt);
    };
    for (bool keep : {false, true}) {
        LifeDialog dlg(keep);
        // DoModal returns only when the dialog has ended, so everything that happens meanwhile is
        // queued here first and runs, in order, from the modal loop.
        IdleScript script;
        bool stillOpen = false;
        // The timer is set to 1 and the clock advanced by 20, so it is due within this step.
        script.Then([&] {
            dlg.SetTimer(77, 1);
            Advance(20);
        });
        // The task has to answer before the close is fired; a result that arrives after the
        // closing would be dropped.
        script.Then([&] { PumpUntil([&] { return dlg.answered; }); });
        script.Then(fireMainClose);
        // The dialog that keeps itself is still open here and has to be ended by hand, or DoModal
        // would not return. Its kEndOk differs from the kEndCancel of the main window's close.
        script.Then([&] {
            stillOpen = dlg.IsWindow() != FALSE;
            if (stillOpen) dlg.EndDialog(kEndOk);
        });
        const intptr_t code = dlg.DoModal(nullptr);
        EXPECT_EQ(code, keep ? kEndOk : kEndCancel) << keep;
        EXPECT_EQ(stillOpen, keep);
        EXPECT_TRUE(dlg.answered) << "a task posted when the dialog opened did not report back";
        // One list for both cases: the keeping dialog is told of the close too and goes through
        // the same destruction, only later.
        EXPECT_EQ(dlg.life, (std::vector<std::string>{"init, open", "opened at 150", "timer",
                                                      "main window closes", "destroying"}))
            << keep;
    }
    center->removeEvent(EventMianDlgClose::EventID);
}

// A window of the kit that records the hooks of its showing, sizing,
// presses and commands; kOwnCommand is the only menu id it takes.
class HookWindow : public CZarixWindow {
public:
    // The test sends it with an extra high word, 0x10000 | 611 = 66147, of which the low 16 bits
    // give 611 again.
    static constexpr SOUI::UINT kOwnCommand = 611;
    HookWindow() : CZarixWindow(L"LAYOUT:XML_SCALE", L"kit") {}
    std::vector<std::string> seen;

protected:
    void OnShown(bool shown) override { seen.push_back(shown ? "shown" : "hidden"); }
    void OnResized(WindowSizing sizing) override {
        static const char* const kNames[] = {"restored", "minimised", "maximised", "other"};
        // The enum value is the index, so the names must stand in the order of WindowSizing, and a
        // new value there needs a name here.
        seen.push_back(kNames[static_cast<int>(sizing)]);
    }
    // A double click arrives here too. The test's y of 0xFFFE is 65534 unsigned; as a signed
    // 16-bit number it is 65534 - 65536 = -2.
    void OnPressed(SOUI::CPoint at) override {
        seen.push_back("pressed " + std::to_string(at.x) + "," + std::to_string(at.y));
    }
    bool OnTrayIconPressed() override {
        seen.push_back("tray");
        return true;
    }
    // Records the id before deciding, so a command that is not taken (612) is seen as well.
    bool OnMenuCommand(SOUI::UINT id) override {
        seen.push_back("command " + std::to_string(id));
        return id == kOwnCommand;
    }
};

TEST_F(WindowKitTest, ShowingSizingPressesAndCommandsReachTheirHooks) {
    HookWindow hooks;
    ASSERT_TRUE(hooks.Create(nullptr));
    // Starts from hidden, so that the first step is a real change; what this records is cleared
    // before that step.
    hooks.ShowWindow(SOUI::SW_HIDE);
    Pump();
    struct Step {
        const char* label;
        std::function<void()> act;
        std::vector<std::string> expected;
    } steps[] = {
        {"show", [&] { hooks.ShowWindow(SOUI::SW_SHOW); }, {"shown"}},
        {"maximise", [&] { hooks.ShowWindow(SOUI::SW_SHOWMAXIMIZED); }, {"maximised"}},
        {"minimise", [&] { hooks.ShowWindow(SOUI::SW_MINIMIZE); }, {"minimised"}},
        {"restore", [&] { hooks.ShowWindow(SOUI::SW_RESTORE); }, {"restored"}},
        {"hide", [&] { hooks.ShowWindow(SOUI::SW_HIDE); }, {"hidden"}},
        // Negative coordinates stay negative (signed 16 bits each).
        {"press",
         [&] { hooks.SendMessage(SOUI::WM_LBUTTONDOWN, 0, SOUI::MAKELPARAM(12, 0xFFFE)); },
         {"pressed 12,-2"}},
        {"double click",
         [&] { hooks.SendMessage(SOUI::WM_LBUTTONDBLCLK, 0, SOUI::MAKELPARAM(30, 40)); },
         {"pressed 30,40"}},
        {"tray icon", [&] { hooks.SendMessage(WM_TRAY_SHOWMAIN, 0, 0); }, {"tray"}},
        // Only the low word is the id.
        {"own menu command",
         [&] { hooks.SendMessage(SOUI::WM_COMMAND, 0x10000 | HookWindow::kOwnCommand, 0); },
         {"command 611"}},
        {"other menu command", [&] { hooks.SendMessage(SOUI::WM_COMMAND, 612, 0); }, {"command 612"}},
        // A control's notice names the control: no menu command.
        {"control notice", [&] { hooks.SendMessage(SOUI::WM_COMMAND, 611, 1234); }, {}},
    };
    // Each step starts from the state the one before left, so their order matters: restore, for
    // example, needs the minimised window.
    for (Step& step : steps) {
        hooks.seen.clear();
        step.act();
        Pump();
        // The whole list is compared, so an extra hook fails the step too; the control notice,
        // with its non-zero last argument, must leave the list empty.
        EXPECT_EQ(hooks.seen, step.expected) << step.label;
    }
    // The window is a local object, so it is destroyed before its hooks and its list go out of
    // scope.
    hooks.DestroyWindow();
}

}  // namespace
