// Events of the toolkit: EventArgs and its typed form TplEventArgs, the
// subscriber slots, and SEventSet, the per-object table of events with their
// subscribers.
//
// An event class names its id and name once:
//   SEVENT_BEGIN(EventColorChange, 17000, on_color_change)
//       COLORREF crColor = 0;
//   SEVENT_END()
// Events are reference counted (they may travel to the UI thread
// asynchronously) and may carry program records by value.
#pragma once

#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sobjref.h"
#include "platform/soui/core/sstring.h"

namespace SOUI {

class SObject;

class EventArgs : public TObjRefImpl<IObjRef> {
public:
    // idFrom and nameFrom are taken from the sender when there is one.
    explicit EventArgs(SObject* pSender);

    virtual int GetID() const = 0;
    virtual LPCWSTR GetName() const = 0;

    SObject* sender;    // the object that fired the event (not owned)
    int idFrom;         // the sender's id
    SStringW nameFrom;  // the sender's name
    UINT handled;       // the number of subscribers that handled it
    BOOL bubbleUp;      // whether it goes on to the owner/host after the sender

protected:
    ~EventArgs() override = default;
};

template <class T>
class TplEventArgs : public EventArgs {
public:
    explicit TplEventArgs(SObject* pSender) : EventArgs(pSender) {}
    int GetID() const override { return T::EventID; }
    LPCWSTR GetName() const override { return T::EventName(); }
};

#define EVENTID(evt) (evt::EventID)
#define SOUI_WIDEN_(text) L##text
#define SOUI_WIDEN(text) SOUI_WIDEN_(text)
#define SEVENT_BEGIN(evt, id, name)                                      \
    class evt : public ::SOUI::TplEventArgs<evt> {                       \
    public:                                                              \
        enum { EventID = id };                                           \
        static ::SOUI::LPCWSTR EventName() { return SOUI_WIDEN(#name); } \
        explicit evt(::SOUI::SObject* pSender = nullptr) : ::SOUI::TplEventArgs<evt>(pSender) {}
#define SEVENT_END() \
    }                \
    ;

// A subscriber: called with the event, answers whether it handled it.
struct ISlotFunctor {
    virtual ~ISlotFunctor() = default;
    virtual bool operator()(EventArgs* e) = 0;
    virtual ISlotFunctor* Clone() const = 0;
    // The same subscriber: same function on the same object.
    virtual bool Equal(const ISlotFunctor& other) const = 0;
};

// A member function of an object.  The handler takes the event class it
// expects; an event of another class is not passed to it.
template <class T, class A, class R>
class MemberFunctionSlot : public ISlotFunctor {
public:
    using Fn = R (T::*)(A*);
    MemberFunctionSlot(Fn fn, T* obj) : m_fn(fn), m_obj(obj) {}
    bool operator()(EventArgs* e) override {
        A* a = dynamic_cast<A*>(e);
        if (!a) return false;
        if constexpr (std::is_void_v<R>) {
            (m_obj->*m_fn)(a);
            return true;
        } else {
            return static_cast<bool>((m_obj->*m_fn)(a));
        }
    }
    ISlotFunctor* Clone() const override { return new MemberFunctionSlot(*this); }
    bool Equal(const ISlotFunctor& other) const override {
        auto* o = dynamic_cast<const MemberFunctionSlot*>(&other);
        return o && o->m_obj == m_obj && o->m_fn == m_fn;
    }

private:
    Fn m_fn;
    T* m_obj;
};

class FreeFunctionSlot : public ISlotFunctor {
public:
    using Fn = bool (*)(EventArgs*);
    explicit FreeFunctionSlot(Fn fn) : m_fn(fn) {}
    bool operator()(EventArgs* e) override { return m_fn(e); }
    ISlotFunctor* Clone() const override { return new FreeFunctionSlot(*this); }
    bool Equal(const ISlotFunctor& other) const override {
        auto* o = dynamic_cast<const FreeFunctionSlot*>(&other);
        return o && o->m_fn == m_fn;
    }

private:
    Fn m_fn;
};

template <class T, class A, class R>
MemberFunctionSlot<T, A, R> Subscriber(R (T::*fn)(A*), T* obj) {
    return MemberFunctionSlot<T, A, R>(fn, obj);
}
inline FreeFunctionSlot Subscriber(bool (*fn)(EventArgs*)) {
    return FreeFunctionSlot(fn);
}

// The events an object offers and their subscribers.  Used on the thread
// that owns the object; not locked.
class SEventSet {
public:
    SEventSet() = default;
    SEventSet(const SEventSet&) = delete;
    SEventSet& operator=(const SEventSet&) = delete;

    // False when an event with that id exists already.
    bool addEvent(int id, LPCWSTR name);
    template <class E>
    bool addEvent() {
        return addEvent(E::EventID, E::EventName());
    }
    bool removeEvent(int id);
    void removeAllEvents();
    bool isEventPresent(int id) const;
    // The id of the event with that name, or 0.
    int GetEventID(const SStringW& name) const;

    // False when the event has not been added, or when the same subscriber
    // (the same function on the same object) is already subscribed: a
    // subscriber is called at most once per firing however often it
    // subscribes.
    bool subscribeEvent(int id, const ISlotFunctor& slot);
    bool subscribeEvent(const SStringW& name, const ISlotFunctor& slot) {
        return subscribeEvent(GetEventID(name), slot);
    }
    template <class T, class A, class R>
    bool subscribeEvent(int id, R (T::*fn)(A*), T* obj) {
        return subscribeEvent(id, Subscriber(fn, obj));
    }
    bool unsubscribeEvent(int id, const ISlotFunctor& slot);
    size_t GetSubscriberCount(int id) const;

    // Calls the subscribers of e's event in subscription order; each one
    // that handles it adds one to e.handled.  A subscriber removed by an
    // earlier one during the firing is not called.  Nothing happens for an
    // event that has not been added or while the set is muted.
    void FireEvent(EventArgs& e);
    void SetMutedState(bool muted) { m_muted = muted; }
    bool IsMuted() const { return m_muted; }

private:
    struct Event {
        SStringW name;
        std::vector<std::shared_ptr<ISlotFunctor>> slots;
    };
    std::map<int, Event> m_events;
    bool m_muted = false;
};

}  // namespace SOUI
