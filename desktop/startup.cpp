#include "desktop/startup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/http/libcurlclient.h"
#include "common/textencoding.h"
#include "common/utilityfiledialogs.h"
#include "desktop/addfile/namealias.h"
#include "desktop/lazybrowserfactory.h"
#include "desktop/login/loginwindow.h"
#include "desktop/main/handover.h"
#include "desktop/main/maindlg.h"
#include "desktop/update/updatesetup.h"
#include "module/leftovers.h"
#include "officeconv/calvenda.h"
#include "platform/crash/crashhandler.h"
#include "platform/ipc/windowclass.h"
#include "platform/namedobject/namedobject.h"
#include "platform/namedobject/runtimedir.h"
#include "platform/netkit/netstream.h"
#include "platform/process/process.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/snotifycenter.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "platform/soui/gtk/sgtktray.h"
#include "platform/soui/ui/stoolkitstart.h"
#include "task/printertask.h"
#include "task/printstatussender.h"
#include "usersystem/loginutil.h"

namespace {

// How long the teardown waits for cancelled tasks to end before the windows
// go, and then at most before the process ends without them.
constexpr int kTaskWaitMs = 2000;
constexpr int kTaskEndMs = 8000;
// How long a second start waits for the first one's answer.
constexpr int kHandOverTimeoutMs = 5000;

// SIGTERM and SIGINT end the program the way "-close" does: a silent quit
// on the UI thread, posted to the main window's mailbox.  The signals are
// blocked in every thread and taken by this one; once the main window is
// gone (or before it exists) a signal ends the process at once.
class SignalWatcher {
public:
    SignalWatcher() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGTERM);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGUSR1);  // ends the watcher itself
        pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
    }
    void Start(std::shared_ptr<CUiMailbox> mailbox, CMainDlg* main) {
        m_thread = std::thread([this, mailbox = std::move(mailbox), main] {
            for (;;) {
                int sig = 0;
                if (sigwait(&m_set, &sig) != 0) continue;
                if (sig == SIGUSR1) return;
                if (!mailbox->Post([main] { main->CloseByCode(kCloseQuitSilently, 0); })) _exit(128 + sig);
            }
        });
    }
    ~SignalWatcher() {
        if (m_thread.joinable()) {
            pthread_kill(m_thread.native_handle(), SIGUSR1);
            m_thread.join();
        }
    }

private:
    sigset_t m_set;
    std::thread m_thread;
};

// Cancels every queued task (detached from its sink) and waits up to
// waitMs for the queue to empty; answers how many tasks are left.
size_t WaitForTasks(int waitMs) {
    CAsyncTask& queue = CAsyncTask::GetInstance();
    queue.CancelAll(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (queue.Count() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return queue.Count();
}

// The last step before main returns.  Returning destroys what a running task
// still uses (the task queue, the statics of the tasks, the TLS library's
// tables that its exit handler frees), and a task held in a call that no
// cancel reaches (a printer system's, a converter's) may still run: while a
// task runs, the process ends here at once, with nothing destroyed under it.
void EndTasksOrExit(int result) {
    if (const size_t left = WaitForTasks(kTaskEndMs)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "%zu tasks still running at the end: ending now", left);
        fflush(nullptr);
        _exit(result);
    }
}

std::string ResourceFolder() {
    return platform::SelfExecutableDir() + "/resources";
}

// Makes the TLS context the push connection shares (the system's trusted
// certificates read and parsed: 30-70 ms) on a thread of its own while GTK
// starts, so that the push connection, which the sign-in opens on the UI
// thread, finds it made.  A context made here that has gone stale by then
// (a CA file replaced) is made anew by that connection, as any other; a
// failure is left for that connection to report (the log is not open yet).
// Joined when it goes.
class TlsContextWarmUp {
public:
    TlsContextWarmUp()
        : m_thread([caFile = BuildSettings::Get("caFile")] {
              std::string error;
              platform::SharedClientTlsContext(caFile, &error);
          }) {}
    ~TlsContextWarmUp() { m_thread.join(); }
    TlsContextWarmUp(const TlsContextWarmUp&) = delete;
    TlsContextWarmUp& operator=(const TlsContextWarmUp&) = delete;

private:
    std::thread m_thread;
};

}  // namespace

bool HandOverToRunningProgram(const std::vector<std::string>& args, const std::string& workingFolder) {
    platform::WindowInfo window;
    const std::wstring title = kMainWindowTitle;
    if (!platform::FindWindowOfClass(kMainWindowClass, &window, &title) &&
        !platform::FindWindowOfClass(kMainWindowClass, &window)) {
        return false;
    }
    int64_t answer = 0;
    return platform::SendHandOver(kMainWindowClass, kHandOverArguments,
                                  BuildHandOverPayload(args, workingFolder), &answer, kHandOverTimeoutMs);
}

