// CRunService: the service itself.  In service mode the program's entry
// builds one on its stack and hands it to CServiceBase::Run.  It takes the
// place the main window has in the desktop program, without any window: at
// start it switches the shared code into service mode, sets up logging and
// translation, binds the sign-on manager to itself, signs in with the stored
// ticket and starts the background tasks; then three kinds of callbacks
// drive it:
//   - sign-on changes (IUserSystemSink): signed in starts the printer and
//     job lists, the push connection with its keep-alive tasks, the delayed
//     printer-list refresh and the usage poller; signed out clears and
//     cancels all of it and goes back to watching for a sign-in;
//   - pushed messages (IWebSocketSink): the reactions of a program that
//     hosts printing (task/pushreactions.h, shared with the desktop
//     program's main window);
//   - task results, typed by the sink each task is made with
//     (task/taskresult.h): a printer list starts one host-print task per
//     printer of this computer, a host-print result goes to the host-print
//     controller (task/hostprintcontroller.h, set for the service: its
//     tasks defer to the desktop program), which sends the job's status "2"
//     or "3" on the push connection; the other tasks' results are not used.
// At stop it leaves the push service in order (the clear-tasks message when
// the desktop program does not run and no job is kept for the next start:
// StopClearsTasks), cancels every task and waits a bounded
// time for them, removes the cache of converted documents and gives up its
// presence object "Global\ZarixPrinterServiceMutex".
//
// Threads: OnStart on the service-main thread, OnStop on the dispatcher
// (main) thread, OnMessage on the push connection's I/O thread, OnTaskResult
// on pool threads, OnLoginStatusChanged on whichever thread reports a
// sign-on result.  Sign-on changes are handled one at a time (m_loginLock);
// the host-print controller has its own lock; OnStop waits for callbacks in progress
// before it tears down, and none starts work after that.  The task sinks
// are members: the stop cancels the tasks with their sinks detached before
// the object goes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/records/printerrecords.h"
#include "common/records/printjobrecords.h"
#include "common/task/asynctask.h"
#include "module/hostprintjournal.h"
#include "service/servicebase.h"
#include "socket/websocketclient.h"
#include "task/hostprintcontroller.h"
#include "task/hostprinttask.h"
#include "task/printertask.h"
#include "task/pushreactions.h"
#include "task/taskresult.h"
#include "usersystem/loginutil.h"

class CHostPrintersModule;

namespace platform {
class NamedObject;
}

// How often the sign-on watch looks after a sign-out, in ms: every second,
// unless sign-ins keep ending within kShortSessionMs: then 2, 4, 8 ... s for
// the second, third, fourth ... such sign-in in a row, at most 60 s.  A
// sign-in that lasts resets the count.  Pure.
int SignInWatchPeriodMs(int shortSessionsInARow);
inline constexpr int64_t kShortSessionMs = 60000;

// Whether the stop sends the clear-tasks message, which ends this computer's
// waiting jobs in the cloud ("Cleared by the host computer"): not while the
// desktop program runs (its jobs are its own), nor while the print journal
// keeps a job the cloud may still list as waiting (taken and not finished,
// or finished with its status never sent): a program stopped with a job in
// hand (both programs stopped at once: a user's logout, "systemctl --user
// stop") prints or reports it after the next start, and the cloud must
// still list it then.  Pure.
bool StopClearsTasks(bool desktopRunning, const std::vector<HostPrintJournalEntry>& journal);

// What the service starts its work through.  The defaults are the process's
// task queue and push client; tests give their own so that sign-ins and
// sign-outs run without either.
struct RunServiceOptions {
    // Takes a task (ownership passes to it) and answers its id, or -1 when
    // it was refused.  Empty: the process's queue, started at once.
    std::function<int(CTask*)> post;
    // The push client; null: CWebSocketClient::GetInstance(), taken at start.
    CWebSocketClient* webSocket = nullptr;
};

