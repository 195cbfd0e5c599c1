// The office conversions' first LibreOffice process on a real X server: the
// desktop program started by the user starts it on its own, before any
// document is added, so that the user's first document does not wait for
// it; the service's "-verysilent" start for pushed jobs (PDF files only)
// starts none.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/program/mainroadfixture.h"
#include "tests/support/processtree.h"

namespace {

using mainroad::Ms;
using servicetest::WaitUntil;

// The LibreOffice processes that descend from ancestor.
std::vector<pid_t> OfficeProcessesOf(pid_t ancestor) {
    return testsupport::DescendantsNamed(ancestor, "soffice.bin");
}

using OfficeStartTest = mainroad::MainRoadFixture;

TEST_F(OfficeStartTest, TheUsersStartRunsTheFirstConverterBeforeAnyDocument) {
    Json::Value job;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
    // Started by the user: signed in from the stored ticket, the window up.
    desktopPid = mainroad::Spawn(Desktop(), {}, Environment(), Log());
    ASSERT_GT(desktopPid, 0);
    std::vector<pid_t> office;
    EXPECT_TRUE(WaitUntil([&] { return !(office = OfficeProcessesOf(desktopPid)).empty(); }, Ms(30000)))
        << "no LibreOffice process was started\n"
        << Logs();
    // The fixture kills the program, which cannot stop them then: each
    // leads a process group of its own.
    for (pid_t pid : office) kill(-pid, SIGKILL);
}

TEST_F(OfficeStartTest, TheServicesStartForAPushedJobRunsNone) {
    Json::Value job;
    ASSERT_NO_FATAL_FAILURE(StartSignedInService(&job));
    const std::string printNo = Cloud().Push(job)["data"]["printNo"].asString();
    ASSERT_FALSE(printNo.empty());
    ASSERT_TRUE(WaitUntil([&] { return (desktopPid = mainroad::FindProcess(Desktop())) > 0; }, Ms(30000)));
    ASSERT_TRUE(WaitUntil([&] { return JobStatus(printNo) == "2"; }, Ms(120000))) << Logs();
    // The user's start has its process within a few seconds (above); this
    // one, printing only PDF files, has none a while after its job.
    std::this_thread::sleep_for(Ms(5000));
    EXPECT_TRUE(OfficeProcessesOf(desktopPid).empty());
}

}  // namespace
