// Events, event sets and the notify centre.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/soui/core/snotifycenter.h"
#include "platform/soui/core/stimeline.h"

using namespace SOUI;

namespace {

// The macro takes the class, its id and its name without quotes; GetName returns that name as a
// wide string.
SEVENT_BEGIN(EventMianDlgClose, 10030001, on_event_maindlg_close)
SEVENT_END()

struct PrintInfo {
    std::wstring fileName;
    std::vector<int> pages;
};

// Carries a program record by value.
SEVENT_BEGIN(EventMCItemSubBtnClick, 13026, on_mclistview_item_empty)
int code = 0;
PrintInfo info;
SEVENT_END()

SEVENT_BEGIN(EventMCItemCountChange, 13025, on_mclistview_item_empty)
int count = 0;
SEVENT_END()

template <class E>
SAutoRefPtr<E> MakeEvent() {
    // Attach takes over the reference a new object is born with, so the caller holds exactly one.
    // QueuedEventsAreReleasedWhenTheCentreGoes counts on that number.
    SAutoRefPtr<E> e;
    e.Attach(new E);
    return e;
}

// The handlers differ in the event class they take and in what they return: OnClick answers true,
// OnOther answers false and takes the base class, and OnCount has no result at all.
struct Adapter {
    std::vector<std::string> calls;
    bool OnClick(EventMCItemSubBtnClick* e) {
        calls.push_back("click " + std::to_string(e->code) + " " + WideToUtf8(e->info.fileName));
        return true;
    }
    bool OnOther(EventArgs*) {
        calls.push_back("other");
        return false;
    }
    void OnCount(EventMCItemCountChange* e) { calls.push_back("count " + std::to_string(e->count)); }
};

}  // namespace

TEST(EventSet, DuplicateSubscribersAreRefusedAndEventsMustBeAdded) {
    SEventSet set;
    Adapter a, b;
    EXPECT_FALSE(
        set.subscribeEvent(EVENTID(EventMCItemSubBtnClick), &Adapter::OnClick, &a));  // not added yet
    ASSERT_TRUE(set.addEvent<EventMCItemSubBtnClick>());
    // An id can be added only once, and the second try leaves the first in place.
    EXPECT_FALSE(set.addEvent<EventMCItemSubBtnClick>());
    ASSERT_TRUE(set.addEvent<EventMCItemCountChange>());
    // Adapters subscribe again on every binding: the same member function on
    // the same object is taken once.
    EXPECT_TRUE(set.subscribeEvent(EVENTID(EventMCItemSubBtnClick), &Adapter::OnClick, &a));
    EXPECT_FALSE(set.subscribeEvent(EVENTID(EventMCItemSubBtnClick), &Adapter::OnClick, &a));
    EXPECT_TRUE(set.subscribeEvent(EVENTID(EventMCItemSubBtnClick), &Adapter::OnClick, &b));
    EXPECT_TRUE(set.subscribeEvent(EVENTID(EventMCItemSubBtnClick), &Adapter::OnOther, &a));
    // OnClick on a, OnClick on b and OnOther on a make three; the refused repeat is not counted.
    EXPECT_EQ(set.GetSubscriberCount(EVENTID(EventMCItemSubBtnClick)), 3u);
    // Subscribing by name; two events share a name, the first id answers.
    EXPECT_TRUE(set.subscribeEvent(L"on_mclistview_item_empty", Subscriber(&Adapter::OnCount, &a)) ||
                set.subscribeEvent(EVENTID(EventMCItemCountChange), Subscriber(&Adapter::OnCount, &a)));

    auto e = MakeEvent<EventMCItemSubBtnClick>();
    EXPECT_EQ(e->GetID(), 13026);
    EXPECT_STREQ(e->GetName(), L"on_mclistview_item_empty");
    EXPECT_STREQ(MakeEvent<EventMianDlgClose>()->GetName(), L"on_event_maindlg_close");
    e->code = 1;
    e->info = PrintInfo{L"报告.pdf", {1, 2, 3}};
    set.FireEvent(*e);
    // Counts the subscribers that answered true, not those called: three ran, and OnClick on a and
    // on b give 2.
    EXPECT_EQ(e->handled, 2u);  // OnOther answered false
    EXPECT_EQ(a.calls, (std::vector<std::string>{"click 1 报告.pdf", "other"}));
    EXPECT_EQ(b.calls, (std::vector<std::string>{"click 1 报告.pdf"}));

    // A handler of another event class is not called with this one.
    SEventSet typed;
    typed.addEvent<EventMCItemCountChange>();
    // Id and handler do not fit together here: the id belongs to the count event, while OnClick
    // takes the click event. When the event is fired the handler is passed over and handled stays
    // 0.
    typed.subscribeEvent(EVENTID(EventMCItemCountChange), &Adapter::OnClick, &b);
    auto count = MakeEvent<EventMCItemCountChange>();
    typed.FireEvent(*count);
    EXPECT_EQ(count->handled, 0u);

    // Subscribers are compared by function and object, so a newly made one finds the one stored
    // earlier. The second try finds nothing left to remove.
    EXPECT_TRUE(set.unsubscribeEvent(EVENTID(EventMCItemSubBtnClick), Subscriber(&Adapter::OnClick, &a)));
    EXPECT_FALSE(set.unsubscribeEvent(EVENTID(EventMCItemSubBtnClick), Subscriber(&Adapter::OnClick, &a)));
    // b is still subscribed, but a muted set calls nobody, so its list stays at the one entry from
    // before.
    set.SetMutedState(true);
    set.FireEvent(*e);
    EXPECT_EQ(b.calls.size(), 1u);
}

