// Both programs stopped while the desktop program downloads a pushed job's
// document, as a logout or "systemctl --user stop" ends them (SIGTERM to
// each), in every order: the job stays waiting in the cloud, never
// "Cleared by the host computer", and is printed once after the next start,
// by whichever program starts first.  And a quit nobody confirmed during a
// job's template fetch logs no error.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>

#include "tests/desktop/program/mainroadfixture.h"

namespace {

using mainroad::Ms;
using servicetest::WaitUntil;
using testsupport::LocalCloud;

enum class Order { ServiceFirst, DesktopFirst, Together };
enum class NextStart { Service, Desktop };

struct StopRow {
    const char* name;
    Order order;
    NextStart next;
};

class StopFixture : public mainroad::MainRoadFixture {
protected:
    // SIGTERM to the service (this test's child) and waits for its end.
    void StopService() {
        ASSERT_EQ(kill(servicePid, SIGTERM), 0);
        EXPECT_EQ(mainroad::WaitChild(servicePid, Ms(20000)), 0) << Logs();
        servicePid = -1;
    }
    // SIGTERM to the desktop program (the service's child) and waits until
    // it has gone.
    void StopDesktop() {
        ASSERT_EQ(kill(desktopPid, SIGTERM), 0);
        EXPECT_TRUE(mainroad::WaitGone(desktopPid, Ms(20000))) << Logs();
        desktopPid = -1;
    }
};

class StopBothTest : public StopFixture, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopBothTest, AJobAtItsDownloadIsKeptAndPrintedOnceAfterTheNextStart) {
    const StopRow row = GetParam();
    Json::Value push;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&push));
    // The document's download is held: the job is at its download when the
    // programs stop.
    ASSERT_TRUE(Cloud().Script(LocalCloud::ScriptHold("files", "/d/*", -1)));
    // The private CUPS serves every test of the run.
    const size_t printedBefore = Received("demo.pdf").size();
    const std::string printNo = Cloud().Push(push)["data"]["printNo"].asString();
    ASSERT_FALSE(printNo.empty());
    ASSERT_TRUE(WaitUntil([&] { return !Cloud().Requests("files", "/d/*").empty(); }, Ms(90000))) << Logs();
    desktopPid = mainroad::FindProcess(Desktop());
    ASSERT_GT(desktopPid, 0);

    switch (row.order) {
        case Order::ServiceFirst:
            ASSERT_NO_FATAL_FAILURE(StopService());
            ASSERT_NO_FATAL_FAILURE(StopDesktop());
            break;
        case Order::DesktopFirst:
            ASSERT_NO_FATAL_FAILURE(StopDesktop());
            ASSERT_NO_FATAL_FAILURE(StopService());
            break;
        case Order::Together:
            ASSERT_EQ(kill(desktopPid, SIGTERM), 0);
            ASSERT_NO_FATAL_FAILURE(StopService());
            EXPECT_TRUE(mainroad::WaitGone(desktopPid, Ms(20000))) << Logs();
            desktopPid = -1;
            break;
    }
    const Json::Value job = Cloud().State()["jobs"][printNo];
    ASSERT_EQ(job["status"].asString(), "0") << job["statusDesc"].asString() << "\n" << Logs();

    // The next start, with the cloud's files answering again.
    ASSERT_TRUE(Cloud().ClearScripts());
    if (row.next == NextStart::Service) {
        servicePid = mainroad::Spawn(bin / "ZarixPrinterService", {}, Environment(), Log());
        ASSERT_GT(servicePid, 0);
    } else {
        // Hidden, as the service starts it: the user's start would also
        // start an office converter, which this job does not need.
        desktopPid = mainroad::Spawn(Desktop(), {"-verysilent"}, Environment(), Log());
        ASSERT_GT(desktopPid, 0);
    }
    EXPECT_TRUE(WaitUntil([&] { return JobStatus(printNo) == "2"; }, Ms(120000)))
        << "status " << JobStatus(printNo) << "\n"
        << Logs();
    EXPECT_EQ(Received("demo.pdf").size(), printedBefore + 1) << "printed once";
    if (row.next == NextStart::Service) desktopPid = mainroad::FindProcess(Desktop());
}

INSTANTIATE_TEST_SUITE_P(Orders, StopBothTest,
                         ::testing::Values(StopRow{"ServiceFirst", Order::ServiceFirst, NextStart::Desktop},
                                           StopRow{"DesktopFirst", Order::DesktopFirst, NextStart::Service},
                                           StopRow{"Together", Order::Together, NextStart::Service}),
                         [](const ::testing::TestParamInfo<StopRow>& row) { return row.param.name; });

// A quit nobody confirmed ("-close", as at a logout) while a job's template
// is being fetched, then the service's stop: the fetch broken off by the
// quit is no error, and neither program logs one.
using QuitLogTest = StopFixture;

TEST_F(QuitLogTest, AQuitDuringAJobsTemplateFetchLogsNoError) {
    Json::Value push;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&push));
    const std::string templatePath = "/printWatermark/findPrintWatermark/*";
    ASSERT_TRUE(Cloud().Script(LocalCloud::ScriptHold("api", templatePath, -1)));
    const std::string printNo = Cloud().Push(push)["data"]["printNo"].asString();
    ASSERT_FALSE(printNo.empty());
    ASSERT_TRUE(WaitUntil([&] { return !Cloud().Requests("api", templatePath).empty(); }, Ms(90000)))
        << Logs();
    desktopPid = mainroad::FindProcess(Desktop());
    ASSERT_GT(desktopPid, 0);

    const pid_t closer = mainroad::Spawn(Desktop(), {"-close"}, Environment(), Log());
    EXPECT_EQ(mainroad::WaitChild(closer, Ms(15000)), 0);
    EXPECT_TRUE(mainroad::WaitGone(desktopPid, Ms(20000))) << Logs();
    desktopPid = -1;
    ASSERT_NO_FATAL_FAILURE(StopService());
    ASSERT_TRUE(Cloud().ClearScripts());
    const std::string logs = Logs();
    EXPECT_EQ(logs.find(" ERROR "), std::string::npos) << logs;
    EXPECT_EQ(JobStatus(printNo), "0") << "kept for the next start";
}

}  // namespace
