// When a followed job is looked at (CupsSpooler::PrintDocument tells the
// rule), and what the follows of a queue learn of its jobs so that the next
// one is first looked at about when it ends; pure, one FollowPace per follow.
//
// Each look is a request to the print server.  A job is seen ended within
// kPromptMs of its end, or within a quarter of its time for a job that takes
// longer than 400 ms; a queue whose recent jobs took about as long as this
// one costs one or two looks a job, whatever their length.  A job much
// shorter than its queue's recent ones is seen ended late (at the first
// look), one much longer costs a look each time its time grows by a quarter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/spooler/spoolerstatus.h"

namespace platform {

// What the follows of one queue have learnt of its jobs; the caller keeps it
// between follows (FollowPace::Learnt).  Empty at first.
struct QueueTiming {
    // When a job of the queue is first looked at, in ms after its follow
    // starts: where about four in five of its recent jobs had ended.  0:
    // nothing learnt yet.
    int firstLookMs = 0;
    // Follows in a row whose first look found the job ended: each brings the
    // first look earlier by a larger step, until one finds its job open.
    int endedAtFirst = 0;
};

class FollowPace {
public:
    // A job that ends is seen ended this long after at most while it is
    // young; later within a quarter of the time it has taken.
    static constexpr int kPromptMs = 100;
    // The first look of a queue's jobs stays within these.
    static constexpr int kEarliestFirstMs = 2;
    static constexpr int kLatestFirstMs = 30 * 60 * 1000;

    explicit FollowPace(const QueueTiming& learnt) : learnt_(learnt), stepMs_(TailMs(learnt.firstLookMs)) {}

    // The wait from the start of the follow to the first look, in ms.
    int First() const { return learnt_.firstLookMs > 0 ? learnt_.firstLookMs : kPromptMs; }

    // The wait after a look, elapsedMs after the start of the follow, that
    // saw the job open in state (an IPP job state), in ms.  Without anything
    // learnt the looks keep the promise above: kPromptMs apart, then a
    // quarter of the time so far.  After a first look that came where the
    // queue's jobs end, the job is late: the waits start short (TailMs) and
    // grow by half each, to the same bound.  A job
    // that waits behind others (or is held) ends no sooner than a job of
    // the queue takes once it starts.
    int Next(int elapsedMs, int state) {
        ++openLooks_;
        lastOpenMs_ = elapsedMs;
        const int allowedMs = AllowedMs(elapsedMs);
        if (hurryMs_ > 0) {
            const int pauseMs = std::min(hurryMs_, allowedMs);
            hurryMs_ = std::min(kLatestFirstMs, hurryMs_ + std::max(1, hurryMs_ / 4));
            return pauseMs;
        }
        if (state == kIppJobPending || state == kIppJobHeld) {
            // Its time from here on is not the queue's time for a job.
            disturbed_ = true;
            return std::max(allowedMs, learnt_.firstLookMs);
        }
        if (learnt_.firstLookMs == 0) return allowedMs;
        const int pauseMs = std::min(stepMs_, allowedMs);
        stepMs_ = static_cast<int>(std::min<int64_t>(kLatestFirstMs, int64_t{stepMs_} * 3 / 2));
        return pauseMs;
    }

    // A cancel was just sent: the wait before the next look, in ms (2), and
    // the looks come quickly until the job has ended, each wait a quarter
    // longer than the one before.
    int Hurry() {
        disturbed_ = true;
        hurryMs_ = kHurriedMs;
        return hurryMs_;
    }

    // The job's time says nothing of its queue (the server went away).
    void Disturbed() { disturbed_ = true; }

    // What the queue has learnt once a look endedMs after the start of the
    // follow saw the job completed; nothing when the follow was disturbed.
    std::optional<QueueTiming> Learnt(int endedMs) const {
        if (disturbed_) return std::nullopt;
        QueueTiming next;
        const int64_t firstMs = learnt_.firstLookMs;
        if (firstMs == 0) {
            // The first job seen: the next is looked at where this one was
            // seen ended.
            next.firstLookMs = Bounded(endedMs);
        } else if (openLooks_ > 0) {
            // It ended between the last look that saw it open and this one:
            // the first look moves a quarter later, into that span.
            next.firstLookMs = Bounded(std::clamp<int64_t>(firstMs + firstMs / 4, lastOpenMs_, endedMs));
        } else {
            // It had ended by the first look, perhaps long before: the first
            // look comes earlier, by 3 % (at most a quarter of the shortest
            // wait after it), by half as much again for each follow in a
            // row that found its job ended, by at most half the time.
            double stepMs = std::min(firstMs * 0.03, TailMs(learnt_.firstLookMs) / 4.0);
            for (int i = 0; i < learnt_.endedAtFirst && stepMs < firstMs; ++i) stepMs *= 1.5;
            stepMs = std::clamp(stepMs, 1.0, firstMs / 2.0);
            next.firstLookMs = Bounded(firstMs - static_cast<int64_t>(stepMs));
            next.endedAtFirst = std::min(learnt_.endedAtFirst + 1, 64);
        }
        return next;
    }

private:
    static constexpr int kHurriedMs = 2;
    static constexpr int kShortestTailMs = 10;

    static int AllowedMs(int elapsedMs) { return std::max(kPromptMs, elapsedMs / 4); }
    // The first wait after a first look that found the job open: half the
    // first look's time, at least 10 ms, at most kPromptMs or a 32nd of it,
    // whichever is longer (the jobs of a queue of long jobs differ more).
    static int TailMs(int firstLookMs) {
        return std::clamp(firstLookMs / 2, kShortestTailMs, std::max(kPromptMs, firstLookMs / 32));
    }
    static int Bounded(int64_t firstMs) {
        return static_cast<int>(std::clamp<int64_t>(firstMs, kEarliestFirstMs, kLatestFirstMs));
    }

    const QueueTiming learnt_;
    int stepMs_;
    int hurryMs_ = 0;  // 0: not hurried
    int openLooks_ = 0;
    int lastOpenMs_ = 0;
    bool disturbed_ = false;
};

}  // namespace platform