TEST(EventSet, ASubscriberRemovedDuringFiringIsNotCalled) {
    SEventSet set;
    set.addEvent<EventMianDlgClose>();
    struct Sub {
        SEventSet* set;
        Sub* victim = nullptr;
        int calls = 0;
        bool On(EventArgs*) {
            ++calls;
            if (victim) set->unsubscribeEvent(EVENTID(EventMianDlgClose), Subscriber(&Sub::On, victim));
            return true;
        }
    } first{&set}, second{&set};
    // first was subscribed first and runs first. From its handler it removes second from the very
    // list being fired. second must then not be called in this round either, as the object behind
    // a removed subscriber may be gone.
    first.victim = &second;
    set.subscribeEvent(EVENTID(EventMianDlgClose), &Sub::On, &first);
    set.subscribeEvent(EVENTID(EventMianDlgClose), &Sub::On, &second);
    auto e = MakeEvent<EventMianDlgClose>();
    set.FireEvent(*e);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(e->handled, 1u);
}

namespace {

// A dialog that waits in a modal loop until the main window's close event
// reaches its event map; it records the thread and depth it got it on.
class FakeDialog : public TAutoEventMapReg<FakeDialog> {
public:
    // 0 means the dialog is still open. DoModal waits for any other value, so 0 cannot serve as a
    // result.
    int endCode = 0;
    int depthSeen = 0;
    std::thread::id threadSeen;
    // Nothing in the test subscribes a dialog by hand: the base class links it to the notify
    // centre, and an event fired there arrives here.
    BOOL _HandleEvent(EventArgs* e) {
        if (e->GetID() == EVENTID(EventMianDlgClose)) {
            endCode = IDCANCEL;
            // The depth tells which loop delivered the event: 2 stands for a loop running inside
            // another one.
            depthSeen = SMessageLoop::GetCurrent()->GetRunDepth();
            threadSeen = std::this_thread::get_id();
            return TRUE;
        }
        return FALSE;
    }
    int DoModal() {
        SMessageLoop::GetCurrent()->Run([this] { return endCode != 0; });
        return endCode;
    }
};

}  // namespace

TEST(NotifyCenter, AsyncEventFromAWorkerReachesDialogsInNestedModalLoops) {
    SNotifyCenter nc;
    ASSERT_EQ(SNotifyCenter::getSingletonPtr(), &nc);
    ASSERT_TRUE(nc.addEvent<EventMianDlgClose>());
    // Not added: refused.
    EXPECT_FALSE(nc.FireEventAsync(MakeEvent<EventMCItemCountChange>()));

    FakeDialog outer;
    int innerResult = 0, outerResult = 0;
    FakeDialog* innerPtr = nullptr;
    std::thread worker;
    // The outer dialog's loop opens an inner dialog (from a posted call);
    // a worker then fires the close event; both dialogs end.
    std::function<void()> openInner = [&] {
        // Lives in this call only. DoModal below returns before the dialog is destroyed, so its
        // loop never outlives it.
        FakeDialog inner;
        innerPtr = &inner;
        // The worker may fire before or after the inner loop has started. The event is queued, so
        // the loop finds it in either case.
        worker = std::thread([&nc] { EXPECT_TRUE(nc.FireEventAsync(MakeEvent<EventMianDlgClose>())); });
        innerResult = inner.DoModal();
        EXPECT_EQ(inner.depthSeen, 2);
        EXPECT_EQ(inner.threadSeen, std::this_thread::get_id());
        innerPtr = nullptr;
    };
    ASSERT_TRUE(PostMessage(nc.GetHwnd(), WM_UI_CALL, 0, 0));  // harmless: not served there
    // Runs the callback from a window message, which puts the inner DoModal inside the outer
    // dialog's loop.
    struct Opener : CSimpleWnd {
        std::function<void()>* fn;
        BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT&, DWORD) override {
            if (msg != WM_USER + 50) return FALSE;
            (*fn)();
            return TRUE;
        }
    } opener;
    opener.fn = &openInner;
    ASSERT_TRUE(opener.Create(L"opener", 0, 0, 0, 0, 1, 1, nullptr));
    // Posted before any loop runs; the message waits in the queue until the outer DoModal fetches
    // it.
    opener.PostMessage(WM_USER + 50);
    outerResult = outer.DoModal();
    // The thread has surely been started by now, because the outer loop ends only after the close
    // event that this thread fires.
    worker.join();
    EXPECT_EQ(innerResult, IDCANCEL);
    EXPECT_EQ(outerResult, IDCANCEL);
    EXPECT_EQ(outer.depthSeen, 2);  // delivered inside the inner loop
}

