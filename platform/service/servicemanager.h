// Services of the user: query, start, stop, install and remove.
//
// Our background service runs as a systemd user service of the desktop user,
// so that it shares that user's folders, runtime folder and printers.  The
// real manager drives the user's systemd manager through "systemctl --user"
// (always an argument array, never a shell); the fake keeps the same facts in
// files of a folder, so that tests and several processes of one test see the
// same service.  ServiceManager() picks the fake when ZARIX_FAKE_SERVICE_DIR
// names a folder, or whatever a test installed with SetServiceManager.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The states a service reports, with the meaning of the Windows states.
enum class ServiceState {
    Stopped,
    StartPending,
    StopPending,
    Running,
    ContinuePending,
    PausePending,
    Paused
};

const char* ServiceStateName(ServiceState state);
bool ParseServiceState(const std::string& text, ServiceState* state);

struct ServiceConfig {
    std::string name;         // unit name without ".service"; letters, digits, "_.-@"
    std::string displayName;  // the unit's Description
    std::string description;  // kept as a comment in the unit file
    std::string program;      // absolute path of the service program
    std::vector<std::string> args;
    bool autoStart = true;  // enabled: started with the user's session
    // Type=notify: the program tells the manager itself when it has started
    // (READY=1 on $NOTIFY_SOCKET); otherwise it counts as started at once.
    bool notifyReady = false;
    // Recovery: restarted after restartDelaySec when it fails, at most
    // restartBurst times within restartIntervalSec (the manager's start limit
    // counts every start, so it is one more than the restarts).
    int restartDelaySec = 30;
    int restartBurst = 3;
    int restartIntervalSec = 86400;
    // Whether processes the service started outlive its stop and its crash
    // (KillMode=process: the manager ends the main process only).  Off, a
    // stop ends everything in the service's group.
    bool keepChildrenOnStop = false;
};

// A service's state with the step at which asking for it stopped: a query
// reaches the manager, finds the service, then reads its state.
struct ServiceQuery {
    enum Step { Done, Manager, Service, State };
    Step failedAt = Done;
    // When a step failed: the system's error number, or the exit status of
    // the manager's tool (ENOENT for a service that is not installed).
    int error = 0;
    ServiceState state = ServiceState::Stopped;  // valid when failedAt is Done
};

class IServiceManager {
public:
    virtual ~IServiceManager() = default;
    virtual bool IsInstalled(const std::string& name) = 0;
    // False when the manager cannot be asked or the service is not installed.
    virtual bool QueryState(const std::string& name, ServiceState* state) = 0;
    // QueryState that tells which step failed.  The default asks
    // IsInstalled, then QueryState (a failed read gives EIO).
    virtual ServiceQuery Query(const std::string& name);
    // Start and stop requests; true when the manager accepted the request
    // (they do not wait for the new state).
    virtual bool Start(const std::string& name) = 0;
    virtual bool Stop(const std::string& name) = 0;
    // Writes the unit file and makes the manager load (and, with autoStart,
    // enable) it; does not start the service.
    virtual bool Install(const ServiceConfig& config) = 0;
    // Disables the service and removes its unit file; true when it is gone.
    virtual bool Uninstall(const std::string& name) = 0;
    // Points the installed service at another program file (arguments kept).
    virtual bool UpdateProgramPath(const std::string& name, const std::string& program) = 0;
};

// The manager of this process (see above).  Never null.
IServiceManager& ServiceManager();
// Installs a manager for this process (tests); null goes back to the choice
// of ServiceManager().  The caller keeps ownership.
void SetServiceManager(IServiceManager* manager);

// ---------------------------------------------------------------------------
// Helpers shared by the managers

bool IsValidServiceName(const std::string& name);
std::string UnitFileName(const std::string& name);  // name + ".service"
// $XDG_CONFIG_HOME/systemd/user (default ~/.config/systemd/user).
std::string UserUnitDir();
// The unit file for a configuration; empty when the configuration is unusable
// (bad name, control characters in a value, a program path that is relative
// or that the manager refuses to run: one with a quote or a backslash).
std::string UnitFileText(const ServiceConfig& config);
// An argument of an ExecStart line: double-quoted with '"' and '\\'
// escaped by a backslash, "%" and "$" doubled (the manager expands
// specifiers and variables in arguments).
std::string QuoteUnitArg(const std::string& arg);
// The program of an ExecStart line: quoted like an argument, but "$" stays
// single: the manager expands variables only in the arguments, and a
// doubled "$" would name another file.
std::string QuoteUnitProgram(const std::string& program);
// The unit text with its ExecStart program replaced; empty when the text has
// no ExecStart line or the program is not one UnitFileText accepts.
std::string ReplaceUnitProgram(const std::string& unitText, const std::string& program);

// ---------------------------------------------------------------------------

// "systemctl --user" (or the program named by ZARIX_SYSTEMCTL).
class SystemdUserServiceManager : public IServiceManager {
public:
    bool IsInstalled(const std::string& name) override;
    bool QueryState(const std::string& name, ServiceState* state) override;
    ServiceQuery Query(const std::string& name) override;
    bool Start(const std::string& name) override;
    bool Stop(const std::string& name) override;
    bool Install(const ServiceConfig& config) override;
    bool Uninstall(const std::string& name) override;
    bool UpdateProgramPath(const std::string& name, const std::string& program) override;

private:
    // True when the tool ran and exited with 0; *status gets its exit status
    // (-1 when it could not run or timed out).
    bool Systemctl(const std::vector<std::string>& args, std::string* output = nullptr,
                   int* status = nullptr);
};

// Services as files in one folder: "<name>.service" (the unit file; present
// while installed), "<name>.state" (a state name, "stopped" when absent) and
// "<name>.calls" (one line per start, stop, install or uninstall request).
class FakeServiceManager : public IServiceManager {
public:
    explicit FakeServiceManager(std::string dir) : m_dir(std::move(dir)) {}
    bool IsInstalled(const std::string& name) override;
    bool QueryState(const std::string& name, ServiceState* state) override;
    bool Start(const std::string& name) override;
    bool Stop(const std::string& name) override;
    bool Install(const ServiceConfig& config) override;
    bool Uninstall(const std::string& name) override;
    bool UpdateProgramPath(const std::string& name, const std::string& program) override;

    // For tests: set the state the service reports, read the requests made.
    bool SetState(const std::string& name, ServiceState state);
    std::vector<std::string> Calls(const std::string& name) const;
    std::string UnitText(const std::string& name) const;

private:
    std::string PathOf(const std::string& name, const char* suffix) const;
    void Record(const std::string& name, const std::string& call);
    std::string m_dir;
};

}  // namespace platform
