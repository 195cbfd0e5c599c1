#include "service/serviceinstaller.h"

#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/process/process.h"
#include "platform/soui/core/slog.h"

using platform::ServiceQuery;
using platform::ServiceState;

namespace {

// The manager tells no reason for a refused request; printed as an I/O error.
constexpr unsigned long kRefused = EIO;

// Printed lines go to standard output at once: an installer reads them from
// a pipe while the command still runs.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

bool EqualsNoCase(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

bool IsSwitch(const char* arg) {
    return arg && (arg[0] == '-' || arg[0] == '/');
}

unsigned long ErrorOf(const ServiceQuery& q) {
    return static_cast<unsigned long>(static_cast<uint32_t>(q.error));
}

// The service exists when the manager answers and knows it (its state may
// still be unreadable).
bool Exists(const ServiceQuery& q) {
    return q.failedAt == ServiceQuery::Done || q.failedAt == ServiceQuery::State;
}

}  // namespace

ServiceCommand ParseServiceCommand(int argc, const char* const* argv) {
    if (argc < 2 || !IsSwitch(argv[1])) return ServiceCommand::Run;
    const char* word = argv[1] + 1;
    if (EqualsNoCase(word, "install")) return ServiceCommand::Install;
    if (EqualsNoCase(word, "uninstall")) return ServiceCommand::Uninstall;
    if (EqualsNoCase(word, "start")) return ServiceCommand::Start;
    return ServiceCommand::Unknown;
}

platform::ServiceConfig ServiceUnitConfig(const std::string& program) {
    platform::ServiceConfig c;
    c.name = kServiceName;
    c.displayName = kServiceDisplayName;
    c.description = kServiceDescription;
    c.program = program;
    c.notifyReady = true;
    c.autoStart = true;
    // The recovery of the service: restarted 30 s after a failure, at most
    // ten times within an hour.  Occasional crashes are always recovered
    // from; only a service failing again at every start (about five minutes
    // of tries) is left stopped.
    c.restartDelaySec = 30;
    c.restartBurst = 10;
    c.restartIntervalSec = 3600;
    // The desktop program the service starts prints the user's jobs: a stop,
    // a crash or a restart of the service must not end it mid-job.
    c.keepChildrenOnStop = true;
    return c;
}

bool install(int argc, char** argv, bool* failed) {
    if (failed) *failed = false;
    if (!Exists(platform::ServiceManager().Query(kServiceName))) {
        const bool installed = InstallService();
        if (failed) *failed = !installed;
        return true;
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "判断服务是否安装，并检查");
    if (argc >= 3 && IsSwitch(argv[2])) {
        const std::string path = argv[2] + 1;
        ZLOG(SOUI::LOG_LEVEL_WARN, "argv[2] path:%s", path.c_str());
        const bool updated = UpdateServiceBinaryPath(path);
        if (failed) *failed = !updated;
    }
    return false;
}

bool InstallService() {
    const std::string program = platform::SelfExecutablePath();
    if (program.empty()) {
        Print("GetModuleFileName failed w/err 0x%08lx\n", static_cast<unsigned long>(errno ? errno : ENOENT));
        return false;
    }
    platform::IServiceManager& manager = platform::ServiceManager();
    const ServiceQuery q = manager.Query(kServiceName);
    if (q.failedAt == ServiceQuery::Manager) {
        Print("OpenSCManager failed w/err 0x%08lx\n", ErrorOf(q));
        return false;
    }
    // The unit carries the whole configuration: type, program, recovery,
    // description; writing it, reloading and enabling is the creation.
    if (!manager.Install(ServiceUnitConfig(program))) {
        Print("CreateService failed w/err 0x%08lx\n", kRefused);
        return false;
    }
    Print("%s is installed.\n", kServiceName);
    if (!manager.Start(kServiceName))
        ZLOG(SOUI::LOG_LEVEL_WARN, "StartService failed w/err 0x%08lx", kRefused);
    return true;
}

bool UpdateServiceBinaryPath(const std::string& path) {
    platform::IServiceManager& manager = platform::ServiceManager();
    const ServiceQuery q = manager.Query(kServiceName);
    if (q.failedAt == ServiceQuery::Manager) {
        Print("OpenSCManager failed w/err 0x%08lx\n", ErrorOf(q));
        return false;
    }
    // A service that is not installed leaves everything unchanged.  The
    // program path is always written again (the unit stores it quoted).
    if (!Exists(q)) return false;
    return manager.UpdateProgramPath(kServiceName, path);
}

void UninstallService() {
    platform::IServiceManager& manager = platform::ServiceManager();
    ServiceQuery q = manager.Query(kServiceName);
    if (q.failedAt == ServiceQuery::Manager) {
        Print("OpenSCManager failed w/err 0x%08lx\n", ErrorOf(q));
        return;
    }
    if (q.failedAt == ServiceQuery::Service) {
        Print("OpenService failed w/err 0x%08lx\n", ErrorOf(q));
        return;
    }
    // The stop control is accepted only by a service that is not stopped.
    const bool stoppable = q.failedAt == ServiceQuery::Done && q.state != ServiceState::Stopped;
    if (stoppable && manager.Stop(kServiceName)) {
        Print("Stopping %s.", kServiceName);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        q = manager.Query(kServiceName);
        while (q.failedAt == ServiceQuery::Done && q.state == ServiceState::StopPending) {
            Print(".");
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            q = manager.Query(kServiceName);
        }
        if (q.failedAt == ServiceQuery::Done && q.state == ServiceState::Stopped) {
            Print("\n%s is stopped.\n", kServiceName);
        } else {
            Print("\n%s failed to stop.\n", kServiceName);
        }
    }
    if (manager.Uninstall(kServiceName)) {
        Print("%s is removed.\n", kServiceName);
    } else {
        Print("DeleteService failed w/err 0x%08lx\n", kRefused);
    }
}

StartWait StartWaitStep(bool queried, ServiceState state, bool* sawPending, int64_t elapsedMs) {
    // A status that cannot be read counts as started, as a running one does.
    if (!queried || state == ServiceState::Running) return StartWait::Succeeded;
    if (state == ServiceState::StartPending) {
        *sawPending = true;
    } else if (state == ServiceState::Stopped && *sawPending) {
        return StartWait::Failed;  // it began to start and ended again
    }
    // A start request is taken up shortly after it is queued: until then the
    // service still reads as stopped.  A service that never gets there, or
    // stays pending, ends the wait at the limit.
    return elapsedMs >= kStartWaitLimitMs ? StartWait::Failed : StartWait::Continue;
}

bool StartExistingService() {
    platform::IServiceManager& manager = platform::ServiceManager();
    const ServiceQuery q = manager.Query(kServiceName);
    if (q.failedAt != ServiceQuery::Done) return false;
    if (q.state == ServiceState::Running) return true;
    if (q.state != ServiceState::Stopped || !manager.Start(kServiceName)) return false;
    const auto begin = std::chrono::steady_clock::now();
    bool sawPending = false;
    while (true) {
        ServiceState state = ServiceState::Stopped;
        const bool queried = manager.QueryState(kServiceName, &state);
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                .count();
        switch (StartWaitStep(queried, state, &sawPending, elapsed)) {
            case StartWait::Succeeded:
                return true;
            case StartWait::Failed:
                return false;
            case StartWait::Continue:
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStartPollMs));
    }
}
