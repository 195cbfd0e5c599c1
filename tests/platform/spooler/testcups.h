// The private CUPS of a test program: one cupsd per test binary, with its
// own configuration, spool, logs and Unix socket under the build folder
// (build/testcups/<program>-<pid>), started before the first test and
// stopped by its pid after the last.  libcups in this process is pointed at
// it through CUPS_SERVER.
//
// A test file that needs it registers the environment once:
//
//   static ::testing::Environment* const kCups =
//       ::testing::AddGlobalTestEnvironment(new zarixtest::TestCupsEnvironment);
//
// and reaches the server through zarixtest::TestCups::Instance().  The folder
// is removed after a green run and kept after a failure (or when
// ZARIX_KEEP_TESTCUPS is set) for its logs.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace zarixtest {

enum class QueueKind {
    Copy,  // the backend copies each job's document into OutputDir()
    Slow,  // as Copy, one second per page
    Fail,  // the backend reports a paper jam and fails; the job is aborted
    Mono,  // as Copy, on a grey one-sided printer whose only size has no paper id
    Raw,   // as Copy, a queue without a PPD
    // As Copy, on a queue whose policy refuses every request to cancel its
    // jobs (deleting the queue still removes them).
    NoCancel,
};

// What the test backend received for one job.
struct ReceivedJob {
    bool found = false;
    std::string printer;
    std::string title;
    int copies = 0;
    std::map<std::string, std::string> options;  // argv[5], name=value
    std::string documentPath;                    // the copy of the document
};

class TestCups {
public:
    // The shared server of this test program; its Start() points CUPS_SERVER
    // at it.
    static TestCups& Instance();

    // A further server of its own (folder <program>-<pid>-<tag>), for tests
    // that need a server the others do not share; reach it through
    // SocketPath().  Stopped and removed by the destructor.
    explicit TestCups(const std::string& tag);
    ~TestCups();
    TestCups(const TestCups&) = delete;
    TestCups& operator=(const TestCups&) = delete;

    // Starts cupsd (once) and sets CUPS_SERVER.  False with LastError() when
    // it does not come up within testsupport::kReadyWait.
    bool Start();
    // Stops cupsd by its pid (SIGTERM, then SIGKILL after 5 s) and removes the
    // folder unless keep is set.
    void Stop(bool keep);
    // Kills cupsd (SIGKILL) and starts it again at once on the same folder,
    // as a crash and a restart by the service manager would, without the
    // jobs it held: it writes them to its files only now and then, so they
    // are removed to make that certain.  Job ids count from 1 again; queues
    // added in the last seconds may be gone too (AddQueue again).  False with
    // LastError() when it does not come up.
    bool Restart();
    // Kills cupsd (SIGKILL) and starts it again at once on the same folder
    // with every file it had written, as a crash and a restart by the service
    // manager would.  False with LastError() when it does not come up.
    bool Crash();
    // Starts cupsd again on the folder of a Stop(true), with the jobs it
    // wrote at that clean stop, as a print service stopped and started
    // again.  False with LastError() when it does not come up.
    bool Resume();
    bool Running() const { return pid_ > 0; }
    // The running cupsd's process id (-1 when none runs), for a test that
    // kills it at a chosen moment from another thread (then Crash() starts
    // it again).
    pid_t Pid() const { return pid_; }

    const std::string& Root() const { return root_; }
    const std::string& SocketPath() const { return socket_; }
    std::string OutputDir() const { return root_ + "/out"; }
    const std::string& LastError() const { return error_; }

    // Adds an enabled queue accepting jobs, error policy abort-job.
    bool AddQueue(const std::string& name, QueueKind kind);
    // Runs a CUPS command-line tool (cupsdisable, cupsenable, cupsreject,
    // cupsaccept, lpadmin, lp, ...) against this server; true on exit status 0.
    bool RunTool(const std::vector<std::string>& argv);

    // The backend's record of a job; found false until the job has been
    // through the backend.
    ReceivedJob Received(int jobId) const;

    // A PDF of the given number of empty A4 pages, written under Root()/docs.
    std::string MakePdf(int pages, const std::string& name);
    // The test PPD of a queue kind (empty for Raw).
    std::string PpdPath(QueueKind kind) const;

private:
    TestCups() = default;
    bool RunScript(const std::vector<std::string>& args);
    bool Launch();         // starts cupsd on the configuration of Root()
    void KillNow();        // SIGKILL, and waits for it to end
    bool WaitForSocket();  // until the socket answers (testsupport::kReadyWait)

    std::string tag_;  // empty for the shared server

    std::string script_;
    std::string root_;
    std::string socket_;
    std::string error_;
    pid_t pid_ = -1;
};

// Writes a minimal valid PDF with pages empty A4 pages to path.
bool WriteTestPdf(const std::string& path, int pages);

class TestCupsEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace zarixtest