std::unique_ptr<platform::WindowClassHost> HostMainWindowClass(CMainDlg& main) {
    // Each hand-over waits until the UI thread has taken it, so they are
    // taken one after another, in order.
    return platform::WindowClassHost::Register(
        kMainWindowClass, kMainWindowTitle,
        [mailbox = main.Mailbox(), window = &main](const platform::WindowMessage& msg) -> int64_t {
            if (msg.message == platform::kMsgHandOver) {
                // A name that is not UTF-8 goes on as a link with a UTF-8 name.
                const HandOver handOver = DecideHandOver(msg.wParam, msg.data, ReachablePathForProgram);
                mailbox->Send([&] { window->OnHandOver(handOver); });
            } else if (msg.message == platform::kMsgClose) {
                const auto code = static_cast<SOUI::WPARAM>(msg.wParam);
                const auto detail = static_cast<SOUI::LPARAM>(msg.lParam);
                mailbox->Post([window, code, detail] { window->CloseByCode(code, detail); });
            }
            return 0;
        });
}

void SetUpProgramEnvironment() {
    // The windows draw with cairo and never use GL.  On a display where no
    // GTK program has yet cached its choice of GL visuals, GTK would probe
    // them and load the GL stack (some 50 MiB resident) for nothing.  A
    // value the user set stays, and goes on to the programs started from
    // here (a browser for a link); ours is kept from them.
    if (!std::getenv("GDK_GL")) {
        setenv("GDK_GL", "disable", 1);
        platform::KeepVariableFromChildren("GDK_GL");
    }
    // GTK's own texts (file choosers, web view menus) speak the language of
    // the program's texts, which the toolkit takes from the language pack.
    if (SOUI::SToolkitStart::HasLanguagePack(ResourceFolder())) SOUI::SGtkBackend::UseTextLanguage("zh_CN");
}

namespace {

// Takes the single-instance lock.  Without it, the program ends: a second
// start hands its arguments to the running one; result is what main
// answers then.
std::unique_ptr<platform::NamedObject> ClaimSingleInstance(const std::vector<std::string>& args,
                                                           int& result) {
    platform::NamedObjectStatus status = platform::NamedObjectStatus::Failed;
    auto instance = platform::NamedObject::Create(kSingleInstanceObject, &status);
    if (instance) return instance;
    // Said on the standard error: the log is not open yet, and whoever
    // started this one may wonder why it ended at once.
    if (status != platform::NamedObjectStatus::AlreadyExists) {
        std::fprintf(stderr, "ZarixPrinter: the single-instance lock in %s cannot be used\n",
                     platform::PrivateRuntimeDir().c_str());
        result = -1;
        return nullptr;
    }
    const bool handed = HandOverToRunningProgram(args);
    std::fprintf(stderr, "ZarixPrinter: already running; %s\n",
                 handed ? "the arguments were handed to it" : "it did not take the arguments");
    result = 0;
    return nullptr;
}

// The toolkit's options: the resources beside the program, and the log of
// the program in the data root's "Log/", at the level of "log_level" in the
// program folder's "Config.ini".
DesktopToolkitOptions ToolkitOptions(CAppContext& context) {
    DesktopToolkitOptions options;
    options.resourceFolder = ResourceFolder();
    options.logName = "ZarixPrinter";
    options.logFolder = WideToUtf8(context.GetLogDir());
    options.logLevel = context.GetLogLevel();
    options.windowClass = kMainWindowClass;
    return options;
}

// With a display: the tray icon goes to the desktop's tray through the
// toolkit's tray service (the tray control hands it its menu entries), the
// browser controls (the web sign-on) show WebKitGTK views, from the web
// engine module loaded when the first one is made, and the open and save
// dialogs (documents, watermark pictures, saved codes) are GTK file
// choosers; without a display every dialog answers as cancelled.  The tray
// is answered; the caller uninstalls it before it goes.
std::unique_ptr<SOUI::SGtkTray> InstallDisplayServices() {
    auto gtkTray = std::make_unique<SOUI::SGtkTray>();
    SOUI::SetTrayIconService(gtkTray.get());
    InstallLazyBrowserFactory(true);
    static GtkUtilityFileDialogs fileDialogs;
    CUtility::SetFileDialogs(&fileDialogs);
    return gtkTray;
}

// The job statuses and printer states of the tasks go out on the push
// connection.  The senders stay for the life of the process.
void InstallStatusSenders() {
    static IPrintStatusSender* const statusSender = new CWebSocketPrintStatusSender;
    static IDeviceStatusSender* const deviceSender = new CWebSocketDeviceStatusSender;
    SetPrintStatusSender(statusSender);
    SetDeviceStatusSender(deviceSender);
    InstallKeepAliveStatusPass();
}

// What ends with the main window's loop, before the window goes: a login
// window still open goes first (its QR-code threads end with it, so that
// the join below does not wait for them).  No task holds the quit in a
// transfer: one waiting for a slow or silent cloud ends now, as if the
// connection had dropped; what it was fetching is fetched again by the
// next start, and a download keeps no partial file.  Nor does a
// conversion, and a LibreOffice start still under way (the one begun at
// the start) ends before the program does.
void EndWhatTheWindowStarted() {
    desktop::CloseLoginWindow();
    CLibCurlClient::AbortAllTransfers();
    CCalvenda::CloseConverters();
    WaitForTasks(kTaskWaitMs);
    CLoginUtil::GetInstance().SetSink(nullptr);
    CLoginUtil::GetInstance().Shutdown();
}

// Makes the main window and runs the application's loop until the program
// quits; answers the loop's result (-1 when the window could not be made).
// startConverter starts the first office conversion process at once.
int RunMainWindow(ProgramStart start, DesktopToolkit& toolkit, SignalWatcher& signals, bool startConverter) {
    int result = 0;
    CMainDlg mainDlg(std::move(start));
    if (!mainDlg.Create(nullptr)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "the main window could not be created");
        result = -1;
    } else {
        ZLOG(SOUI::LOG_LEVEL_INFO, "start-up: main window created");
        if (startConverter) CCalvenda::PrestartConverters(1);
        mainDlg.CenterWindow();
        SOUI::HWND hWnd = mainDlg.m_hWnd;
        // Second starts and close requests of other programs reach the
        // window through its class.
        auto host = HostMainWindowClass(mainDlg);
        signals.Start(mainDlg.Mailbox(), &mainDlg);
        result = toolkit.App()->Run(hWnd);
        mainDlg.FinishPendingQuit();
        host.reset();
    }
    EndWhatTheWindowStarted();
    if (mainDlg.IsWindow()) mainDlg.DestroyWindow();
    return result;
}

}  // namespace

