/*
 * Runs a service object under systemd: a dispatcher thread waits for stop signals while a second
 * thread runs the start step. Run makes the service current, starts that thread and polls two
 * descriptors, one for SIGTERM and SIGINT and one that SetServiceStatus writes to when it reports
 * the stopped state. A stop signal goes through ServiceCtrlHandler to Stop on the dispatcher
 * thread, after the start thread has been joined. The steps share RunStep, which turns exceptions
 * into log entries and a fallback state. The loop watches m_reportedState, so a step ends the
 * service by reporting SERVICE_STOPPED.
 */
#include "service/servicebase.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/uio.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <thread>

#include "common/textencoding.h"

namespace {

// The current service (the callbacks receive no object) and the check-point
// counter shared by every report of the process.
std::atomic<CServiceBase*> g_current{nullptr};
std::atomic<uint32_t> g_checkPoint{1};
// Not owned: whoever sets a log must keep it alive while entries can still be written. Null
// selects the journal.
std::atomic<IEventLog*> g_eventLog{nullptr};

constexpr size_t kMaxNameChars = 1023;

}  // namespace

const char* ServiceStateText(uint32_t state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "stopped";
        case SERVICE_START_PENDING:
            return "start-pending";
        case SERVICE_STOP_PENDING:
            return "stop-pending";
        case SERVICE_RUNNING:
            return "running";
        case SERVICE_CONTINUE_PENDING:
            return "continue-pending";
        case SERVICE_PAUSE_PENDING:
            return "pause-pending";
        case SERVICE_PAUSED:
            return "paused";
        default:
            return "unknown";
    }
}

// Only running and stop-pending add a line systemd acts on; the other states are just status text.
// A start-pending report with check point 1 gives "STATUS=start-pending (check point 1)", and a
// stop with exit code 5 gives "STATUS=stopped (exit code 5)".
std::string ServiceNotifyText(const ServiceStatus& s) {
    std::string text;
    if (s.currentState == SERVICE_RUNNING) text = "READY=1\n";
    if (s.currentState == SERVICE_STOP_PENDING) text = "STOPPING=1\n";
    text += "STATUS=";
    text += ServiceStateText(s.currentState);
    if (s.checkPoint != 0) text += " (check point " + std::to_string(s.checkPoint) + ")";
    if (s.win32ExitCode != 0) text += " (exit code " + std::to_string(s.win32ExitCode) + ")";
    return text;
}

