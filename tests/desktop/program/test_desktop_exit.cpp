// The desktop program's exit while its tasks are busy.  A flood of new-job
// pushes starts job-list fetches and host printing; the cloud holds the
// job-list replies back, so transfers are under way when "-close" or SIGTERM
// arrives.  The program must end every task and thread before the process's
// shared state goes (the TLS library's tables at exit, the task queue, the
// settings): under the address checker a transfer still running then reads
// freed memory and the program aborts instead of ending with 0.  And a held
// transfer does not hold the quit: the program is gone well within a second.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/desktop/program/mainroadfixture.h"

namespace {

using mainroad::Ms;
using servicetest::WaitUntil;

// How long the cloud holds each job-list reply back, and how the program is
// told to quit.
struct HeldReplies {
    const char* name;
    int delaySeconds;
    bool bySignal;  // SIGTERM, else "-close"
};

class DesktopExitTest : public mainroad::MainRoadFixture, public ::testing::WithParamInterface<HeldReplies> {
protected:
    // Whether the desktop program started by this test has its own push
    // connection signed in.
    bool DesktopSignedIn() {
        for (const auto& c : Cloud().PushConnections())
            if (c["signedIn"].asBool() && c["useType"].asString() != "service") return true;
        return false;
    }

    // What the sanitizers write when they find a fault; empty when none.
    static std::string SanitizerReport(const std::string& log) {
        for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
            const size_t at = log.find(mark);
            if (at != std::string::npos) return log.substr(at, 4000);
        }
        return "";
    }
};

TEST_P(DesktopExitTest, AQuitDuringAFloodOfJobPushesEndsTheProgramWithZeroAndNothingUsedAfterItsEnd) {
    const HeldReplies row = GetParam();
    Json::Value push;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&push));
    // The desktop program as the service starts it, but as this test's
    // child so that its exit status is seen.
    desktopPid = mainroad::Spawn(Desktop(), {"-verysilent"}, Environment(), Log());
    ASSERT_GT(desktopPid, 0);
    ASSERT_TRUE(WaitUntil([&] { return DesktopSignedIn(); }, Ms(60000))) << Logs();

    // Every job-list fetch from now on waits for its reply.
    Json::Value slow;
    slow["service"] = "api";
    slow["path"] = "/printDocPrinting/findPrintDocPrintingList";
    slow["delay"] = row.delaySeconds;
    slow["count"] = -1;
    ASSERT_TRUE(Cloud().Script(slow));
    // The flood: one job pushed many times, and a few jobs of their own.
    Json::Value flood = push;
    flood["count"] = 400;
    ASSERT_GE(Cloud().Push(flood)["delivered"].asInt(), 1);
    for (int i = 0; i < 5; ++i) ASSERT_GE(Cloud().Push(push)["delivered"].asInt(), 1);
    ASSERT_TRUE(WaitUntil(
        [&] { return !Cloud().Requests("api", "/printDocPrinting/findPrintDocPrintingList").empty(); },
        Ms(30000)))
        << Logs();
    std::this_thread::sleep_for(Ms(500));

    // "-close" or SIGTERM ends the program without asking, with the fetches
    // under way.
    const auto closed = std::chrono::steady_clock::now();
    if (row.bySignal) {
        ASSERT_EQ(kill(desktopPid, SIGTERM), 0);
    } else {
        const pid_t closer = mainroad::Spawn(Desktop(), {"-close"}, Environment(), Log());
        ASSERT_GT(closer, 0);
        EXPECT_EQ(mainroad::WaitChild(closer, Ms(30000)), 0);
    }
    const int status = mainroad::WaitChild(desktopPid, Ms(60000));
    if (status != -1) desktopPid = -1;
    const auto took = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - closed);
    const std::string logs = Logs();
    EXPECT_EQ(status, 0) << SanitizerReport(logs) << "\n"
                         << logs.substr(logs.size() > 20000 ? logs.size() - 20000 : 0);
    EXPECT_EQ(SanitizerReport(logs), "");
    // The orderly end (with the leak check of an address-sanitizer build):
    // the held fetches ended with the quit.
    EXPECT_EQ(logs.find("tasks still running at the end"), std::string::npos);
    // A held transfer does not hold the quit.  The program takes well under
    // half a second; the bound leaves room for a loaded machine and for the
    // closing second start, and stays below what waiting for the held
    // replies took (7.6 s and more).  A sanitizer build's exit runs the leak
    // check over the whole heap, 8-18 s on a loaded machine: there the bound
    // is half of the long hold, and the brief hold's row is left to the
    // normal build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr Ms kQuitBound{60000};
#else
    constexpr Ms kQuitBound{2500};
#endif
    EXPECT_LT(took, kQuitBound) << logs.substr(logs.size() > 20000 ? logs.size() - 20000 : 0);
}

INSTANTIATE_TEST_SUITE_P(HeldJobLists, DesktopExitTest,
                         ::testing::Values(HeldReplies{"CloseWhileHeldBriefly", 4, false},
                                           HeldReplies{"CloseWhileHeldLong", 120, false},
                                           HeldReplies{"SigtermWhileHeldLong", 120, true}),
                         [](const ::testing::TestParamInfo<HeldReplies>& row) { return row.param.name; });

}  // namespace
