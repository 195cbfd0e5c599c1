#include "service/runservice.h"

#include <cerrno>
#include <cstdio>
#include <pugixml.hpp>
#include <thread>
#include <utility>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/leftovers.h"
#include "platform/crash/crashhandler.h"
#include "platform/namedobject/namedobject.h"
#include "platform/process/process.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/slogfile.h"
#include "platform/soui/core/sresprovider.h"
#include "platform/soui/core/stranslator.h"
#include "task/desktoplauncher.h"
#include "task/hostprinttask.h"
#include "task/presence.h"
#include "task/printertask.h"
#include "task/printstatussender.h"
#include "task/printtask.h"
#include "task/sockettask.h"
#include "usersystem/logintask.h"
#include "usersystem/userinfo.h"

using SOUI::SStringW;

namespace {

// Without the marker file the service writes no log file.  Its lines would
// go to a debugger's output, which nobody reads; a service's standard error
// is the journal, which keeps everything, so only errors go there rather
// than every routine line (the sign-on watch alone logs once a second).
class CStderrErrorLog : public SOUI::ILogMgr {
public:
    bool IsLevelKept(int level) const override { return level >= SOUI::LOG_LEVEL_ERROR; }
    void Log(int, const char*, const char* line) override { fprintf(stderr, "%s\n", line); }
};

// What the service keeps of the toolkit: made once at start and kept until
// the process ends (pool threads log and translate until then), so never
// deleted.
struct ServiceToolkit {
    SOUI::SApplication* app = nullptr;
    SOUI::STranslator language;
};

ServiceToolkit& Toolkit() {
    static ServiceToolkit* toolkit = new ServiceToolkit;
    return *toolkit;
}

std::wstring ProgramFolder() {
    return Utf8ToWide(platform::SelfExecutableDir());
}

}  // namespace

// ---- decisions --------------------------------------------------------------

int SignInWatchPeriodMs(int shortSessionsInARow) {
    constexpr int kPeriodMs = 1000;
    constexpr int kMostMs = 60000;
    if (shortSessionsInARow <= 1) return kPeriodMs;
    int64_t period = kPeriodMs;
    for (int i = 1; i < shortSessionsInARow && period < kMostMs; ++i) period *= 2;
    return static_cast<int>(period < kMostMs ? period : kMostMs);
}

bool StopClearsTasks(bool desktopRunning, const std::vector<HostPrintJournalEntry>& journal) {
    if (desktopRunning) return false;
    for (const HostPrintJournalEntry& entry : journal) {
        // A job taken and not finished, or finished with its status never
        // sent: the cloud may still list it as waiting.
        if (entry.step < HostPrintStep::Finished) return false;
        if (entry.step == HostPrintStep::Finished && entry.reportedAtMs == 0) return false;
    }
    return true;
}

// ---- the object -----------------------------------------------------------------

CRunService::CallbackScope::CallbackScope(CRunService* service) : m_service(service) {
    ++m_service->m_callbacks;
    m_entered = !m_service->m_stopping.load();
}

CRunService::CallbackScope::~CallbackScope() {
    --m_service->m_callbacks;
}

CRunService::CRunService(const wchar_t* serviceName, RunServiceOptions options)
    : CServiceBase(serviceName),
      m_post(std::move(options.post)),
      m_webSocket(options.webSocket),
      m_hostPrinters(CHostPrintersModule::GetInstance()) {}

int CRunService::Post(CTask* task) {
    if (m_post) return m_post(task);
    return CAsyncTask::GetInstance().PostTask(task, true);
}

CRunService::~CRunService() {
    // A run that ended without the stop step must not leave this object as
    // anyone's receiver.
    if (m_loginUtil) m_loginUtil->SetSink(nullptr);
    if (m_webSocket) m_webSocket->SetSink(nullptr);
}

template <class Cond>
bool CRunService::WaitFor(int ms, Cond cond) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void CRunService::OnStart(uint32_t, wchar_t**) {
    WriteEventLogEntry("RunService in OnStart", EventLogType::Information);
    StartWork();
}

void CRunService::StartWork() {
    CAppContext& context = CAppContext::GetInstance();
    // From here on the push client signs in as the service and numbers its
    // requests from its own counter, and the shared tasks leave printing to
    // the desktop program while it runs.
    context.SetServiceMode(true);

    // The crash report is installed by the program's entry
    // (InstallCrashFilter), on the main thread.

    platform::NamedObjectStatus presence = platform::NamedObjectStatus::Failed;
    m_presence = platform::NamedObject::Create(kServicePresenceObject, &presence);
    if (!m_presence) {
        printf("can not create mutex error:%d",
               presence == platform::NamedObjectStatus::AlreadyExists ? EEXIST : EACCES);
        fflush(stdout);
    }

    CUtility::ReportUsage(L"100001", L"");
    InitApplication();
    // What a killed run of either program left (temporary files and
    // folders), before this run makes its own.
    RemoveLeftovers();

    InstallDesktopLauncher();

    if (!m_webSocket) m_webSocket = &CWebSocketClient::GetInstance();
    m_loginUtil = &CLoginUtil::GetInstance();
    m_loginUtil->SetSink(this);

    // The tasks report over the push connection.  The senders stay for the
    // life of the process: a task left running at the end may still use one.
    static IPrintStatusSender* const statusSender = new CWebSocketPrintStatusSender;
    static IDeviceStatusSender* const deviceSender = new CWebSocketDeviceStatusSender;
    SetPrintStatusSender(statusSender);
    SetDeviceStatusSender(deviceSender);
    InstallKeepAliveStatusPass();

    // With a stored ticket the sign-in is reported on this thread, inside
    // this call: the signed-in work is under way before the service runs.
    m_loginUtil->StartAutoLogin();
    StartListenLoginThread();
}