bool CNotifyStatusHandle::ManagerListens() {
    const char* socket = getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

bool CNotifyStatusHandle::Report(const ServiceStatus& status) {
    // The first argument 0 keeps NOTIFY_SOCKET in the environment, so later reports still find the
    // manager. The result is positive only when the message was sent; 0 means no socket is set,
    // and a negative value is an error.
    return sd_notify(0, ServiceNotifyText(status).c_str()) > 0;
}

std::vector<std::string> EventLogFields(const std::string& source, const std::string& message,
                                        EventLogType type) {
    // Without a source there are no fields, and Write then drops the entry; a service with an
    // empty name therefore logs nothing.
    if (source.empty()) return {};
    // These are syslog levels: 3 is error, 4 is warning and 6 is informational.
    const char* priority = type == EventLogType::Error ? "3" : type == EventLogType::Warning ? "4" : "6";
    return {"MESSAGE=" + message, std::string("PRIORITY=") + priority, "SYSLOG_IDENTIFIER=" + source};
}

void CJournalEventLog::Write(const std::string& source, const std::string& message, EventLogType type) {
    std::vector<std::string> fields = EventLogFields(source, message, type);
    if (fields.empty()) return;
    std::vector<iovec> iov;
    // The iovecs point into the strings of fields, so that vector must stay alive and unchanged
    // until sd_journal_sendv returns.
    for (std::string& f : fields) iov.push_back({f.data(), f.size()});
    sd_journal_sendv(iov.data(), static_cast<int>(iov.size()));
}

IEventLog& EventLog() {
    if (IEventLog* log = g_eventLog.load()) return *log;
    static CJournalEventLog journal;
    return journal;
}

void SetEventLog(IEventLog* log) {
    g_eventLog.store(log);
}

// ---------------------------------------------------------------------------

CServiceBase::CServiceBase(const wchar_t* name) : m_name(name ? name : L"") {
    if (m_name.size() > kMaxNameChars) m_name.resize(kMaxNameChars);
    m_source = WideToUtf8(m_name);
}

CServiceBase::~CServiceBase() {
    // compare_exchange_strong overwrites its first argument on a mismatch, so it needs a local
    // copy of this. The exchange clears g_current only if it still points to this object; another
    // current service stays in place.
    CServiceBase* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

void CServiceBase::SetCurrent(CServiceBase* service) {
    g_current.store(service);
}

ServiceStatus CServiceBase::GetStatus() const {
    return m_status;
}

void CServiceBase::OnStart(uint32_t, wchar_t**) {}
void CServiceBase::OnStop() {}
void CServiceBase::OnPause() {}
void CServiceBase::OnContinue() {}
void CServiceBase::OnShutdown() {}

void CServiceBase::SetServiceStatus(uint32_t state, uint32_t win32ExitCode) {
    m_status.currentState = state;
    m_status.win32ExitCode = win32ExitCode;
    m_status.waitHint = 0;
    // Running and stopped carry no check point, and every other state, paused included, takes the
    // next number. A plain start and stop reports 1, 0, 2, 0.
    m_status.checkPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : g_checkPoint++;
    if (m_statusHandle) m_statusHandle->Report(m_status);
    // Stored after the report and before the wake: the dispatcher leaves its loop only once the
    // manager has been told, and when woken it already finds the new state instead of polling
    // again.
    m_reportedState = state;
    if (state == SERVICE_STOPPED) WakeDispatcher();
}

void CServiceBase::WriteEventLogEntry(const std::string& message, EventLogType type) {
    EventLog().Write(m_source, message, type);
}

void CServiceBase::WriteErrorLogEntry(const std::string& function, uint32_t error) {
    char message[260];
    // Output longer than the buffer is cut, not overrun. Error 5 in the start step reads "Service
    // Start failed w/err 0x00000005".
    snprintf(message, sizeof message, "%s failed w/err 0x%08lx", function.c_str(),
             static_cast<unsigned long>(error));
    WriteEventLogEntry(message, EventLogType::Error);
}

// Each step runs the subclass's operation between two reports; an error code
// thrown by it (an unsigned 32-bit value) and any other exception are caught,
// written to the event log and followed by the step's report for a failure.
struct CServiceBase::Step {
    const char* name;     // "<name> failed w/err 0x..." for an error code
    const char* failure;  // the entry for any other exception
    uint32_t first;       // the report before the operation (0: none)
    uint32_t success;     // the report after it
    uint32_t failed;      // the report after a failure (0: none)
    bool codeIsExitCode;  // an error code becomes the exit code
};

void CServiceBase::RunStep(const Step& step, const std::function<void()>& operation) {
    try {
        if (step.first) SetServiceStatus(step.first);
        operation();
        SetServiceStatus(step.success);
    } catch (uint32_t error) {
        WriteErrorLogEntry(step.name, error);
        if (step.failed) SetServiceStatus(step.failed, step.codeIsExitCode ? error : 0);
    } catch (...) {
        WriteEventLogEntry(step.failure, EventLogType::Error);
        if (step.failed) SetServiceStatus(step.failed);
    }
}

void CServiceBase::Start(uint32_t argc, wchar_t** argv) {
    // A failed start ends in the stopped state with the thrown code as exit code, which also wakes
    // the dispatcher and lets Run return.
    RunStep({"Service Start", "Service failed to start.", SERVICE_START_PENDING, SERVICE_RUNNING,
             SERVICE_STOPPED, true},
            [&] { OnStart(argc, argv); });
}

void CServiceBase::Stop() {
    // A failed stop reports the state from before the request again.
    const uint32_t before = m_status.currentState;
    RunStep({"Service Stop", "Service failed to stop.", SERVICE_STOP_PENDING, SERVICE_STOPPED, before, false},
            [this] { OnStop(); });
}

void CServiceBase::Pause() {
    RunStep({"Service Pause", "Service failed to pause.", SERVICE_PAUSE_PENDING, SERVICE_PAUSED,
             SERVICE_RUNNING, false},
            [this] { OnPause(); });
}

void CServiceBase::Continue() {
    RunStep({"Service Continue", "Service failed to resume.", SERVICE_CONTINUE_PENDING, SERVICE_RUNNING,
             SERVICE_PAUSED, false},
            [this] { OnContinue(); });
}

void CServiceBase::Shutdown() {
    // The zeros mean no pending report before OnShutdown and none after a failure, which is only
    // logged and leaves the last reported state standing.
    RunStep({"Service Shutdown", "Service failed to shut down.", 0, SERVICE_STOPPED, 0, false},
            [this] { OnShutdown(); });
}

// The step runs on the calling thread and has finished, or failed and been logged, when this
// returns. Unknown controls and calls without a current service do nothing.
void CServiceBase::ServiceCtrlHandler(uint32_t control) {
    CServiceBase* service = g_current.load();
    if (!service) return;
    switch (control) {
        case SERVICE_CONTROL_STOP:
            service->Stop();
            break;
        case SERVICE_CONTROL_PAUSE:
            service->Pause();
            break;
        case SERVICE_CONTROL_CONTINUE:
            service->Continue();
            break;
        case SERVICE_CONTROL_SHUTDOWN:
            service->Shutdown();
            break;
        default:
            break;
    }
}

void CServiceBase::ServiceMain(uint32_t argc, wchar_t** argv) {
    CServiceBase* service = g_current.load();
    if (!service) return;
    // Static, so the handle outlives the service object that points to it. A handle set beforehand
    // is kept, and one must be in place before Start or the start-pending report would go nowhere.
    static CNotifyStatusHandle notify;
    if (!service->m_statusHandle) service->m_statusHandle = &notify;
    service->Start(argc, argv);
}

void CServiceBase::WakeDispatcher() {
    // Negative outside Run, where no dispatcher is waiting.
    if (m_wakeFd < 0) return;
    const uint64_t one = 1;
    ssize_t n = write(m_wakeFd, &one, sizeof one);
    (void)n;  // the counter cannot overflow with one write per stop
}

bool CServiceBase::Run(CServiceBase& service, uint32_t* error) {
    auto fail = [error](int code) {
        if (error) *error = static_cast<uint32_t>(code);
        return false;
    };
    if (!CNotifyStatusHandle::ManagerListens()) return fail(ENOTCONN);

    // The stop control arrives as a signal; it is read from a descriptor on
    // this thread, so every thread must block it (threads started later
    // inherit the mask).
    sigset_t controls;
    sigemptyset(&controls);
    sigaddset(&controls, SIGTERM);
    sigaddset(&controls, SIGINT);
    if (pthread_sigmask(SIG_BLOCK, &controls, nullptr) != 0) return fail(EINVAL);
    const int signalFd = signalfd(-1, &controls, SFD_CLOEXEC);
    if (signalFd < 0) return fail(errno);
    const int wakeFd = eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) {
        // Saved first because close may change errno.
        const int e = errno;
        close(signalFd);
        return fail(e);
    }

    // The descriptor and the current service must both be set before the thread starts:
    // ServiceMain finds the service through g_current, and a start that fails at once needs the
    // descriptor to wake the loop.
    service.m_wakeFd = wakeFd;
    SetCurrent(&service);
    std::thread serviceMain([] { ServiceMain(0, nullptr); });
    bool startJoined = false;

    while (service.m_reportedState.load() != SERVICE_STOPPED) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Reading resets the counter to zero; left unread, it would make every later poll return
        // at once.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            ssize_t n = read(wakeFd, &count, sizeof count);
            (void)n;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
            // The manager sends no stop while the service is still starting:
            // the start step finishes first.
            if (!startJoined) {
                // Besides letting the start finish, the join makes its status writes visible to
                // Stop, which reads them on this thread. startJoined guards against a second join
                // when a stop failed and another signal arrives.
                serviceMain.join();
                startJoined = true;
            }
            // Checked again because the start just joined may have failed; a service already
            // stopped gets no OnStop.
            if (service.m_reportedState.load() != SERVICE_STOPPED) ServiceCtrlHandler(SERVICE_CONTROL_STOP);
        }
    }
    // Reached with the thread unjoined when the start failed without a signal, for example.
    // Destroying a joinable std::thread would end the process, and after the join that thread can
    // no longer write to the wake descriptor closed below.
    if (!startJoined) serviceMain.join();
    service.m_wakeFd = -1;
    close(wakeFd);
    close(signalFd);
    // True means the dispatcher ran, not that the service succeeded: a failed start also ends
    // here, its code being in the status.
    return true;
}
