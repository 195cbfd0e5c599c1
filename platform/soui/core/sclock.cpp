/*
 * Supplies the time and the blocking wait for message loops through one process-wide clock
 * pointer, which falls back to the steady system clock while null.
 */
#include "platform/soui/core/sclock.h"

#include <chrono>

namespace SOUI {
namespace {

SSystemClock g_systemClock;
std::atomic<IClock*> g_clock{nullptr};

}  // namespace

int64_t SSystemClock::NowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SSystemClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             int64_t deadlineMs) {
    if (deadlineMs < 0) {
        cv.wait(lock);
        return;
    }
    using namespace std::chrono;
    // The deadline counts from steady_clock's epoch, the scale NowMs returns, so it must be NowMs
    // plus a delay, not the delay alone.
    cv.wait_until(lock, steady_clock::time_point(milliseconds(deadlineMs)));
}

void SFakeClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           int64_t deadlineMs) {
    // Time moves only in Advance, which wakes every loop; the deadline
    // cannot pass while waiting.
    (void)deadlineMs;
    cv.wait(lock);
}

void SFakeClock::Advance(int64_t ms) {
    // The time moves before the wake, so a woken loop already reads the new value.
    m_now.fetch_add(ms, std::memory_order_acq_rel);
    WakeAllMessageLoops();
}

void SetClock(IClock* clock) {
    g_clock.store(clock, std::memory_order_release);
}

IClock* GetClock() {
    IClock* c = g_clock.load(std::memory_order_acquire);
    return c ? c : &g_systemClock;
}

}  // namespace SOUI
