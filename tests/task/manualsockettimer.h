// A manual clock for the push connection's keep-alive tasks
// (ISocketTaskTimer), shared by the socket-task tests.  Header only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "task/sockettask.h"

namespace pushtest {

// Virtual time for one task: a wait ends when the clock passes its period or
// the task's wake event is set.
class ManualTimer : public ISocketTaskTimer {
public:
    bool Wait(CTaskEvent& wake, int periodMs) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int64_t deadline = m_now + periodMs;
        ++m_waits;
        m_cv.notify_all();
        while (m_now < deadline) {
            lock.unlock();
            const bool woken = wake.Wait(2);
            lock.lock();
            if (woken) return true;
        }
        return false;
    }
    // Waits until the task has begun n waits in all.
    bool WaitForWaits(int n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(10000), [&] { return m_waits >= n; });
    }
    // Moves the clock on; with pass, waits until the pass it released is done
    // and the task waits again.
    bool Advance(int ms, bool pass = true) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int waits = m_waits;
        m_now += ms;
        return !pass ||
               m_cv.wait_for(lock, std::chrono::milliseconds(10000), [&] { return m_waits > waits; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int64_t m_now = 0;
    int m_waits = 0;
};

}  // namespace pushtest
