// The service program as a child process, for the integration test and the
// idle benchmark.
//
// ProgramFolder: a private program folder holding a copy of the built
// ZarixPrinterService (the desktop program is looked for beside the running
// program), the resources as a link, and a stand-in "ZarixPrinter" that
// records each start ("<arguments>" a line in desktop-launches) and ends.
//
// ServiceRun: one run of the program with folders of its own (data, config,
// runtime folder, fake unit manager), pointed at the local cloud by a
// settings file, given a session on a display (ZARIX_FAKE_SESSION_DISPLAY)
// and a notify socket that this side listens on, as systemd's would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/localcloud.h"
#include "tests/support/poll.h"
#include "tests/support/tempdir.h"

namespace servicetest {

using Ms = std::chrono::milliseconds;

using testsupport::WaitUntil;

// Writes a stand-in "ZarixPrinter" into dir that records each start (its
// arguments, a line in dir/desktop-launches, and its blocked signals, the
// "SigBlk:" line of /proc, in dir/desktop-signals) and ends; answers its
// path.
std::string WriteDesktopStandIn(const std::string& dir);
// The lines a stand-in in dir recorded in one of its records.
std::vector<std::string> StandInLaunches(const std::string& dir, const char* record = "desktop-launches");

class ProgramFolder {
public:
    // Fails the test (throws) when the program cannot be copied.
    ProgramFolder();
    std::string Dir() const { return m_dir.path(); }
    std::string Program() const { return m_dir / "ZarixPrinterService"; }
    // The stand-in's record: one line per start, its arguments.
    std::vector<std::string> DesktopLaunches() const;
    void ClearDesktopLaunches() const;
    // The marker that makes the service write its log file.
    void SetLogMarker(bool on) const;

private:
    testsupport::TempDir m_dir{"zarixservice-bin"};
};

// The messages a manager's notify socket receives.
class NotifyListener {
public:
    explicit NotifyListener(std::string path);
    ~NotifyListener();
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    std::vector<std::string> Messages();
    // Waits for a message holding the line (e.g. "READY=1").
    bool WaitForLine(const std::string& line, Ms timeout);

private:
    void Read();

    std::string m_path;
    int m_fd = -1;
    int m_stopFd = -1;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_messages;
    std::thread m_reader;
};

// What a command-mode run printed and logged.
struct CommandResult {
    bool finished = false;
    int exitStatus = -1;
    std::string out;  // printed lines (standard output)
    std::string err;  // logged lines (standard error)
};

class ServiceRun {
public:
    // settingsJson: the client settings text (LocalCloud::ClientSettings), or
    // empty for none.
    ServiceRun(const ProgramFolder& program, const std::string& settingsJson);
    // Ends a program still running (SIGKILL) and waits for it.
    ~ServiceRun();

    // <data>/Zarix Software/ZarixPrinter/ (with "/"): the service's data root.
    std::string DataRoot() const;
    std::string RuntimeDir() const { return m_dir / "run"; }
    std::string FakeServiceDir() const { return m_dir / "services"; }
    std::string ConfigHome() const { return m_dir / "config"; }
    // The program's temporary folder ($TMPDIR).
    std::string TmpDir() const { return m_dir / "tmp"; }
    // The environment a child gets on top of ours (extraEnv last).
    std::vector<std::string> Environment() const;
    // Entries "NAME=value" a test adds to the program's environment.
    std::vector<std::string> extraEnv;

    // Starts the program in service mode; false when it could not start.
    bool Start();
    pid_t Pid() const { return m_pid; }
    NotifyListener& Notify() { return m_notify; }
    // Sends SIGTERM and waits up to timeout for the end; true when it ended
    // by itself (exitStatus: its status, or 128 + the signal).
    bool Terminate(Ms timeout, int* exitStatus);
    // The log file's text (with the log marker), "" when none.
    std::string LogText() const;
    // What the program in service mode wrote to standard error (the journal
    // under systemd): its errors, and the sanitizers' reports.
    std::string ErrorOutput() const;

    // Runs the program with arguments to its end (at most timeout).
    CommandResult RunCommand(const std::vector<std::string>& args, Ms timeout = Ms(30000)) const;

private:
    const ProgramFolder& m_program;
    testsupport::TempDir m_dir{"zarixservice-run"};
    std::string m_settings;
    NotifyListener m_notify;
    pid_t m_pid = -1;
};

// The account's id in the local cloud ("" when unknown).
std::string AccountId(const testsupport::LocalCloud& cloud, const std::string& user);
// Stores a fresh ticket of the account in the local database of the data
// root, as a sign-in of the desktop program would have left it.  False when
// the cloud gave no ticket or the row could not be written.
bool StoreTicket(const testsupport::LocalCloud& cloud, const std::string& dataRoot, const std::string& user);

// Resident set size (kB) and CPU time (user + system, in clock ticks) of a
// process from /proc; false when it cannot be read.
bool ReadProcessFigures(pid_t pid, long* rssKb, long long* cpuTicks);

}  // namespace servicetest