TEST(NotifyCenter, SyncFireFromAWorkerWaitsForTheUiThread) {
    // The centre and its subscribers live on a UI thread of their own.
    std::promise<SNotifyCenter*> made;
    // One promise hands the centre to the test thread, the other tells the UI thread to finish.
    std::promise<void> done;
    std::atomic<int> handled{0};
    std::thread::id uiId;
    std::thread ui([&] {
        SNotifyCenter nc;
        nc.addEvent<EventMCItemSubBtnClick>();
        uiId = std::this_thread::get_id();
        struct Map {
            std::atomic<int>* handled;
            std::thread::id* uiId;
            bool On(EventArgs* e) {
                EXPECT_EQ(std::this_thread::get_id(), *uiId);
                // The handler receives the base class and has to cast to reach the record. Two
                // pages show that the content came across.
                auto* click = dynamic_cast<EventMCItemSubBtnClick*>(e);
                if (click && click->info.pages.size() == 2) ++*handled;
                return true;
            }
        } map{&handled, &uiId};
        EXPECT_TRUE(nc.RegisterEventMap(Subscriber(&Map::On, &map)));
        EXPECT_FALSE(nc.RegisterEventMap(Subscriber(&Map::On, &map)));
        // Given out only when the event is added and the map registered, so the test thread cannot
        // fire too early.
        made.set_value(&nc);
        auto doneFut = done.get_future();
        // Waiting zero seconds only looks at the future, so the loop is not held up by its own end
        // condition.
        SMessageLoop::GetCurrent()->Run(
            [&] { return doneFut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_TRUE(nc.UnregisterEventMap(Subscriber(&Map::On, &map)));
    });
    SNotifyCenter* nc = made.get_future().get();
    auto e = MakeEvent<EventMCItemSubBtnClick>();
    e->info.pages = {4, 5};
    EXPECT_TRUE(nc->FireEventSync(e));
    EXPECT_EQ(handled.load(), 1);  // already handled when FireEventSync returned
    EXPECT_EQ(e->handled, 1u);
    done.set_value();
    PostMessage(nc->GetHwnd(), WM_NULL, 0, 0);  // wake the loop to see done
    ui.join();
    // The singleton pointer is cleared when the centre is destroyed.
    EXPECT_EQ(SNotifyCenter::getSingletonPtr(), nullptr);
}

TEST(NotifyCenter, QueuedEventsAreReleasedWhenTheCentreGoes) {
    auto e = MakeEvent<EventMianDlgClose>();
    {
        SNotifyCenter nc;
        nc.addEvent<EventMianDlgClose>();
        ASSERT_TRUE(nc.FireEventAsync(e));
        // One reference is e, the other belongs to the queue. No loop runs in this test, so the
        // event is never delivered and the centre has to give up its reference when it goes.
        EXPECT_EQ(e->GetRefCount(), 2);
    }
    EXPECT_EQ(e->GetRefCount(), 1);
}

TEST(Timeline, EveryHandlerOncePerFrameWithChangesDuringTheFrame) {
    STimelineHandlersMgr mgr;
    struct Handler : ITimelineHandler {
        STimelineHandlersMgr* mgr;
        std::vector<std::string>* log;
        std::string name;
        std::function<void()> act;
        void OnNextFrame() override {
            // Logged before act runs, so a handler that removes itself still appears for this
            // frame.
            log->push_back(name);
            if (act) act();
        }
    };
    std::vector<std::string> log;
    Handler a{}, b{}, c{};
    a.mgr = b.mgr = c.mgr = &mgr;
    a.log = b.log = c.log = &log;
    a.name = "a", b.name = "b", c.name = "c";
    EXPECT_TRUE(mgr.RegisterTimelineHandler(&a));
    EXPECT_FALSE(mgr.RegisterTimelineHandler(&a));
    EXPECT_TRUE(mgr.RegisterTimelineHandler(&b));
    // a (a finished animation) removes itself and b, and starts c.
    a.act = [&] {
        mgr.UnregisterTimelineHandler(&a);
        mgr.UnregisterTimelineHandler(&b);
        mgr.RegisterTimelineHandler(&c);
    };
    // Only a runs: b is removed before its turn, and c, added during the frame, has to wait for
    // the next.
    mgr.OnNextFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    // a and b are gone by now, so this frame adds c alone to the log.
    mgr.OnNextFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(mgr.UnregisterTimelineHandler(&c));
    EXPECT_TRUE(mgr.IsEmpty());
}
