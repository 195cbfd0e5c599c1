#include "platform/soui/core/snotifycenter.h"

#include <algorithm>
#include <atomic>

#include "platform/soui/core/slog.h"

namespace SOUI {
namespace {
std::atomic<SNotifyCenter*> g_center{nullptr};
}

SNotifyCenter::SNotifyCenter() {
    m_wnd.CreateEx(L"SNotifyCenter", L"", WS_POPUP, 0, 0, 0, 0, 0, nullptr);
    SNotifyCenter* expected = nullptr;
    if (!g_center.compare_exchange_strong(expected, this))
        ZLOG(LOG_LEVEL_ERROR, "a second notify centre is not made the process's centre");
}

SNotifyCenter::~SNotifyCenter() {
    SNotifyCenter* self = this;
    g_center.compare_exchange_strong(self, nullptr);
    m_wnd.DestroyWindow();
    // Events queued but not yet fired are dropped.
    std::deque<EventArgs*> pending;
    {
        SAutoLock lock(m_lock);
        pending.swap(m_pending);
    }
    for (EventArgs* e : pending) e->Release();
}

SNotifyCenter* SNotifyCenter::getSingletonPtr() {
    return g_center.load(std::memory_order_acquire);
}

bool SNotifyCenter::addEvent(int id, LPCWSTR name) {
    SAutoLock lock(m_lock);
    return m_events.addEvent(id, name);
}

bool SNotifyCenter::removeEvent(int id) {
    SAutoLock lock(m_lock);
    return m_events.removeEvent(id);
}

bool SNotifyCenter::isEventPresent(int id) const {
    SAutoLock lock(m_lock);
    return m_events.isEventPresent(id);
}

bool SNotifyCenter::subscribeEvent(int id, const ISlotFunctor& slot) {
    SAutoLock lock(m_lock);
    return m_events.subscribeEvent(id, slot);
}

bool SNotifyCenter::unsubscribeEvent(int id, const ISlotFunctor& slot) {
    SAutoLock lock(m_lock);
    return m_events.unsubscribeEvent(id, slot);
}

bool SNotifyCenter::RegisterEventMap(const ISlotFunctor& slot) {
    SAutoLock lock(m_lock);
    for (const auto& s : m_maps)
        if (s->Equal(slot)) return false;
    m_maps.emplace_back(slot.Clone());
    return true;
}

bool SNotifyCenter::UnregisterEventMap(const ISlotFunctor& slot) {
    SAutoLock lock(m_lock);
    auto it = std::find_if(m_maps.begin(), m_maps.end(), [&](const auto& s) { return s->Equal(slot); });
    if (it == m_maps.end()) return false;
    m_maps.erase(it);
    return true;
}

bool SNotifyCenter::FireEventSync(EventArgs* e) {
    if (!e || !isEventPresent(e->GetID())) return false;
    return m_wnd.SendMessage(UM_FIRE_SYNC, 0, reinterpret_cast<LPARAM>(e)) != 0;
}

bool SNotifyCenter::FireEventAsync(EventArgs* e) {
    if (!e || !isEventPresent(e->GetID())) return false;
    e->AddRef();
    {
        SAutoLock lock(m_lock);
        m_pending.push_back(e);
    }
    // One wake-up per event; each serves whatever is queued then, so the
    // events are fired in the order queued.
    if (!m_wnd.PostMessage(UM_FIRE_ASYNC, 0, 0)) {
        SAutoLock lock(m_lock);
        auto it = std::find(m_pending.begin(), m_pending.end(), e);
        if (it != m_pending.end()) {
            m_pending.erase(it);
            e->Release();
        }
        return false;
    }
    return true;
}

void SNotifyCenter::FireNow(EventArgs* e) {
    // Runs on the UI thread.  The subscribers of the event, then every event
    // map; each list is a snapshot, and an entry removed meanwhile (a dialog
    // that ended and went away) is skipped.
    // Subscribers of single events are changed on the UI thread only, so the
    // event set is used without the lock, which is not held while handlers
    // run (a handler may open a modal loop).
    std::vector<std::shared_ptr<ISlotFunctor>> maps;
    {
        SAutoLock lock(m_lock);
        if (!m_events.isEventPresent(e->GetID())) return;
        maps = m_maps;
    }
    m_events.FireEvent(*e);
    for (auto& m : maps) {
        {
            SAutoLock lock(m_lock);
            if (std::find(m_maps.begin(), m_maps.end(), m) == m_maps.end()) continue;
        }
        if ((*m)(e)) ++e->handled;
    }
}

BOOL SNotifyCenter::NotifyWnd::ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM lParam, LRESULT& lResult,
                                                    DWORD) {
    if (uMsg == UM_FIRE_SYNC) {
        m_owner->FireNow(reinterpret_cast<EventArgs*>(lParam));
        lResult = 1;
        return TRUE;
    }
    if (uMsg == UM_FIRE_ASYNC) {
        for (;;) {
            EventArgs* e;
            {
                SAutoLock lock(m_owner->m_lock);
                if (m_owner->m_pending.empty()) break;
                e = m_owner->m_pending.front();
                m_owner->m_pending.pop_front();
            }
            m_owner->FireNow(e);
            e->Release();
        }
        lResult = 1;
        return TRUE;
    }
    return FALSE;
}

}  // namespace SOUI