void CRunService::InstallDesktopLauncher() {
    const std::string program = BuildSettings::Get(kDesktopProgramSetting);
    if (program.empty()) return;  // "ZarixPrinter" beside this program
    if (program[0] != '/') {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "the setting %s is not an absolute path: ignored",
             kDesktopProgramSetting);
        return;
    }
    // Kept for the life of the process: host-print tasks may use it until
    // the process ends.
    static IDesktopLauncher* const launcher = new CDesktopLauncher(program);
    SetDesktopLauncher(launcher);
}

void CRunService::InstallCrashFilter() {
    platform::CrashReportOptions crash;
    crash.folder = WideToUtf8(CAppContext::GetInstance().GetLogDir());
    crash.programName = "ZarixPrinterService";
    platform::InstallCrashHandler(crash);
}

void CRunService::InitApplication() {
    ServiceToolkit& toolkit = Toolkit();
    if (toolkit.app) return;
    toolkit.app = new SOUI::SApplication(nullptr, nullptr, L"ZarixPrinterService");

    const std::wstring folder = ProgramFolder();
    SOUI::ILogMgr* log = nullptr;
    if (IsPathExist((folder + L"/log.dll").c_str())) {
        // The level is fixed: the service does not read "log_level".
        auto* file = new SOUI::SFileLogMgr("ZarixPrinterService");
        file->SetLoggerPath(WideToUtf8(CAppContext::GetInstance().GetLogDir()));
        file->SetLoggerLevel(SOUI::LOG_LEVEL_WARN);
        file->Start();
        log = file;
    } else {
        log = new CStderrErrorLog;
    }
    toolkit.app->SetLogManager(log);

    // The resources give the service its language pack only: it shows no
    // window, so the UI definition (fonts, skins, styles) is not loaded; its
    // skin classes are registered by the desktop program alone.
    auto* resources = new SOUI::SResProviderFiles;
    if (resources->Init(WideToUtf8(folder) + "/resources")) toolkit.app->AddResProvider(resources, L"");
    resources->Release();

    // The shared code translates through the process's translator.  The
    // application gets no translator manager: with one pack it would answer
    // as this translator does, from a copy of its table (about a quarter of
    // a megabyte kept all day) that only windows would use.
    pugi::xml_document pack;
    if (toolkit.app->LoadXmlDocment(pack, L"lang_cn", L"translator") &&
        toolkit.language.LoadFromNode(pack.child("language"))) {
        SOUI::SetTranslator(&toolkit.language);
    } else {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "the language pack translator:lang_cn is missing");
    }
}

void CRunService::OnStop() {
    // No new work from here on: callbacks that come now do nothing, and those
    // in progress are waited for.
    m_stopping = true;
    if (m_loginUtil) m_loginUtil->SetSink(nullptr);
    CWebSocketClient& webSocket = m_webSocket ? *m_webSocket : CWebSocketClient::GetInstance();
    webSocket.SetSink(nullptr);
    WaitFor(kCloseWaitMs, [this] { return m_callbacks.load() == 0; });

    // The journal is read after the desktop program was found gone: what it
    // kept for its next start is on disk by then.
    const bool desktopRunning = CUtility::IsDesktopProgramRunning();
    if (StopClearsTasks(desktopRunning, desktopRunning ? std::vector<HostPrintJournalEntry>()
                                                       : CHostPrintJournal::GetInstance()->AllEntries())) {
        webSocket.SendClearTask();
    } else if (!desktopRunning) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "OnStop: the print journal keeps jobs for the next start; no clear-tasks");
    }
    // The close handshake carries the clear-tasks message out before the
    // process ends.
    if (webSocket.Close()) {
        WaitFor(kCloseWaitMs, [&webSocket] { return webSocket.GetState() == SOCKET_STATE_CLOSED; });
    }
    // Closed or not by now: the connection and its thread end here, not
    // while the process is taken down.
    webSocket.Stop();

    CAsyncTask& queue = CAsyncTask::GetInstance();
    queue.CancelAll(true);
    // Cancelled tasks end at their next wake-up; one blocked in a transfer
    // may take longer.  The stop waits a bounded time, reporting its
    // progress, and leaves such a task behind.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTaskWaitMs);
    auto nextReport = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (queue.Count() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::chrono::steady_clock::now() >= nextReport) {
            SetServiceStatus(SERVICE_STOP_PENDING);
            nextReport += std::chrono::milliseconds(500);
        }
    }
    if (const size_t left = queue.Count()) {
        // Expected of a transfer under way on a loaded machine; the program's
        // end waits for it a little longer.
        ZLOG(SOUI::LOG_LEVEL_WARN, "OnStop: %zu tasks still running after %d ms", left, kTaskWaitMs);
    }

    // Without a data root there is no cache folder to remove.
    const std::wstring cache = CAppContext::GetInstance().GetCacheFileDir();
    if (!cache.empty()) DeleteDirectoryTree(cache.c_str());

    m_presence.reset();
    WriteEventLogEntry("RunService in OnStop", EventLogType::Information);
    ZLOG(SOUI::LOG_LEVEL_WARN, "OnStop:Work threads OVER");
}

