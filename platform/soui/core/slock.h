// The toolkit's critical section: a mutex that the owning thread may enter
// again (list adapters raise notices while holding it and views call back
// into locked operations), and its scoped guard.
#pragma once

#include <mutex>

namespace SOUI {

class SCriticalSection {
public:
    SCriticalSection() = default;
    SCriticalSection(const SCriticalSection&) = delete;
    SCriticalSection& operator=(const SCriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }

    // For std::lock_guard / std::unique_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

class SAutoLock {
public:
    explicit SAutoLock(SCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~SAutoLock() { m_cs.Leave(); }
    SAutoLock(const SAutoLock&) = delete;
    SAutoLock& operator=(const SAutoLock&) = delete;

private:
    SCriticalSection& m_cs;
};

}  // namespace SOUI