class CRunService : public CServiceBase,
                    public IWebSocketSink,
                    public IUserSystemSink,
                    private IPushReactionHost {
public:
    explicit CRunService(const wchar_t* serviceName, RunServiceOptions options = {});
    ~CRunService() override;

    // The sinks of the tasks whose results the service uses: the full
    // printer list and the host-print tasks.  Every other task (the timed
    // printer list among them) reports to a sink that takes nothing.
    ITaskSink* PrinterListResults() { return m_printerLists.SinkFor<CPrinterListTask>(); }
    ITaskSink* HostPrintResults() { return m_hostPrintResults.SinkFor<CHostPrintTask>(); }
    // IWebSocketSink
    void OnMessage(int action, SocketInfo* info) override;
    // IUserSystemSink (the login-window operations stay empty: no window)
    void OnLoginStatusChanged(bool signedIn, const std::wstring& message) override;

    void StartWork();
    void InitApplication();
    // The desktop program that the host-print tasks start when a job waits:
    // the absolute path in the setting "desktopProgram" (the settings file
    // of common/buildsettings.h), else "ZarixPrinter" beside this program.
    static void InstallDesktopLauncher();
    static constexpr const char* kDesktopProgramSetting = "desktopProgram";
    // The crash report (platform/crash) into the data root's "Log/".  Call it
    // on the main thread, before the service-main thread starts: the report
    // runs on an alternate signal stack that the installing thread keeps,
    // and that thread must live as long as the process.
    static void InstallCrashFilter();
    // The task starters.
    void StartListenLoginThread();
    void StartPollStaticThread();
    void StartPrinterListTask();
    void StartPrintListTask();
    void StartSocketTasks();
    void StartHostPrintTasks();

    // How long the stop waits for the push connection to close and for the
    // cancelled tasks to end (each step at most this long).
    static constexpr int kCloseWaitMs = 1000;
    static constexpr int kTaskWaitMs = 2000;

protected:
    void OnStart(uint32_t argc, wchar_t** argv) override;
    void OnStop() override;

private:
    // Counts a callback in progress; false (and counts nothing) once the
    // stop has begun.
    class CallbackScope {
    public:
        explicit CallbackScope(CRunService* service);
        ~CallbackScope();
        explicit operator bool() const { return m_entered; }

    private:
        CRunService* m_service;
        bool m_entered;
    };

    void OnSignedIn();
    void OnSignedOut();
    void OnPrinterList(const TaskResultOf<CPrinterListTask>& result);
    void OnHostPrintResult(const TaskResultOf<CHostPrintTask>& result);
    // IPushReactionHost
    void StartHostPrinting() override { StartHostPrintTasks(); }
    void RefreshPrinters() override { StartPrinterListTask(); }
    // A push's job list: not while the desktop program runs.  It holds
    // its own push connection, gets the same push and fetches the list it
    // prints from; the host-print tasks here print nothing meanwhile, and
    // fetch the list themselves once it has gone.
    void RefreshJobs() override;
    // Waits until cond holds or ms passed; answers cond().
    template <class Cond>
    bool WaitFor(int ms, Cond cond);
    int Post(CTask* task);

    std::function<int(CTask*)> m_post;
    std::unique_ptr<platform::NamedObject> m_presence;
    CWebSocketClient* m_webSocket = nullptr;
    CLoginUtil* m_loginUtil = nullptr;
    CHostPrintersModule* m_hostPrinters;  // the process's store, from construction

    CHostPrintController m_hostPrint{HostPrintControllerOptions::ForService()};
    CPushReactions m_reactions{*this, PushReactionParts{&m_hostPrint}};
    TaskResultSink<CPrinterListTask> m_printerLists{
        [this](const TaskResultOf<CPrinterListTask>& r) { OnPrinterList(r); }};
    TaskResultSink<CHostPrintTask> m_hostPrintResults{
        [this](const TaskResultOf<CHostPrintTask>& r) { OnHostPrintResult(r); }};
    DroppingTaskSink m_unused;

    std::mutex m_loginLock;  // one sign-on change at a time; the fields below
    std::chrono::steady_clock::time_point m_signedInAt;
    bool m_signedIn = false;
    std::atomic<int> m_shortSessions{0};  // written under m_loginLock

    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_callbacks{0};
};