int RunDesktopProgram(const std::vector<std::string>& args) {
    // Blocked before any thread starts, so that every thread inherits it.
    SignalWatcher signals;

    int result = 0;
    auto instance = ClaimSingleInstance(args, result);
    if (!instance) return result;

    const TlsContextWarmUp tlsWarmUp;

    CAppContext& context = CAppContext::GetInstance();
    // The program moves to its own folder below: relative file names are
    // joined to the folder it was started in first, and a name that is not
    // UTF-8 goes on as a link with a UTF-8 name, as a second start's does.
    ProgramStart start = StartOf(AbsoluteArguments(args), ReachablePathForProgram);

    platform::CrashReportOptions crash;
    crash.folder = WideToUtf8(context.GetLogDir());
    crash.programName = "ZarixPrinter";
    platform::InstallCrashHandler(crash);

    if (chdir(platform::SelfExecutableDir().c_str()) != 0) {
        // Relative paths are not used; the working folder is a courtesy.
    }

    const DesktopToolkitOptions options = ToolkitOptions(context);
    DesktopToolkit toolkit(options);
    if (!toolkit.Ok()) {
        std::fprintf(stderr, "ZarixPrinter: the resources in %s could not be loaded\n",
                     options.resourceFolder.c_str());
        return -1;
    }

    // The display: GTK when there is one, else the windows stay offscreen.
    const bool display = SOUI::SGtkBackend::Start();
    // Start-up milestones in the log, for whoever asks where a start's time
    // goes (the time stamps have milliseconds).
    ZLOG(SOUI::LOG_LEVEL_INFO, "start-up: toolkit ready (%s)", display ? "display" : "offscreen");
    std::unique_ptr<SOUI::SGtkTray> gtkTray = display ? InstallDisplayServices() : nullptr;

    InstallStatusSenders();
    // What a killed run of either program left (temporary files and
    // folders), before this run makes its own.
    RemoveLeftovers();

    // A start by the user (not the service's "-verysilent" start for pushed
    // jobs, which prints PDF files only) starts the first LibreOffice
    // process of the office conversions now, on the pool's own thread, so
    // that the first document the user adds does not wait the 3-20 s of its
    // start (LibreOffice runs its graphics tests at each start).  One process
    // only: it holds 150-200 MiB of its own while it waits, bounded by the
    // pool's memory watchdog, and adds about 4 MiB of UNO libraries to this
    // program; the others start with the conversions that need them.
    const bool startConverter = !start.verySilent;
    result = RunMainWindow(std::move(start), toolkit, signals, startConverter);

    SOUI::SetTrayIconService(nullptr);
    gtkTray.reset();
    InstallLazyBrowserFactory(false);
    if (display) SOUI::SGtkBackend::Stop();
    // A quit to install an update: the installer starts once this program
    // has let go of its window, tasks and single-instance lock.
    instance.reset();
    RunArmedUpdateSetup();
    EndTasksOrExit(result);
    return result;
}
