// The entry of ZarixPrinterService: service mode without a switch, the
// installer commands with one (serviceinstaller.h).
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/heaptrim.h"
#include "common/http/libcurlclient.h"
#include "common/task/asynctask.h"
#include "platform/soui/core/slog.h"
#include "service/runservice.h"
#include "service/serviceinstaller.h"

namespace {

// After the service has reported stopped, the orderly end (joining the
// sign-on threads, the tasks the stop left still ending) gets this long; a
// thread stuck in a call that no cancel reaches (a transfer) must not hold
// the stop beyond the manager's patience, so the process then ends at once,
// with nothing destroyed under that thread.  The process's own clean-up once
// main returns (the run-time's destructors, and in a sanitizer build the
// leak check over the whole heap, which takes seconds on a loaded machine)
// is no part of it: the watch has ended by then.
constexpr int kExitGraceMs = 1500;

// Ends the process when the orderly end takes longer than kExitGraceMs.
class COrderlyEndWatch {
public:
    explicit COrderlyEndWatch(int status) : m_thread([this, status] { Watch(status); }) {}
    ~COrderlyEndWatch() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    COrderlyEndWatch(const COrderlyEndWatch&) = delete;
    COrderlyEndWatch& operator=(const COrderlyEndWatch&) = delete;

private:
    void Watch(int status) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_changed.wait_for(lock, std::chrono::milliseconds(kExitGraceMs), [this] { return m_done; }))
            return;
        // The stop goes on as asked; what the stuck work held is journalled
        // for the next start.  Worth a look, no failure of the stop.
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "the orderly end took longer than %d ms (%zu tasks still running): ending now", kExitGraceMs,
             CAsyncTask::GetInstance().Count());
        fflush(nullptr);
        _exit(status);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;  // guarded by m_mutex
    std::thread m_thread;
};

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
    const COrderlyEndWatch watch(status);
    CLoginUtil::GetInstance().Shutdown();
    // A task the stop left behind still uses the process's objects: main
    // does not return into their destruction while it runs.  The watch ends
    // the process when it does not end in time.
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
