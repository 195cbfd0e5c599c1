/*
 * Runs a virtual run() on a detached thread; m_finished, guarded by m_lock, admits one run at a
 * time and wakes waiters when it turns true.
 */
#include "desktop/update/basethread.h"

#include <system_error>
#include <thread>

bool BaseThread::Start() {
    std::shared_ptr<BaseThread> self = weak_from_this().lock();
    if (!self) return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_finished) return false;
        m_finished = false;
    }
    try {
        std::thread([self] { self->ThreadProc(); }).detach();
    } catch (const std::system_error&) {
        // Start has already cleared the flag, so it must be set back here, or later starts would
        // be refused.
        std::lock_guard<std::mutex> lock(m_lock);
        m_finished = true;
        m_finishedSignal.notify_all();
        return false;
    }
    return true;
}

bool BaseThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_finished;
}

bool BaseThread::WaitFinished(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_finishedSignal.wait_for(lock, timeout, [this] { return m_finished; });
}

void BaseThread::ThreadProc() {
    run();
    // The lock is taken after run() has returned, so run() itself may use m_lock.
    std::lock_guard<std::mutex> lock(m_lock);
    m_finished = true;
    m_finishedSignal.notify_all();
}
