/*
 * Keeps a table of events by id, each with its subscribers, and calls them when an event is fired.
 * An event has to be added before anyone can subscribe to it, and removing it discards its
 * subscribers. Firing looks the table up again before each call, since a subscriber may change it.
 */
#include "platform/soui/core/sevent.h"

#include <algorithm>

#include "platform/soui/core/sobject.h"

namespace SOUI {

EventArgs::EventArgs(SObject* pSender)
    : sender(pSender),
      idFrom(pSender ? pSender->GetID() : 0),
      nameFrom(pSender ? pSender->GetName() : SStringW()),
      handled(0),
      bubbleUp(TRUE) {}

bool SEventSet::addEvent(int id, LPCWSTR name) {
    if (m_events.count(id)) return false;
    m_events[id].name = name ? name : L"";
    return true;
}

bool SEventSet::removeEvent(int id) {
    return m_events.erase(id) > 0;
}

void SEventSet::removeAllEvents() {
    m_events.clear();
}

bool SEventSet::isEventPresent(int id) const {
    return m_events.count(id) > 0;
}

// Ids are unique but names need not be; for a shared name the lowest id wins, as the map is
// ordered by id.
int SEventSet::GetEventID(const SStringW& name) const {
    for (const auto& [id, ev] : m_events)
        if (ev.name == name) return id;
    return 0;
}

bool SEventSet::subscribeEvent(int id, const ISlotFunctor& slot) {
    auto it = m_events.find(id);
    if (it == m_events.end()) return false;
    auto& slots = it->second.slots;
    for (const auto& s : slots)
        if (s->Equal(slot)) return false;
    // Stores a clone, so the caller may pass a temporary slot.
    slots.emplace_back(slot.Clone());
    return true;
}

bool SEventSet::unsubscribeEvent(int id, const ISlotFunctor& slot) {
    auto it = m_events.find(id);
    if (it == m_events.end()) return false;
    auto& slots = it->second.slots;
    auto hit = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s->Equal(slot); });
    if (hit == slots.end()) return false;
    slots.erase(hit);
    return true;
}

size_t SEventSet::GetSubscriberCount(int id) const {
    auto it = m_events.find(id);
    return it == m_events.end() ? 0 : it->second.slots.size();
}

void SEventSet::FireEvent(EventArgs& e) {
    if (m_muted) return;
    auto it = m_events.find(e.GetID());
    if (it == m_events.end()) return;
    // A snapshot, so that subscribers may subscribe and unsubscribe while
    // the event is fired; each one is checked to be still subscribed.
    std::vector<std::shared_ptr<ISlotFunctor>> snapshot = it->second.slots;
    const int id = e.GetID();
    for (auto& slot : snapshot) {
        auto now = m_events.find(id);
        if (now == m_events.end()) break;
        const auto& live = now->second.slots;
        // Compares pointers, not Equal: a slot removed and subscribed again during the firing is a
        // new clone and waits for the next one.
        if (std::find(live.begin(), live.end(), slot) == live.end()) continue;
        if ((*slot)(&e)) ++e.handled;
    }
}

}  // namespace SOUI
