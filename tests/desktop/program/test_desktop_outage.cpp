// Jobs pushed while the cloud fails the job list (HTTP 500) are printed once
// it answers again, with no further push: each reaches its final status
// within a minute of the cloud's healing.
#include <gtest/gtest.h>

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

}  // namespace
