// SNotifyCenter: process-wide events delivered on the UI thread.
//
// The program creates one centre on its UI thread (the thread that runs the
// loop of its windows) and deletes it there.  Objects register an event map
// (_HandleEvent) for their lifetime with TAutoEventMapReg, or subscribe to
// one event.  An event must be added (addEvent) before it is fired.
// Firing from another thread is carried to the UI thread: FireEventSync
// waits there until the handlers have run, FireEventAsync queues the event
// and returns.  Queued events are served by whatever loop runs on the UI
// thread, modal loops included, so they reach dialogs that wait in one.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/soui/core/sevent.h"
#include "platform/soui/core/slock.h"
#include "platform/soui/core/ssimplewnd.h"

namespace SOUI {

class SNotifyCenter {
public:
    // Must be made on the UI thread; at most one at a time.
    SNotifyCenter();
    ~SNotifyCenter();
    SNotifyCenter(const SNotifyCenter&) = delete;
    SNotifyCenter& operator=(const SNotifyCenter&) = delete;

    static SNotifyCenter* getSingletonPtr();

    bool addEvent(int id, LPCWSTR name);
    template <class E>
    bool addEvent() {
        return addEvent(E::EventID, E::EventName());
    }
    bool removeEvent(int id);
    bool isEventPresent(int id) const;
    // Subscribers of one event; change them on the UI thread only.
    bool subscribeEvent(int id, const ISlotFunctor& slot);
    bool unsubscribeEvent(int id, const ISlotFunctor& slot);

    // Event maps receive every event fired, after the event's own
    // subscribers, in registration order.  The same map twice is refused.
    bool RegisterEventMap(const ISlotFunctor& slot);
    bool UnregisterEventMap(const ISlotFunctor& slot);

    // Fires e on the UI thread and answers once it has been handled; false
    // when the event has not been added or the UI thread's window is gone.
    bool FireEventSync(EventArgs* e);
    // Queues e for the UI thread (the centre takes its own reference) and
    // returns at once; false when the event has not been added.
    bool FireEventAsync(EventArgs* e);

    HWND GetHwnd() const { return m_wnd.m_hWnd; }

private:
    class NotifyWnd : public CSimpleWnd {
    public:
        explicit NotifyWnd(SNotifyCenter* owner) : m_owner(owner) {}
        BOOL ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM lParam, LRESULT& lResult, DWORD) override;
        SNotifyCenter* m_owner;
    };
    static constexpr UINT UM_FIRE_SYNC = WM_USER + 0x5A0;
    static constexpr UINT UM_FIRE_ASYNC = WM_USER + 0x5A1;

    void FireNow(EventArgs* e);

    mutable SCriticalSection m_lock;  // guards m_events, m_maps and m_pending
    SEventSet m_events;
    std::vector<std::shared_ptr<ISlotFunctor>> m_maps;
    std::deque<EventArgs*> m_pending;  // queued by FireEventAsync, one reference each
    NotifyWnd m_wnd{this};
};

// Registers T::_HandleEvent(EventArgs*) with the notify centre from
// construction to destruction.  Derive the window class from it.
template <class T>
class TAutoEventMapReg {
public:
    TAutoEventMapReg() {
        if (SNotifyCenter* nc = SNotifyCenter::getSingletonPtr())
            nc->RegisterEventMap(Subscriber(&TAutoEventMapReg::OnEvent, this));
    }
    ~TAutoEventMapReg() {
        if (SNotifyCenter* nc = SNotifyCenter::getSingletonPtr())
            nc->UnregisterEventMap(Subscriber(&TAutoEventMapReg::OnEvent, this));
    }
    TAutoEventMapReg(const TAutoEventMapReg&) = delete;
    TAutoEventMapReg& operator=(const TAutoEventMapReg&) = delete;

private:
    bool OnEvent(EventArgs* e) { return static_cast<T*>(this)->_HandleEvent(e) != 0; }
};

}  // namespace SOUI
