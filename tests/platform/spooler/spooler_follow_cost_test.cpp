// What following a job costs the print server, and how soon it sees the
// job's end: a relay in front of the private cupsd (cupsrelay.h) counts the
// requests that each follow sends, and a watcher of its own asks the server
// every 2 ms when the job ended.  Jobs are submitted straight to the server,
// so that the relay sees the follows alone.  Part of spooler_cups_test (its
// file starts the private cupsd).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/spooler/cupsspooler.h"
#include "platform/spooler/spoolerstatus.h"
#include "tests/platform/spooler/cupsrelay.h"
#include "tests/platform/spooler/testcups.h"

namespace platform {
namespace followcost {
namespace {

using zarixtest::CupsRelay;
using zarixtest::QueueKind;
using zarixtest::TestCups;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

const std::wstring kQuick = L"FollowQuick";
const std::wstring kSlow = L"FollowSlow";  // one second a page

double MsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Asks the server every 2 ms, on a connection of its own, whether a job has
// ended; the first moment it saw it so.
class EndWatch {
public:
    explicit EndWatch(int jobId)
        : thread_([this, jobId] {
              CupsSpooler direct;
              while (!stop_) {
                  JobInfo info;
                  if (direct.GetJob(jobId, &info) == SpoolerError::Ok && IsFinalJobState(info.state)) {
                      ended_ = Clock::now();
                      return;
                  }
                  std::this_thread::sleep_for(Ms(2));
              }
          }) {}
    ~EndWatch() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Once the job has ended: waits for the watcher to have seen it.
    std::optional<Clock::time_point> Ended() {
        thread_.join();
        return ended_;
    }

private:
    std::atomic<bool> stop_{false};
    std::optional<Clock::time_point> ended_;  // written by thread_ before it ends
    std::thread thread_;
};

class FollowCostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestCups& cups = TestCups::Instance();
        if (!cups.Running()) return;
        ASSERT_TRUE(cups.AddQueue("FollowQuick", QueueKind::Copy)) << cups.LastError();
        ASSERT_TRUE(cups.AddQueue("FollowSlow", QueueKind::Slow)) << cups.LastError();
        onePage_ = cups.MakePdf(1, "follow-one.pdf");
        fourPages_ = cups.MakePdf(4, "follow-four.pdf");
    }

    void SetUp() override { ASSERT_TRUE(TestCups::Instance().Running()); }

    static PrintRequest Request(const std::wstring& printer, const std::string& file = onePage_) {
        PrintRequest r;
        r.printerName = printer;
        r.filePath = file;
        r.documentName = L"follow.pdf";
        return r;
    }

