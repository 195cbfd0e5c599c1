// The clock of the toolkit's message loops and timers.  Programs use the
// system's steady clock; tests install an SFakeClock and move it forward
// by hand, so that timers fire exactly when the test says.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace SOUI {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds on a monotonic scale.
    virtual int64_t NowMs() const = 0;
    // Waits on cv (lock held on entry and on return) until notified, or
    // until the clock reaches deadlineMs when deadlineMs >= 0.  May return
    // early (spuriously); callers check their condition again.
    virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           int64_t deadlineMs) = 0;
};

class SSystemClock : public IClock {
public:
    int64_t NowMs() const override;
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadlineMs) override;
};

// A clock that stands still until Advance is called; Advance wakes every
// message loop so that timers that became due are handled.
class SFakeClock : public IClock {
public:
    explicit SFakeClock(int64_t startMs = 1000000) : m_now(startMs) {}
    int64_t NowMs() const override { return m_now.load(std::memory_order_acquire); }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadlineMs) override;
    void Advance(int64_t ms);

private:
    std::atomic<int64_t> m_now;
};

// Installs the clock of all message loops of the process (null: the system
// clock).  The caller keeps ownership.  Install it while no loop runs and
// no timer is set; timers set before keep their due times in the old scale.
void SetClock(IClock* clock);
IClock* GetClock();

// Wakes every thread that waits in a message loop (used by SFakeClock).
void WakeAllMessageLoops();

}  // namespace SOUI
