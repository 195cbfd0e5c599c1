// Jobs pushed while the cloud fails the job list (HTTP 500) are printed once
// it answers again, with no further push: each reaches its final status
// within a minute of the cloud's healing, also when the desktop program went
// away during the outage and the service took over.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/program/mainroadfixture.h"

namespace {

using mainroad::Ms;
using servicetest::WaitUntil;
using testsupport::LocalCloud;

constexpr char kListPath[] = "/printDocPrinting/findPrintDocPrintingList";

using OutageTest = mainroad::MainRoadFixture;

TEST_F(OutageTest, JobsPushedWhileTheJobListFailsArePrintedOnceTheCloudAnswers) {
    Json::Value push;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&push));
    // A first job starts the desktop program, which then runs throughout.
    const std::string first = Cloud().Push(push)["data"]["printNo"].asString();
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(WaitUntil([&] { return JobStatus(first) == "2"; }, Ms(120000))) << Logs();
    desktopPid = mainroad::FindProcess(Desktop());
    ASSERT_GT(desktopPid, 0);

    ASSERT_TRUE(Cloud().Script(LocalCloud::ScriptRaw("api", kListPath, 500, "{}", -1, "application/json")));
    ASSERT_TRUE(Cloud().ClearRequests());
    std::vector<std::string> jobs;
    for (int i = 0; i < 3; ++i) {
        jobs.push_back(Cloud().Push(push)["data"]["printNo"].asString());
        ASSERT_FALSE(jobs.back().empty());
    }
    // The lists asked for after the pushes fail, and the outage lasts a
    // while after that.
    ASSERT_TRUE(WaitUntil([&] { return !Cloud().Requests("api", kListPath).empty(); }, Ms(30000))) << Logs();
    std::this_thread::sleep_for(Ms(3000));
    for (const std::string& job : jobs) EXPECT_EQ(JobStatus(job), "0") << job;

    ASSERT_TRUE(Cloud().ClearScripts());
    const auto healed = std::chrono::steady_clock::now();
    for (const std::string& job : jobs) {
        const auto left =
            Ms(60000) - std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - healed);
        EXPECT_TRUE(WaitUntil([&] { return JobStatus(job) == "2"; }, std::max(left, Ms(0))))
            << job << ": status " << JobStatus(job) << "\n"
            << Logs();
    }
}

// The desktop program goes away while the cloud fails the job list: the
// service, taking over, asks for the list until the cloud answers, so that
// a job pushed while the desktop program still ran is printed.  (The
// desktop program is started here, as a user would: the service's own
// store then holds no waiting job that would start it again anyway.)
TEST_F(OutageTest, AJobWaitingWhenTheServiceTakesOverDuringAnOutageIsPrintedOnceTheCloudAnswers) {
    Json::Value push;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&push));
    desktopPid = mainroad::Spawn(Desktop(), {"-verysilent"}, Environment(), Log());
    ASSERT_GT(desktopPid, 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& c : Cloud().PushConnections())
                if (c["signedIn"].asBool() && c["useType"].asString() == "client") return true;
            return false;
        },
        Ms(60000)))
        << Logs();

    // Both lists fail: the printers' list, which a printer-state reply asks
    // for once the desktop program is gone, would otherwise ask for the job
    // list again itself.
    for (const char* path : {kListPath, "/printEquipment/findPrintEquipmentList"})
        ASSERT_TRUE(Cloud().Script(LocalCloud::ScriptRaw("api", path, 500, "{}", -1, "application/json")));
    ASSERT_TRUE(Cloud().ClearRequests());
    const std::string waiting = Cloud().Push(push)["data"]["printNo"].asString();
    ASSERT_FALSE(waiting.empty());
    // The desktop program's list fails, and again after its first waits
    // (1 s and 2 s, time enough for the service to see it running); then it
    // is gone, the job unseen.
    const auto lists = [&] { return Cloud().Requests("api", kListPath).size(); };
    const auto failedHostLists = [&] {
        size_t n = 0;
        for (const auto& r : Cloud().Requests("api", kListPath))
            n += r["status"].asInt() == 500 && r["query"].asString().find("computerNo=") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return failedHostLists() >= 3; }, Ms(30000))) << Logs();
    ASSERT_EQ(kill(desktopPid, SIGKILL), 0);
    ASSERT_EQ(mainroad::WaitChild(desktopPid, Ms(10000)), 128 + SIGKILL);
    desktopPid = -1;
    // The service takes over; its list fails as well.
    const size_t before = lists();
    ASSERT_TRUE(WaitUntil([&] { return lists() > before; }, Ms(30000))) << Logs();
    std::this_thread::sleep_for(Ms(3000));  // the outage lasts a while longer
    EXPECT_EQ(JobStatus(waiting), "0");

    ASSERT_TRUE(Cloud().ClearScripts());
    EXPECT_TRUE(WaitUntil([&] { return JobStatus(waiting) == "2"; }, Ms(60000)))
        << "status " << JobStatus(waiting) << "\n"
        << Logs();
    // Started by the service: ended by the fixture.
    desktopPid = mainroad::FindProcess(Desktop());
}

}  // namespace