    CupsSpooler direct_;
    static std::string onePage_, fourPages_;
};

std::string FollowCostTest::onePage_;
std::string FollowCostTest::fourPages_;

// Jobs that take about as long each cost the server at most two requests a
// follow on average once the first few have shown how long they take, on a
// queue of quick jobs as on one that takes a second a page, one at a time or
// all submitted at once and followed in turn.  A quick job is seen ended
// within 100 ms (the median, as a busy machine delays a thread now and then),
// a slow one within a quarter of its time.  Under a sanitizer, whose
// instrumentation makes each request of the server and each step of the
// follow several times slower, a quick job is seen ended within 200 ms,
// which a follow that looked every half second would still miss.
TEST_F(FollowCostTest, LikeJobsCostAtMostTwoRequestsAFollowAndAreSeenEndedSoon) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr double kQuickLateMs = 200;
#else
    constexpr double kQuickLateMs = 100;
#endif
    const struct {
        const char* label;
        std::wstring queue;
        bool atOnce;   // all submitted before the first is followed
        int learning;  // jobs followed before the count starts
        int counted;
        double medianLateMs;
    } rows[] = {
        {"quick jobs, one at a time", kQuick, false, 4, 20, kQuickLateMs},
        {"quick jobs, all at once", kQuick, true, 4, 20, kQuickLateMs},
        {"a second a page, one at a time", kSlow, false, 2, 4, 1100 / 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A server of its own name, so that the follows learn from nothing.
        CupsRelay relay(TestCups::Instance().SocketPath());
        ASSERT_GT(relay.Port(), 0);
        CupsSpooler overRelay(relay.Address());
        const int jobs = row.learning + row.counted;
        std::vector<PrintResult> submitted;
        auto submit = [&] {
            submitted.push_back(direct_.SubmitDocument(Request(row.queue)));
            ASSERT_EQ(submitted.back().error, SpoolerError::Ok) << submitted.back().message;
        };
        if (row.atOnce) {
            for (int i = 0; i < jobs; ++i) ASSERT_NO_FATAL_FAILURE(submit());
        }
        CupsRelay::Counts before;
        std::vector<double> lateMs;
        for (int i = 0; i < jobs; ++i) {
            if (!row.atOnce) {
                ASSERT_NO_FATAL_FAILURE(submit());
            }
            if (i == row.learning) before = relay.Counted();
            EndWatch watch(submitted[i].jobId);
            const PrintResult followed = overRelay.FollowJob(row.queue, submitted[i], {});
            const Clock::time_point seen = Clock::now();
            ASSERT_EQ(followed.outcome, JobOutcome::Completed)
                << JobOutcomeName(followed.outcome) << ": " << followed.message;
            const std::optional<Clock::time_point> ended = watch.Ended();
            ASSERT_TRUE(ended);
            if (i >= row.learning) lateMs.push_back(MsBetween(*ended, seen));
        }
        const CupsRelay::Counts after = relay.Counted();
        const double perFollow = static_cast<double>(after.requests - before.requests) / row.counted;
        EXPECT_LE(perFollow, 2.0) << "requests a follow";
        std::sort(lateMs.begin(), lateMs.end());
        std::printf("%s: %.2f requests a follow; seen ended %.0f ms after the end (median), %.0f at most\n",
                    row.label, perFollow, lateMs[lateMs.size() / 2], lateMs.back());
        EXPECT_LE(lateMs[lateMs.size() / 2], row.medianLateMs) << "ms from the job's end to the follow's";
    }
}

// Looks far apart do not make the caller wait: on a queue whose jobs take
// two seconds, where the first look comes after about two seconds, a cancel
// or a leave that the caller asks for 300 ms into the follow is heard at
// once (a leave costs no request at all).
TEST_F(FollowCostTest, TheCallerIsHeardBetweenLooksFarApart) {
    CupsRelay relay(TestCups::Instance().SocketPath());
    ASSERT_GT(relay.Port(), 0);
    CupsSpooler overRelay(relay.Address());
    const std::string twoPages = TestCups::Instance().MakePdf(2, "follow-two.pdf");
    for (int i = 0; i < 2; ++i) {
        const PrintResult learnt =
            overRelay.FollowJob(kSlow, direct_.SubmitDocument(Request(kSlow, twoPages)), {});
        ASSERT_EQ(learnt.outcome, JobOutcome::Completed) << JobOutcomeName(learnt.outcome);
    }
    const struct {
        FollowAnswer answer;
        JobOutcome outcome;
    } rows[] = {{FollowAnswer::Cancel, JobOutcome::Canceled}, {FollowAnswer::Leave, JobOutcome::Left}};
    for (const auto& row : rows) {
        SCOPED_TRACE(JobOutcomeName(row.outcome));
        const PrintResult submitted = direct_.SubmitDocument(Request(kSlow, fourPages_));
        ASSERT_EQ(submitted.error, SpoolerError::Ok) << submitted.message;
        const CupsRelay::Counts before = relay.Counted();
        const Clock::time_point start = Clock::now();
        std::optional<Clock::time_point> asked;
        const PrintResult followed = overRelay.FollowJob(kSlow, submitted, [&](int) {
            if (Clock::now() - start < Ms(300)) return FollowAnswer::Continue;
            if (!asked) asked = Clock::now();
            return row.answer;
        });
        ASSERT_TRUE(asked);
        EXPECT_EQ(followed.outcome, row.outcome) << JobOutcomeName(followed.outcome);
        // The first look comes about two seconds into the follow.
        EXPECT_LT(MsBetween(start, *asked), 1000) << "ms from the start of the follow to the answer";
        EXPECT_LT(MsBetween(*asked, Clock::now()), 1000) << "ms from the answer to the end of the follow";
        if (row.outcome == JobOutcome::Left) {
            EXPECT_EQ(relay.Counted().requests, before.requests);
            EXPECT_EQ(direct_.CancelJob(submitted.jobId), SpoolerError::Ok);
        }
    }
}

}  // namespace
}  // namespace followcost
}  // namespace platform