// ---- sign-on ------------------------------------------------------------------------

void CRunService::OnLoginStatusChanged(bool signedIn, const std::wstring&) {
    CallbackScope scope(this);
    if (!scope) return;
    std::lock_guard<std::mutex> lock(m_loginLock);
    if (signedIn) {
        OnSignedIn();
    } else {
        OnSignedOut();
    }
}

void CRunService::OnSignedIn() {
    m_signedIn = true;
    m_signedInAt = std::chrono::steady_clock::now();
    const UserInfo user = GetLoginUserInfo();
    CUtility::ReportSignIn(SStringW(Utf8ToWide(user.userId)));
    // A new user: failed starts of the desktop program are forgotten.
    ResetDesktopLaunchBackoff();
    StartPrinterListTask();
    StartPrintListTask();
    StartSocketTasks();
    if (!m_stopping) Post(new CPrinterTimerListTask(&m_unused));
    StartPollStaticThread();
}

void CRunService::OnSignedOut() {
    if (m_signedIn) {
        const auto lasted = std::chrono::steady_clock::now() - m_signedInAt;
        m_shortSessions = lasted < std::chrono::milliseconds(kShortSessionMs) ? m_shortSessions + 1 : 0;
        m_signedIn = false;
    }
    m_hostPrinters->Clear();
    if (CAppContext::GetInstance().IsHostPrinter()) m_webSocket->SendClearTask();
    // Ends the host-print, socket and printer-status tasks, the sign-on
    // watch, the usage poller and the ticket extension.
    CAsyncTask::GetInstance().CancelAll(true);
    m_webSocket->Close();
    StartListenLoginThread();
    StartPollStaticThread();
}

// ---- pushed messages ---------------------------------------------------------------

void CRunService::OnMessage(int action, SocketInfo* info) {
    CallbackScope scope(this);
    if (!scope) return;
    m_reactions.OnMessage(action, info);
}

// ---- task results ---------------------------------------------------------------------

void CRunService::OnPrinterList(const TaskResultOf<CPrinterListTask>& result) {
    // A result that arrives while the service stops is still taken; only
    // new work is refused (by the starters).
    CallbackScope scope(this);
    if (!result.Succeeded()) return;
    if (result.data) StartHostPrintTasks();
    if (!CUserInfo::IsMember() && !m_stopping) Post(new CPrinterStatusTask(&m_unused));
    StartPrintListTask();
}

void CRunService::OnHostPrintResult(const TaskResultOf<CHostPrintTask>& result) {
    CallbackScope scope(this);
    m_hostPrint.OnResult(result.code, result.data);
}

// ---- starters -----------------------------------------------------------------------

void CRunService::StartListenLoginThread() {
    if (m_stopping) return;
    Post(new CListenLoginThread(&m_unused, SignInWatchPeriodMs(m_shortSessions)));
}

void CRunService::StartPollStaticThread() {
    if (m_stopping) return;
    Post(new CPollStaticThread(&m_unused));
}

void CRunService::StartPrinterListTask() {
    if (m_stopping) return;
    Post(m_printerLists.Make(TASK_TYPE_PRINTER_LIST).release());
}

void CRunService::StartPrintListTask() {
    if (m_stopping) return;
    Post(new CPrintListTask(&m_unused));
}

void CRunService::RefreshJobs() {
    if (GetDesktopLauncher()->IsDesktopRunning()) return;
    StartPrintListTask();
}

void CRunService::StartSocketTasks() {
    if (m_stopping) return;
    m_webSocket->SetSink(this);
    m_webSocket->Connect();
    Post(new CSocketHeartTask(&m_unused));
    Post(new CSocketDaemonTask(&m_unused));
    Post(new CSocketSyncTask(&m_unused));
}

void CRunService::StartHostPrintTasks() {
    if (m_stopping) return;
    m_hostPrint.StartTasks(HostPrintResults(), [this](CHostPrintTask* task) { return Post(task); });
}
