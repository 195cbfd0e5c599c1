// CServiceBase: ties one service object to the service manager.  A concrete
// service derives from it and overrides the On operations; the program has
// one, CRunService, of which one object exists per process.  The base knows
// nothing of printing.
//
// The service runs as a systemd user service (Type=notify):
//   - the control dispatcher is the program's main thread: it waits for the
//     stop control, which is SIGTERM (what systemd sends to stop a unit) or
//     SIGINT (a console), and runs the stop step there;
//   - the service-main thread, started by Run, runs the start step;
//   - every status report goes to the manager's notify socket
//     ($NOTIFY_SOCKET): READY=1 when running, STOPPING=1 when stopping, and
//     a STATUS= line that carries the check point of a pending state;
//   - event-log entries go to the journal under the service's name
//     (SYSLOG_IDENTIFIER).
// Tests give the base a status recorder (SetStatusHandle) and a recording
// event log (SetEventLog) and drive the control steps directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Service states, as the service manager numbers them.
enum : uint32_t {
    SERVICE_STOPPED = 1,
    SERVICE_START_PENDING = 2,
    SERVICE_STOP_PENDING = 3,
    SERVICE_RUNNING = 4,
    SERVICE_CONTINUE_PENDING = 5,
    SERVICE_PAUSE_PENDING = 6,
    SERVICE_PAUSED = 7,
};

// Control codes.
enum : uint32_t {
    SERVICE_CONTROL_STOP = 1,
    SERVICE_CONTROL_PAUSE = 2,
    SERVICE_CONTROL_CONTINUE = 3,
    SERVICE_CONTROL_INTERROGATE = 4,
    SERVICE_CONTROL_SHUTDOWN = 5,
};

// Accepted controls (bits) and service types.
enum : uint32_t {
    SERVICE_ACCEPT_STOP = 0x1,
    SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2,
    SERVICE_ACCEPT_SHUTDOWN = 0x4,
    SERVICE_WIN32_OWN_PROCESS = 0x10,
    SERVICE_INTERACTIVE_PROCESS = 0x100,
};

// What one status report says.  Every field is an unsigned 32-bit value.
struct ServiceStatus {
    uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
    uint32_t currentState = SERVICE_START_PENDING;
    uint32_t controlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    uint32_t win32ExitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    // Counts the reports of a pending state; 0 for running and stopped.
    uint32_t checkPoint = 0;
    // Milliseconds the manager should allow until the next report; 0.
    uint32_t waitHint = 0;
};

// The state's name in the reports ("running", "stop-pending", ...).
const char* ServiceStateText(uint32_t state);

// The notify message of a report: "READY=1" for running, "STOPPING=1" for
// stop-pending, then a "STATUS=" line with the state, the check point of a
// pending state and the exit code of a failed stop.  Pure; lines end with
// "\n" between them, none after the last.
std::string ServiceNotifyText(const ServiceStatus& status);

// Where the reports go (the role of the service-status handle).
class IServiceStatusHandle {
public:
    virtual ~IServiceStatusHandle() = default;
    // False when the report could not be delivered (it is not retried).
    virtual bool Report(const ServiceStatus& status) = 0;
};

// The manager's notify socket (sd_notify); without $NOTIFY_SOCKET every
// report is dropped and answered false.
class CNotifyStatusHandle : public IServiceStatusHandle {
public:
    bool Report(const ServiceStatus& status) override;
    // Whether the program was started by a manager that listens.
    static bool ManagerListens();
};

// Event-log entry types.
enum class EventLogType { Error, Warning, Information };

// The event log: entries under a source name.
class IEventLog {
public:
    virtual ~IEventLog() = default;
    virtual void Write(const std::string& source, const std::string& message, EventLogType type) = 0;
};

// The journal fields of one entry: "MESSAGE=<message>", "PRIORITY=<3|4|6>"
// (error, warning, information) and "SYSLOG_IDENTIFIER=<source>".  Empty
// when the source is empty (no source can be registered).  Pure.
std::vector<std::string> EventLogFields(const std::string& source, const std::string& message,
                                        EventLogType type);

// The journal (sd_journal_sendv); an entry that cannot be written is dropped.
class CJournalEventLog : public IEventLog {
public:
    void Write(const std::string& source, const std::string& message, EventLogType type) override;
};

// The event log of the process: the journal unless a test installed one.
IEventLog& EventLog();
void SetEventLog(IEventLog* log);  // null: back to the journal; not owned

class CServiceBase {
public:
    // name: the service's name, also its event-log source (at most 1023
    // characters are kept).  The status starts as the program's service
    // reports it: own process + interactive, start-pending, stop and
    // shutdown accepted (pause and continue are never sent), exit codes 0,
    // check point 0, wait hint 0.
    explicit CServiceBase(const wchar_t* name);
    virtual ~CServiceBase();
    CServiceBase(const CServiceBase&) = delete;
    CServiceBase& operator=(const CServiceBase&) = delete;

    // The control dispatcher.  Makes service the current service, blocks
    // SIGTERM and SIGINT (call it before any other thread starts: a thread
    // that does not block them would let the default action end the process),
    // starts the service-main thread (ServiceMain) and serves the stop
    // control on the calling thread until the service has reported stopped.
    // False at once, with *error set, when no manager listens for reports
    // (the program was not started as a service) or the dispatcher cannot be
    // set up.
    static bool Run(CServiceBase& service, uint32_t* error = nullptr);

    // The service-main callback: takes the notify socket as the status handle
    // (unless one was set) and runs Start with the arguments.
    static void ServiceMain(uint32_t argc, wchar_t** argv);
    // The control handler of the current service: 1 Stop, 2 Pause,
    // 3 Continue, 5 Shutdown; 4 (interrogate) and every other code nothing.
    static void ServiceCtrlHandler(uint32_t control);
    // The service that Run serves (tests set it to drive the handler).
    static void SetCurrent(CServiceBase* service);

    // The control steps, each between two reports (see the .cpp).
    void Start(uint32_t argc, wchar_t** argv);
    void Stop();
    void Pause();
    void Continue();
    void Shutdown();

    // Where reports go; not owned.  Set before the first report.
    void SetStatusHandle(IServiceStatusHandle* handle) { m_statusHandle = handle; }
    ServiceStatus GetStatus() const;
    const std::wstring& GetName() const { return m_name; }

protected:
    virtual void OnStart(uint32_t argc, wchar_t** argv);
    virtual void OnStop();
    virtual void OnPause();
    virtual void OnContinue();
    virtual void OnShutdown();

    // Stores the state and the exit code, sets the wait hint to 0 and the
    // check point to 0 for running and stopped, otherwise to the process's
    // counter (which then counts on), and reports.
    void SetServiceStatus(uint32_t state, uint32_t win32ExitCode = 0);
    // One entry with the service as source.
    void WriteEventLogEntry(const std::string& message, EventLogType type);
    // An error entry "<function> failed w/err 0x%08lx".
    void WriteErrorLogEntry(const std::string& function, uint32_t error);

private:
    struct Step;
    void RunStep(const Step& step, const std::function<void()>& operation);
    // Tells the dispatcher that the stopped state has been reported.
    void WakeDispatcher();

    std::wstring m_name;
    std::string m_source;  // m_name in UTF-8
    ServiceStatus m_status;
    std::atomic<uint32_t> m_reportedState{0};
    IServiceStatusHandle* m_statusHandle = nullptr;
    int m_wakeFd = -1;  // the dispatcher's eventfd while Run serves
};
