// Waiting in tests for something another thread or process brings about:
// check a condition, pause, check again, until it holds or a time-out
// passes.  Header only.
#pragma once

#include <chrono>
#include <thread>
#include <utility>

namespace testsupport {

using PollMs = std::chrono::milliseconds;

// How long WaitUntil waits by default: far beyond what a passing test needs,
// so that only a real fault runs into it on a loaded machine.
inline constexpr PollMs kDefaultWait{10000};
// How long a test waits for a helper process it started (a local cloud, a
// bus, a tray host, an X server, a window manager) or the program under test
// to become ready or to show what the test awaits.  Such a wait ends as soon
// as it is met and costs nothing then; its bound is what a machine running
// several test programs and builds beside each other needs: a start that
// takes half a second of processor time takes several seconds there.
inline constexpr PollMs kReadyWait{60000};
// The pause between two checks.
inline constexpr PollMs kPollInterval{10};

// Runs step() and then checks condition(), with pause() between rounds, until
// the condition holds (true) or timeout has passed (false).  The condition is
// always checked once after the last pause, so one that came true while the
// caller slept past the deadline still counts.  step is the place to pump a
// message loop; pause may wait for messages instead of sleeping.
template <class Condition, class Step, class Pause>
bool PollUntil(Condition&& condition, PollMs timeout, Step&& step, Pause&& pause) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        step();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        pause();
    }
}

// Checks condition() every interval until it holds (true) or timeout has
// passed (false).
template <class Condition>
bool WaitUntil(Condition&& condition, PollMs timeout = kDefaultWait, PollMs interval = kPollInterval) {
    return PollUntil(
        std::forward<Condition>(condition), timeout, [] {},
        [interval] { std::this_thread::sleep_for(interval); });
}

}  // namespace testsupport
