// An in-process event in the manner of the system's auto-reset and
// manual-reset events: Set wakes a waiter; an auto-reset event lets exactly
// one wait through per Set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CTaskEvent {
public:
    explicit CTaskEvent(bool autoReset = true, bool initiallySet = false)
        : m_auto(autoReset), m_set(initiallySet) {}
    CTaskEvent(const CTaskEvent&) = delete;
    CTaskEvent& operator=(const CTaskEvent&) = delete;

    void Set() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_set = true;
        }
        if (m_auto) {
            m_cv.notify_one();
        } else {
            m_cv.notify_all();
        }
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = false;
    }
    // Waits up to timeoutMs (negative: for ever); true when signalled, false
    // on time-out.
    bool Wait(int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (timeoutMs < 0) {
            m_cv.wait(lock, [this] { return m_set; });
        } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; })) {
            return false;
        }
        if (m_auto) m_set = false;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    const bool m_auto;
    bool m_set;
};
