// When a followed job is looked at next (CupsSpooler::PrintDocument tells the
// rule); pure, one object per follow.
#pragma once

#include <algorithm>

#include "platform/spooler/spoolerstatus.h"

namespace platform {

class FollowPace {
public:
    // Queues whose jobs take longer are looked at on the plain schedule: it
    // reaches its longest pause there anyway.
    static constexpr int kPacedMaxMs = 200;

    // expectedMs: how long the queue's recent jobs took from the start of
    // their follow to their end; 0 when not known.
    explicit FollowPace(int expectedMs)
        : expectedMs_(expectedMs > 0 && expectedMs <= kPacedMaxMs ? expectedMs : 0),
          baseMs_(std::max(kFirstMs, expectedMs_ / 8)),
          delayMs_(baseMs_) {}

    // The wait before the first look, in ms: a job is not looked at before
    // it can have ended.
    int First() const { return expectedMs_ * 3 / 4; }

    // The wait after a look that saw the job in state (an IPP job state)
    // with pages done, in ms.  A change starts the pauses again from the
    // shortest; each pause is then a quarter longer than the one before, up
    // to kLongestMs.  A job waiting behind others ends no sooner than they do
    // (kWaitingMs at least), and a caller in no hurry is asked less often
    // (kUnhurriedMs at least).
    int Next(int state, int pages, bool unhurried) {
        if (pages != lastPages_ || state != lastState_) {
            lastPages_ = pages;
            lastState_ = state;
            delayMs_ = baseMs_;
        }
        if (unhurried) delayMs_ = std::max(delayMs_, kUnhurriedMs);
        const int pauseMs = state == kIppJobPending ? std::max(delayMs_, kWaitingMs) : delayMs_;
        delayMs_ = std::min(kLongestMs, delayMs_ + std::max(1, delayMs_ / 4));
        return pauseMs;
    }

    // The next look comes as soon as it may (a cancel was just sent).
    void Hurry() { delayMs_ = kFirstMs; }

private:
    static constexpr int kFirstMs = 2;
    static constexpr int kLongestMs = 200;
    static constexpr int kWaitingMs = 20;
    static constexpr int kUnhurriedMs = 10;

    const int expectedMs_;  // 0: not known
    const int baseMs_;
    int delayMs_;
    int lastPages_ = -1;
    int lastState_ = 0;
};

}  // namespace platform
