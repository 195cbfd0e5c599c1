// The main road as the user runs it, for the tests and the soak program that
// drive the real programs: a private CUPS with one copying queue, the local
// cloud, a private program folder holding the built service and desktop
// program (hard links, so that each finds its folder through
// /proc/self/exe), and folders of their own for data, configuration and the
// runtime.  The service is started as under a service manager (a notify
// socket this side listens on); the desktop program is the service's child.
//
// The fixture registers the private CUPS as a global GoogleTest environment:
// an executable that links it gets the server started before its first test.
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/spooler/testcups.h"
#include "tests/service/servicefixture.h"
#include "tests/support/localcloud.h"
#include "tests/support/tempdir.h"

namespace mainroad {

using Ms = std::chrono::milliseconds;

// The CUPS queue the account's printer names.
inline constexpr char kQueue[] = "ZarixDemoPrinter";
// The text of the watermark template that StartSignedInService makes.
inline constexpr char kWatermark[] = "ZARIXDEMOMARK";

// A child process with this process's environment plus extra (entries of
// extra replace those of the same name); standard output and error appended
// to log.  -1 when it could not start.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& extra, const std::string& log);
// Waits for a child; its exit status (128 + signal), or -1 at the time-out.
int WaitChild(pid_t pid, Ms timeout);
// Whether a process that is not this one's child (the desktop program is the
// service's) has ended: gone, or a zombie its parent has not reaped yet.
bool WaitGone(pid_t pid, Ms timeout);
// The pid of a running process by its program path, or -1 (the desktop
// program's presence object does not name its holder).
pid_t FindProcess(const std::string& program);

// The options with which a libcups client prints the same job as the
// program did: those of job (as the CUPS backend received it from the
// program) but the ones CUPS adds itself (job-uuid, times, the document's
// name, the PPD's own keywords such as PageSize).
std::vector<std::pair<std::string, std::string>> SameJobOptions(const zarixtest::ReceivedJob& job);

class MainRoadFixture : public testsupport::LocalCloudTest {
protected:
    void SetUp() override;
    // Kills the desktop program and the service when still running.
    void TearDown() override;

    // Signs the account "demo" in as the desktop program's sign-on leaves it
    // (the ticket stored), makes a text watermark and a page-number template
    // through the cloud API, binds a printer on kQueue to this computer and
    // starts the service, waiting until its push connection is signed in.
    // *job: the push spec (LocalCloud::Push) of a 3-page job on that printer
    // stamped with both templates.  Use under ASSERT_NO_FATAL_FAILURE.
    void StartSignedInService(Json::Value* job);

    std::string DataRoot() const { return run / "data/Zarix Software/ZarixPrinter/"; }
    std::string Desktop() const { return bin / "ZarixPrinter"; }
    // Where both programs' standard output and error go.
    std::string Log() const { return run / "programs.log"; }
    // The programs' output and the log files they wrote, for a failure.
    std::string Logs() const;
    // The environment the programs get on top of this process's.  It
    // preloads the environment guard (tests/support/envguard.c); TearDown
    // expects its record to be empty.
    std::vector<std::string> Environment() const;
    std::string EnvironmentGuardLog() const { return run / "envguard.log"; }
    // The job's status in the cloud ("" when unknown).
    std::string JobStatus(const std::string& printNo);
    // Every job the CUPS queue's backend received, and those titled title.
    std::vector<zarixtest::ReceivedJob> Received();
    std::vector<zarixtest::ReceivedJob> Received(const std::string& title);

    testsupport::TempDir binDir{"zarixdemo-bin"};
    testsupport::TempDir runDir{"zarixdemo-run"};
    std::filesystem::path bin = binDir.path();
    std::filesystem::path run = runDir.path();
    std::unique_ptr<servicetest::NotifyListener> notify;
    pid_t servicePid = -1;
    pid_t desktopPid = -1;

private:
    int64_t AddWatermark();
    int64_t AddPageNumbers();
};

}  // namespace mainroad
