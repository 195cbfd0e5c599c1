// The entry of ZarixPrinterService: service mode without a switch, the
// installer commands with one (serviceinstaller.h).
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/heaptrim.h"
#include "common/http/libcurlclient.h"
#include "common/task/asynctask.h"
#include "platform/soui/core/slog.h"
#include "service/runservice.h"
#include "service/serviceinstaller.h"

namespace {

// After the service has reported stopped, the process ends: the orderly
// ending (joining the sign-on threads, the task queue's own wait) gets this
// long, then the process ends without it, so that a thread stuck in a
// transfer cannot hold the stop beyond the manager's patience.
constexpr int kExitGraceMs = 1500;

int RunServiceMode() {
    if (CNotifyStatusHandle::ManagerListens()) CRunService::InstallCrashFilter();
    // While the service runs, what the heaps hold free goes back to the
    // system: a job's download and spooling, a list's parsing.
    const CHeapTrimmer heapTrim;
    CRunService service(kServiceNameW);
    uint32_t error = 0;
    if (!CServiceBase::Run(service, &error)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "Service failed to run w/err 0x%08lx", static_cast<unsigned long>(error));
        return 0;
    }
    const int status = service.GetStatus().win32ExitCode != 0 ? 1 : 0;
    std::thread([status] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kExitGraceMs));
        ZLOG(SOUI::LOG_LEVEL_ERROR, "the orderly end took longer than %d ms: ending now", kExitGraceMs);
        fflush(nullptr);
        _exit(status);
    }).detach();
    CLoginUtil::GetInstance().Shutdown();
    // A task the stop left behind still uses the process's objects: main
    // does not return into their destruction while it runs.  The thread
    // above ends the process when it does not end in time.
    while (CAsyncTask::GetInstance().Count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists: a heap once made stays.
    mallopt(M_ARENA_MAX, kMallocArenas);
    // libcurl (and with it OpenSSL) is set up once, before any thread: its
    // set-up is not thread-safe, and OpenSSL's own clean-up at exit then runs
    // after the task pools have ended their threads.
    CLibCurlClient::GlobalInit();
    int status = 0;
    switch (ParseServiceCommand(argc, argv)) {
        case ServiceCommand::Run:
            status = RunServiceMode();
            break;
        case ServiceCommand::Install: {
            bool failed = false;
            install(argc, argv, &failed);
            status = failed ? 1 : 0;
            break;
        }
        case ServiceCommand::Uninstall:
            UninstallService();
            break;
        case ServiceCommand::Start:
            // A fresh installation has started the service already.
            if (!install(argc, argv)) {
                ZLOG(SOUI::LOG_LEVEL_WARN,
                     StartExistingService() ? "Service Start Success" : "Service Start Fail ");
            }
            break;
        case ServiceCommand::Unknown:
            break;
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "EXE PROGRAM QUIT");
    return status;
}
