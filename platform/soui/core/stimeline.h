// Animation timelines: objects that want one call per frame (tab slides,
// GIF playback, throttled scrolling) register an ITimelineHandler with the
// container of their host; the host calls OnNextFrame on every frame tick
// of its UI thread.  Used on that thread only.
#pragma once

#include <algorithm>
#include <vector>

namespace SOUI {

struct ITimelineHandler {
    virtual ~ITimelineHandler() = default;
    virtual void OnNextFrame() = 0;
};

class STimelineHandlersMgr : public ITimelineHandler {
public:
    // False when the handler is registered already.
    bool RegisterTimelineHandler(ITimelineHandler* handler) {
        if (!handler || std::find(m_handlers.begin(), m_handlers.end(), handler) != m_handlers.end())
            return false;
        m_handlers.push_back(handler);
        return true;
    }
    bool UnregisterTimelineHandler(ITimelineHandler* handler) {
        auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
        if (it == m_handlers.end()) return false;
        m_handlers.erase(it);
        return true;
    }
    bool IsEmpty() const { return m_handlers.empty(); }

    // One call to every handler, in registration order.  Handlers may
    // register and unregister (themselves or others) from their call; one
    // unregistered meanwhile is not called, one registered meanwhile waits
    // for the next frame.
    void OnNextFrame() override {
        std::vector<ITimelineHandler*> snapshot = m_handlers;
        for (ITimelineHandler* h : snapshot) {
            if (std::find(m_handlers.begin(), m_handlers.end(), h) == m_handlers.end()) continue;
            h->OnNextFrame();
        }
    }

private:
    std::vector<ITimelineHandler*> m_handlers;
};

}  // namespace SOUI
