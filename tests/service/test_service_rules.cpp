// The service program's rules without a service manager: the switch table,
// the unit file, the control base's reports and event-log entries (through a
// status recorder and a recording event log), and the runner's and the
// installer's decisions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/task/asynctask.h"
#include "module/hostprintersmodule.h"
#include "platform/process/process.h"
#include "platform/soui/core/stranslator.h"
#include "service/runservice.h"
#include "service/servicebase.h"
#include "service/serviceinstaller.h"
#include "task/desktoplauncher.h"
#include "task/hostprinttask.h"
#include "task/printstatussender.h"
#include "task/printtask.h"
#include "tests/support/poll.h"
#include "tests/support/tempdir.h"
#include "usersystem/logintask.h"
#include "usersystem/userinfo.h"

namespace {

// The data folders of this process (the journal that reported statuses are
// marked in, the host-print tasks' folders) lie in a private folder.
class PrivateDataHome : public ::testing::Environment {
public:
    // The environment is registered during static initialization and set up before the first test,
    // so code that reads the variable from a test on finds the private folder. The last argument
    // replaces a value inherited from the caller.
    void SetUp() override { setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1); }

private:
    // googletest owns the environment object and keeps it until the program ends, so this path
    // stays valid through all tests.
    testsupport::TempDir m_dir{"zarixservice-data"};
};
::testing::Environment* const kDataHome = ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

// ---- the switch table --------------------------------------------------------------

TEST(ServiceSwitches, TheFirstArgumentChoosesTheCommand) {
    // Each row gives the argument vector with the program name at index 0. The vectors hold no
    // closing null pointer, so the parser has to go by the count: for {"svc"} the count is 1 and
    // index 1 must not be read.
    const struct {
        std::vector<const char*> argv;
        ServiceCommand command;
    } cases[] = {
        {{"svc"}, ServiceCommand::Run},
        {{"svc", "install"}, ServiceCommand::Run},  // no "-" or "/": service mode
        {{"svc", ""}, ServiceCommand::Run},
        {{"svc", "-install"}, ServiceCommand::Install},
        {{"svc", "/INSTALL"}, ServiceCommand::Install},
        {{"svc", "-InStAlL", "-/opt/x"}, ServiceCommand::Install},
        {{"svc", "-uninstall"}, ServiceCommand::Uninstall},
        {{"svc", "/Uninstall"}, ServiceCommand::Uninstall},
        {{"svc", "-start"}, ServiceCommand::Start},
        {{"svc", "/START"}, ServiceCommand::Start},
        {{"svc", "-"}, ServiceCommand::Unknown},
        {{"svc", "-installx"}, ServiceCommand::Unknown},
        {{"svc", "/stop"}, ServiceCommand::Unknown},
        {{"svc", "--install"}, ServiceCommand::Unknown},
    };
    for (const auto& c : cases) {
        // The label tests the size first because a one-element row has no index 1 to print.
        EXPECT_EQ(ParseServiceCommand(static_cast<int>(c.argv.size()), c.argv.data()), c.command)
            << (c.argv.size() > 1 ? c.argv[1] : "(none)");
    }
}

// ---- the unit file ---------------------------------------------------------------------

TEST(ServiceUnit, CarriesTheServicesIdentityTypeAndRecovery) {
    // The path holds a space and a percent sign on purpose. systemd expands percent specifiers in
    // ExecStart, so "100%" has to appear as "100%%", and the quotes keep the path with its space
    // one word.
    const std::string text = platform::UnitFileText(ServiceUnitConfig("/opt/zarix 100%/ZarixPrinterService"));
    // The leading line breaks tie a key to the start of its line, so "Type=" cannot match inside a
    // longer key. The first text has none, so it may also stand at the very top of the file. The
    // recovery text spans three lines and so fixes their order as well.
    const char* expected[] = {
        "# 岚柯智慧打印服务，执行打印任务。如果停止此服务，用户将无法使用共享打印服务。\n",
        "\nDescription=岚柯智慧打印共享服务\n",
        "\nType=notify\n",
        "\nExecStart=\"/opt/zarix 100%%/ZarixPrinterService\"\n",
        // Restarted 30 s after a failure, ten restarts (eleven starts) an
        // hour; the desktop program it started outlives its stop.
        "\nRestart=on-failure\nRestartSec=30\nKillMode=process\n",
        "\nStartLimitIntervalSec=3600\nStartLimitBurst=11\n",
        "\nWantedBy=default.target\n",
    };
    for (const char* line : expected) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(platform::UnitFileName(kServiceName), "ZarixPrinterService.service");
}

// systemd's own check of the unit as the installer writes it (for this very
// program) prints nothing; a broken unit does print, so the check can fail.
TEST(ServiceUnit, SystemdFindsNothingToSayAboutIt) {
    testsupport::TempDir dir("zarixservice-unit");
    const std::string runtime = dir / "run";
    ASSERT_TRUE(std::filesystem::create_directory(runtime));
    // Succeeds only when the wrapper ran within its 60 seconds and ended with code 0. The findings
    // land in the output argument, which the caller checks separately.
    auto verify = [&](const std::string& text, std::string* output) {
        // The suffix matters: systemd takes the kind of a unit from its file name.
        const std::string unit = dir / "ZarixPrinterService.service";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the check reads it. The wrapper script below relies on the same thing:
        // a script still open for writing could not be executed.
        std::ofstream(unit) << text;
        platform::SpawnOptions options;
        options.searchPath = true;
        // An own runtime folder keeps units from the running user's session out of the check, and
        // switching colour off keeps escape codes out of the captured text, which is compared with
        // an empty string.
        options.extraEnv = {"XDG_RUNTIME_DIR=" + runtime, "SYSTEMD_LOG_COLOR=0"};
        const std::string wrapper = dir / "verify.sh";
        // systemd-analyze writes its findings to standard error.
        std::ofstream(wrapper) << "#!/bin/sh\nexec systemd-analyze --user verify \"$1\" 2>&1\n";
        // The wrapper is started directly as a program, so it needs the execute bit. A file made
        // by ofstream does not get one.
        chmod(wrapper.c_str(), 0755);
        int code = -1;
        return platform::RunAndCapture(wrapper, {unit}, 60000, output, &code, options) && code == 0;
    };
    std::string output;
    ASSERT_TRUE(verify(platform::UnitFileText(ServiceUnitConfig(ZARIX_SERVICE_PROGRAM)), &output)) << output;
    EXPECT_EQ(output, "");
    std::string broken = platform::UnitFileText(ServiceUnitConfig(ZARIX_SERVICE_PROGRAM));
    // Both words are five characters long, so only the key changes. If the unit had no "Type=",
    // find would give npos and replace would throw, which fails the test instead of checking an
    // unbroken unit.
    broken.replace(broken.find("Type="), 5, "Typo=");
    // The result is ignored on purpose: an unknown key is something systemd warns about and need
    // not change the exit code. Only the printed text counts here.
    verify(broken, &output);
    EXPECT_NE(output, "");
}

// ---- the control base ------------------------------------------------------------------

class StatusRecorder : public IServiceStatusHandle {
public:
    // Keeps a copy of the status in the order of arrival, so a later change to the service's own
    // status does not alter what was recorded. The true result stands for an accepted report.
    bool Report(const ServiceStatus& status) override {
        reports.push_back(status);
        return true;
    }
    std::vector<ServiceStatus> reports;
};

// Collects entries in memory instead of the journal. The lock orders writers among themselves; the
// tests read the entries without it, so they do that only after the service call under test has
// returned.
class RecordingEventLog : public IEventLog {
public:
    struct Entry {
        std::string source, message;
        EventLogType type;
    };
    void Write(const std::string& source, const std::string& message, EventLogType type) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        entries.push_back({source, message, type});
    }
    std::vector<Entry> entries;

private:
    std::mutex m_mutex;
};

// A service whose operations throw what the test asks for.
class ScriptedService : public CServiceBase {
public:
    // Code throws the number held in the code field and Other throws a std::exception. The control
    // base logs the two differently: with the number, or with a fixed sentence.
    enum class Throw { Nothing, Code, Other };
    ScriptedService() : CServiceBase(L"ZarixPrinterService") {}
    Throw onStart = Throw::Nothing, onStop = Throw::Nothing, onShutdown = Throw::Nothing;
    uint32_t code = 5;
    std::vector<std::string> calls;

protected:
    void OnStart(uint32_t, wchar_t**) override { Run("start", onStart); }
    void OnStop() override { Run("stop", onStop); }
    void OnShutdown() override { Run("shutdown", onShutdown); }

private:
    void Run(const char* what, Throw t) {
        // Recorded before the throw, so an operation that fails still shows up in the list of
        // calls.
        calls.push_back(what);
        // The type of the thrown value matters: exception handlers do not convert between number
        // types, so a plain int 5 would not reach a handler for uint32_t.
        if (t == Throw::Code) throw code;
        if (t == Throw::Other) throw std::runtime_error("boom");
    }
};

class ServiceBaseTest : public ::testing::Test {
protected:
    // The control handler is a static function and finds its service through SetCurrent, so the
    // service, its recorder and the log must be in place before a test sends a control.
    void SetUp() override {
        SetEventLog(&log);
        service.SetStatusHandle(&recorder);
        CServiceBase::SetCurrent(&service);
    }
    // Both globals point at members of this fixture, which is destroyed after each test. They are
    // cleared here so that nothing reaches the dead objects afterwards.
    void TearDown() override {
        CServiceBase::SetCurrent(nullptr);
        SetEventLog(nullptr);
    }
    std::vector<uint32_t> States() const {
        std::vector<uint32_t> s;
        for (const auto& r : recorder.reports) s.push_back(r.currentState);
        return s;
    }

    // Members are destroyed in reverse order, so the service goes first, while the log and the
    // recorder it points to still exist.
    RecordingEventLog log;
    StatusRecorder recorder;
    ScriptedService service;
};

TEST_F(ServiceBaseTest, CheckPointsCountPendingReportsOnly) {
    service.Start(0, nullptr);
    CServiceBase::ServiceCtrlHandler(SERVICE_CONTROL_STOP);
    ASSERT_EQ(States(), (std::vector<uint32_t>{SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING,
                                               SERVICE_STOPPED}));
    const auto& r = recorder.reports;
    // Not compared with 1, because other tests in this process may have moved the shared counter
    // on. If the start-pending report carries 4, the stop-pending one must carry 5, while the
    // running and stopped reports carry 0.
    EXPECT_GE(r[0].checkPoint, 1u);
    EXPECT_EQ(r[1].checkPoint, 0u);
    EXPECT_EQ(r[2].checkPoint, r[0].checkPoint + 1);  // one counter for the process
    EXPECT_EQ(r[3].checkPoint, 0u);
    // These fields do not follow the state: the pending and stopped reports carry the same service
    // type and accepted controls as the running one.
    for (const auto& s : r) {
        EXPECT_EQ(s.waitHint, 0u);
        EXPECT_EQ(s.win32ExitCode, 0u);
        EXPECT_EQ(s.serviceType, 0x110u);
        EXPECT_EQ(s.controlsAccepted, 5u);
    }
    EXPECT_EQ(service.calls, (std::vector<std::string>{"start", "stop"}));
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(ServiceBaseTest, AStartThatThrowsACodeStopsWithIt) {
    service.onStart = ScriptedService::Throw::Code;
    service.Start(0, nullptr);
    // Running is never reported when the start throws; the pending report is followed directly by
    // stopped, which carries the thrown number as its exit code. The log entry shows the same 5 as
    // eight hex digits.
    EXPECT_EQ(States(), (std::vector<uint32_t>{SERVICE_START_PENDING, SERVICE_STOPPED}));
    EXPECT_EQ(recorder.reports.back().win32ExitCode, 5u);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].source, "ZarixPrinterService");
    EXPECT_EQ(log.entries[0].message, "Service Start failed w/err 0x00000005");
    EXPECT_EQ(log.entries[0].type, EventLogType::Error);
}

TEST_F(ServiceBaseTest, FailuresOfTheOtherStepsAreLoggedAndReportedAsTheTableSays) {
    // A stop that throws leaves the service running, so the state goes back from stop-pending to
    // running. A shutdown goes straight to stopped without a pending report, and one that throws
    // reports nothing. Interrogate and an unknown control neither report nor log.
    const struct {
        const char* name;
        // A pointer to member, so a row can say which operation is to throw. In rows whose kind is
        // Nothing the choice has no effect.
        ScriptedService::Throw ScriptedService::*field;
        ScriptedService::Throw kind;
        uint32_t control;
        std::vector<uint32_t> states;  // after the start's two reports
        const char* entry;
    } cases[] = {
        {"stop, other",
         &ScriptedService::onStop,
         ScriptedService::Throw::Other,
         SERVICE_CONTROL_STOP,
         {SERVICE_STOP_PENDING, SERVICE_RUNNING},
         "Service failed to stop."},
        {"stop, code",
         &ScriptedService::onStop,
         ScriptedService::Throw::Code,
         SERVICE_CONTROL_STOP,
         {SERVICE_STOP_PENDING, SERVICE_RUNNING},
         "Service Stop failed w/err 0x00000005"},
        {"shutdown",
         &ScriptedService::onShutdown,
         ScriptedService::Throw::Nothing,
         SERVICE_CONTROL_SHUTDOWN,
         {SERVICE_STOPPED},
         nullptr},
        {"shutdown, other",
         &ScriptedService::onShutdown,
         ScriptedService::Throw::Other,
         SERVICE_CONTROL_SHUTDOWN,
         {},
         "Service failed to shut down."},
        {"interrogate",
         &ScriptedService::onStop,
         ScriptedService::Throw::Nothing,
         SERVICE_CONTROL_INTERROGATE,
         {},
         nullptr},
        {"unknown code", &ScriptedService::onStop, ScriptedService::Throw::Nothing, 200, {}, nullptr},
    };
    // Each row gets its own service, recorder and log, so the report index and the entry count
    // start from zero again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedService s;
        StatusRecorder rec;
        RecordingEventLog entries;
        SetEventLog(&entries);
        s.SetStatusHandle(&rec);
        CServiceBase::SetCurrent(&s);
        s.*(c.field) = c.kind;
        // No row touches onStart, so the start succeeds and leaves exactly two reports,
        // start-pending and running.
        s.Start(0, nullptr);
        CServiceBase::ServiceCtrlHandler(c.control);
        std::vector<uint32_t> after;
        // Skips those two. For a failed stop the recorder holds four reports, and indexes 2 and 3
        // give stop-pending and running.
        for (size_t i = 2; i < rec.reports.size(); ++i) after.push_back(rec.reports[i].currentState);
        EXPECT_EQ(after, c.states);
        if (c.entry) {
            ASSERT_EQ(entries.entries.size(), 1u);
            EXPECT_EQ(entries.entries[0].message, c.entry);
        } else {
            EXPECT_TRUE(entries.entries.empty());
        }
        // The locals of this pass are about to be destroyed, so the globals go back to the
        // fixture's objects first.
        CServiceBase::SetCurrent(&service);
        SetEventLog(&log);
    }
}

// ---- the notify and journal texts -------------------------------------------------------

TEST(ServiceReports, NotifyLinesCarryReadinessStoppingAndCheckPoints) {
    // One status is carried through all four states, and the fields a state uses are set before
    // each check. Only the pending states show the check point, only running sends READY=1, only
    // stop-pending sends STOPPING=1, and stopped shows the exit code.
    ServiceStatus s;
    s.currentState = SERVICE_START_PENDING;
    s.checkPoint = 7;
    EXPECT_EQ(ServiceNotifyText(s), "STATUS=start-pending (check point 7)");
    s.currentState = SERVICE_RUNNING;
    s.checkPoint = 0;
    EXPECT_EQ(ServiceNotifyText(s), "READY=1\nSTATUS=running");
    s.currentState = SERVICE_STOP_PENDING;
    s.checkPoint = 8;
    EXPECT_EQ(ServiceNotifyText(s), "STOPPING=1\nSTATUS=stop-pending (check point 8)");
    s.currentState = SERVICE_STOPPED;
    s.checkPoint = 0;
    s.win32ExitCode = 5;
    EXPECT_EQ(ServiceNotifyText(s), "STATUS=stopped (exit code 5)");
}

TEST(ServiceReports, JournalEntriesNameTheServiceAndThePriority) {
    // The priorities are syslog levels: 6 for information, 4 for a warning, 3 for an error. The
    // order of the fields is fixed too, as the checks below take the priority from index 1.
    EXPECT_EQ(EventLogFields("ZarixPrinterService", "RunService in OnStop", EventLogType::Information),
              (std::vector<std::string>{"MESSAGE=RunService in OnStop", "PRIORITY=6",
                                        "SYSLOG_IDENTIFIER=ZarixPrinterService"}));
    EXPECT_EQ(EventLogFields("ZarixPrinterService", "Service failed to stop.", EventLogType::Error)[1],
              "PRIORITY=3");
    EXPECT_EQ(EventLogFields("ZarixPrinterService", "x", EventLogType::Warning)[1], "PRIORITY=4");
    // An empty source yields no fields at all, not an entry without an identifier.
    EXPECT_TRUE(EventLogFields("", "x", EventLogType::Error).empty());
}

// ---- the runner's decisions ---------------------------------------------------------------

TEST(RunServiceDecisions, TheSignOnWatchBacksOffWhileSignInsDoNotLast) {
    // The period starts at 1000 ms and doubles from the second short session on: 6 gives 32000,
    // and 7 would give 64000 but is held at 60000. The last count is large enough to overflow if
    // the doubling were carried out that often.
    const std::pair<int, int> cases[] = {{0, 1000},  {1, 1000},  {2, 2000},  {3, 4000},   {4, 8000},
                                         {5, 16000}, {6, 32000}, {7, 60000}, {40, 60000}, {1 << 30, 60000}};
    for (const auto& [sessions, period] : cases) EXPECT_EQ(SignInWatchPeriodMs(sessions), period) << sessions;
}

// The stop's clear-tasks message ends the cloud's waiting jobs of this
// computer: not while a job the journal keeps may still wait there.
TEST(RunServiceDecisions, TheStopClearsTasksOnlyWhenNoJournalledJobMayStillWait) {
    // A report time of 0, the default, means that the status was never sent.
    auto entry = [](HostPrintStep step, int64_t reportedAtMs = 0) {
        HostPrintJournalEntry e;
        e.printNo = L"P1";
        e.step = step;
        e.reportedAtMs = reportedAtMs;
        return e;
    };
    // A running desktop program rules the clearing out even with an empty journal. Otherwise the
    // step decides, and for a finished job the report time as well: with 0 the cloud may still
    // hold the job as waiting, with a real time it has its result.
    const struct {
        const char* label;
        bool desktopRunning;
        std::vector<HostPrintJournalEntry> journal;
        bool clears;
    } rows[] = {
        {"nothing journalled", false, {}, true},
        {"the desktop program runs", true, {}, false},
        {"taken, at its download", false, {entry(HostPrintStep::Taken)}, false},
        {"with the spooler", false, {entry(HostPrintStep::Spooled)}, false},
        {"finished, status never sent", false, {entry(HostPrintStep::Finished)}, false},
        {"finished, status sent", false, {entry(HostPrintStep::Finished, 1700000000000)}, true},
        {"reported", false, {entry(HostPrintStep::Reported, 1700000000000)}, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StopClearsTasks(row.desktopRunning, row.journal), row.clears) << row.label;
}

// The service's own sign-on callbacks, with a queue that only records what is
// posted and a push client whose address refuses at once.
TEST(RunServiceSignOn, SessionsEndingQuicklyLengthenTheSignInWatch) {
    testsupport::TempDir dir{"zarixservice-signon"};
    std::vector<int> watchPeriods;
    {
        // The settings are read again inside this block, so the service under test sees the
        // refusing address. The block closes before the second reload, which therefore runs
        // without this variable's scope.
        testsupport::ScopedEnv settings("ZARIX_SETTINGS",
                                        dir.Write("settings.json", R"({"pushUrl": "ws://127.0.0.1:1/iot"})"));
        BuildSettings::Reload();
        // Declared before the service, which gets a pointer to it through the options, so it is
        // destroyed after the service.
        CWebSocketClient push(true);
        RunServiceOptions options;
        options.webSocket = &push;
        // Takes the place of the task queue and so has to take over its ownership as well. The
        // period is read before the task is deleted; tasks of other types are deleted without
        // being recorded.
        options.post = [&watchPeriods](CTask* task) {
            if (auto* watch = dynamic_cast<CListenLoginThread*>(task))
                watchPeriods.push_back(watch->PeriodMs());
            delete task;
            return 1;
        };
        CRunService service(L"ZarixTestService", options);
        // Each round signs in and out again at once, which counts as a session that did not last.
        // Three rounds give the periods that SignInWatchPeriodMs returns for 1, 2 and 3.
        for (int i = 0; i < 3; ++i) {
            service.OnLoginStatusChanged(true, L"");
            service.OnLoginStatusChanged(false, L"");
        }
    }
    // The first quick sign-out keeps the watch at a second; the second and
    // the third double it.
    BuildSettings::Reload();
    EXPECT_EQ(watchPeriods, (std::vector<int>{1000, 2000, 4000}));
}

// ---- task results become job statuses ------------------------------------------------------

class RecordingStatusSender : public IPrintStatusSender {
public:
    struct Sent {
        std::wstring printNo, status, statusDesc;
        int docTotalNum, printTotalNum;
    };
    bool SendPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status,
                         const SOUI::SStringW& statusDesc, int docTotalNum, int printTotalNum) override {
        // The strings are copied, because the arguments are references that need not outlive the
        // call.
        sent.push_back({printNo.str(), status.str(), statusDesc.str(), docTotalNum, printTotalNum});
        return true;
    }
    std::vector<Sent> sent;
};

class TaskResults : public ::testing::Test {
protected:
    void SetUp() override { SetPrintStatusSender(&sender); }
    void TearDown() override {
        SetPrintStatusSender(nullptr);
        SOUI::SetTranslator(nullptr);
    }
    // The page count and the printed count differ, so a sender that swapped the two totals would
    // be noticed.
    static _PrintInfo Job(const wchar_t* printNo, const wchar_t* statusDesc) {
        _PrintInfo job;
        job.printNo = printNo;
        job.statusDesc = statusDesc;
        job.pageCount = 3;
        job.printedCount = 6;
        return job;
    }

    RecordingStatusSender sender;
    CRunService service{L"ZarixPrinterService"};
    // Never queued or run. It only serves as the source of the results, since the service looks at
    // which task a result comes from.
    CHostPrintTask hostPrint{nullptr, 1001};
};

TEST_F(TaskResults, AHostPrintResultIsReportedAsPrintedOrFailed) {
    ITaskSink* results = service.HostPrintResults();
    _PrintInfo printed = Job(L"P1", L"");
    // The first number after the task is the result: 0 reports status "2" with the job's totals,
    // and 1 reports status "3".
    results->OnTaskResult(&hostPrint, 0, 0, &printed);
    _PrintInfo jammed = Job(L"P2", L"paper jam");
    results->OnTaskResult(&hostPrint, 1, 0, &jammed);
    _PrintInfo unknown = Job(L"P3", L"");
    results->OnTaskResult(&hostPrint, 1, 0, &unknown);
    // Without a job, or from another task, nothing is reported.
    results->OnTaskResult(&hostPrint, 1, 0, nullptr);
    results->OnTaskResult(&hostPrint, 0, 0, nullptr);
    CPrintListTask list(nullptr);
    service.PrinterListResults()->OnTaskResult(&list, 1, 0, nullptr);
    results->OnTaskResult(nullptr, 1, 0, &unknown);

    // Of the seven calls above only the three with both a host-print task and a job lead to a
    // report, in the order of the calls.
    ASSERT_EQ(sender.sent.size(), 3u);
    EXPECT_EQ(sender.sent[0].printNo, L"P1");
    EXPECT_EQ(sender.sent[0].status, L"2");
    EXPECT_EQ(sender.sent[0].statusDesc, L"Printing succeeded");
    EXPECT_EQ(sender.sent[0].docTotalNum, 3);
    EXPECT_EQ(sender.sent[0].printTotalNum, 6);
    EXPECT_EQ(sender.sent[1].status, L"3");
    EXPECT_EQ(sender.sent[1].statusDesc, L"paper jam");
    // The job came with totals of 3 and 6, but a failure is reported with zeros.
    EXPECT_EQ(sender.sent[1].docTotalNum, 0);
    EXPECT_EQ(sender.sent[1].printTotalNum, 0);
    // The job brought no description of its own, so the general text takes its place. The jammed
    // job keeps its own text.
    EXPECT_EQ(sender.sent[2].statusDesc, L"Printing failed: unknown error");
}

TEST_F(TaskResults, TheTextsGoOutInTheLanguageOfThePack) {
    SOUI::STranslator pack;
    ASSERT_TRUE(pack.LoadFromFile(std::string(ZARIX_SOURCE_ROOT) + "/resources/translation/lang_cn.xml"));
    SOUI::SetTranslator(&pack);
    _PrintInfo printed = Job(L"P1", L"");
    service.HostPrintResults()->OnTaskResult(&hostPrint, 0, 0, &printed);
    _PrintInfo failed = Job(L"P2", L"");
    service.HostPrintResults()->OnTaskResult(&hostPrint, 1, 0, &failed);
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[0].statusDesc, L"打印成功");
    EXPECT_EQ(sender.sent[1].statusDesc, pack.tr(L"Printing failed: unknown error", L"main").str());
    // Without this line the check before it would also pass if the pack handed the English text
    // back untranslated.
    EXPECT_NE(sender.sent[1].statusDesc, L"Printing failed: unknown error");
}

// ---- one host-print task per printer of this computer ---------------------------------------

// The desktop program "runs", so the host-print tasks only wait.
class RunningDesktop : public IDesktopLauncher {
public:
    bool IsDesktopRunning() override { return true; }
    bool LaunchDesktop() override { return true; }
};

// Ends at once; its id marks where the queue's numbering stands.
class Marker : public CTask {
public:
    Marker() : CTask(nullptr, 0) {}
    bool Run() override { return true; }
};

class HostPrintTasks : public ::testing::Test {
protected:
    // The launcher has to be in place before a host-print task starts, or the task would not find
    // the desktop program running. Printers 11 and 13 belong to this computer and 12 does not.
    void SetUp() override {
        SetDesktopLauncher(&desktop);
        const SOUI::SStringW here = CAppContext::GetInstance().GetDeviceUuid(false);
        CHostPrintersModule::GetInstance()->SetPrinters(
            {Printer(11, here), Printer(12, L"another-computer"), Printer(13, here)});
    }
    // The order matters: the tasks are cancelled and the queue has run empty before the printer
    // list, the user and the launcher they may still use are taken away. The launcher is a member
    // of this fixture and ends with it.
    void TearDown() override {
        CAsyncTask& queue = CAsyncTask::GetInstance();
        queue.CancelAll(true);
        testsupport::WaitUntil([&] { return queue.Count() == 0; }, std::chrono::seconds(5));
        EXPECT_EQ(queue.Count(), 0u);
        CHostPrintersModule::GetInstance()->Clear();
        // Puts an empty user back, so the member role set by one test does not reach the next.
        CUserInfo::SetUserInfo(UserInfo(), false);
        SetDesktopLauncher(nullptr);
    }
    static _HostPrinterInfo Printer(int64_t id, const SOUI::SStringW& computerNo) {
        _HostPrinterInfo p;
        p.id = id;
        p.computerNo = computerNo;
        p.equipmentSn = L"sn";
        return p;
    }
    // The returned id is the point. The queue numbers its tasks one after another, so tasks posted
    // between two marks have the ids between theirs.
    static int MarkQueue() { return CAsyncTask::GetInstance().PostTask(new Marker, true); }
    // The host-print tasks queued between two marks, by equipment id.
    static std::map<int64_t, CHostPrintTask*> Queued(int from, int to) {
        std::map<int64_t, CHostPrintTask*> found;
        // Both marks are left out. A task that has already ended is not visited and is simply
        // missing from the result.
        for (int id = from + 1; id < to; ++id) {
            CAsyncTask::GetInstance().VisitTask(id, [&found](CTask& task) {
                // The pointer is used after the visit, which holds only while the task stays
                // queued. Here the tasks keep waiting because the desktop program counts as
                // running.
                if (auto* hostPrint = dynamic_cast<CHostPrintTask*>(&task))
                    found[hostPrint->GetEquipmentId()] = hostPrint;
            });
        }
        return found;
    }
    static std::unique_ptr<SocketDataInfo<_PrintInfo>> CancelPush(const wchar_t* printNo, int64_t printer) {
        auto push = std::make_unique<SocketDataInfo<_PrintInfo>>();
        push->data.printNo = printNo;
        push->data.equipmentId = printer;
        return push;
    }

    RunningDesktop desktop;
    CRunService service{L"ZarixPrinterService"};
};

TEST_F(HostPrintTasks, OnlyThisComputersPrintersGetOneEachAndACancelReachesThem) {
    const int from = MarkQueue();
    service.StartHostPrintTasks();
    // A second sign-in reply adds no second task for a printer.
    service.StartHostPrintTasks();
    const int to = MarkQueue();
    ASSERT_GT(from, 0);
    const auto queued = Queued(from, to);
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued.count(11), 1u);
    EXPECT_EQ(queued.count(13), 1u);
    // The map above has one entry per printer and would hide a duplicate, so the ids are counted
    // too. With the first mark at 5 the two tasks are 6 and 7 and the second mark is 8, a
    // difference of 3.
    EXPECT_EQ(to - from, 3) << "the repeated start queued more tasks";

    // A cancel push marks the job in every host-print task the service
    // queued; one with an error code or without a print number does nothing.
    auto failed = CancelPush(L"P-other", 11);
    failed->code = 1;
    service.OnMessage(7, failed.get());
    service.OnMessage(7, CancelPush(L"", 11).get());
    // The push names printer 11, yet the task of printer 13 has to know of the cancel as well. The
    // temporary lives until the end of the statement, so the message is valid only during the
    // call.
    service.OnMessage(7, CancelPush(L"P-7", 11).get());
    for (const auto& [printer, task] : Queued(from, to)) {
        EXPECT_TRUE(task->IsJobCancelled(L"P-7")) << printer;
        EXPECT_FALSE(task->IsJobCancelled(L"P-other")) << printer;
    }
}

TEST_F(HostPrintTasks, AnEnterpriseMembersComputerHostsNone) {
    UserInfo member;
    member.userId = "u1";
    member.fid = "TGT-member";
    member.roleName = "member";
    CUserInfo::SetUserInfo(member, false);
    // Makes sure the role took effect. Otherwise an empty queue could have another cause and the
    // test would prove nothing.
    ASSERT_TRUE(CUserInfo::IsMember());
    const int from = MarkQueue();
    service.StartHostPrintTasks();
    const int to = MarkQueue();
    // The fixture still lists two printers of this computer, so the role is what keeps the tasks
    // away.
    EXPECT_TRUE(Queued(from, to).empty());
}

// ---- the bounded stop ---------------------------------------------------------------------------

// A task that does not heed its cancel, as one blocked in a transfer.
class Stuck : public CTask {
public:
    Stuck() : CTask(nullptr, 0) {}
    bool Run() override {
        running = true;
        // Outlasts the service's own wait by 1.5 seconds. The stop must return within one second
        // after that wait, so the task is still running when it does.
        std::this_thread::sleep_for(std::chrono::milliseconds(CRunService::kTaskWaitMs + 1500));
        return true;
    }
    // Static because the queue owns the task and deletes it, which makes a member unreachable from
    // the test. Atomic because the queue's thread sets it while the test thread polls it.
    static std::atomic<bool> running;
};
std::atomic<bool> Stuck::running{false};

TEST(ServiceStop, ATaskThatDoesNotEndHoldsItBoundedWithProgressReports) {
    RecordingEventLog log;
    SetEventLog(&log);
    StatusRecorder recorder;
    CRunService service{L"ZarixPrinterService"};
    service.SetStatusHandle(&recorder);
    CAsyncTask& queue = CAsyncTask::GetInstance();
    ASSERT_GT(queue.PostTask(new Stuck, true), 0);
    // The stop has to meet a task that is already inside Run. One that had not begun yet could be
    // cancelled before it blocks anything.
    testsupport::WaitUntil([] { return Stuck::running.load(); }, std::chrono::seconds(5));
    ASSERT_TRUE(Stuck::running);

    const auto begin = std::chrono::steady_clock::now();
    service.Stop();
    const auto took = std::chrono::steady_clock::now() - begin;
    // The lower limit shows that the stop gives the task its whole wait, the upper one that it
    // does not wait for its end.
    EXPECT_GE(took, std::chrono::milliseconds(CRunService::kTaskWaitMs));
    EXPECT_LT(took, std::chrono::milliseconds(CRunService::kTaskWaitMs + 1000));
    EXPECT_EQ(queue.Count(), 1u);  // left behind, still running

    // Stop-pending with a new check point every half second, then stopped.
    const auto& r = recorder.reports;
    ASSERT_GE(r.size(), 4u);
    // Goes up to the last report but one, as the last is the stopped report. The check points must
    // rise from one report to the next, which shows progress to whoever waits for the stop.
    for (size_t i = 0; i + 1 < r.size(); ++i) {
        EXPECT_EQ(r[i].currentState, SERVICE_STOP_PENDING) << i;
        if (i > 0) {
            EXPECT_GT(r[i].checkPoint, r[i - 1].checkPoint) << i;
        }
    }
    EXPECT_EQ(r.back().currentState, SERVICE_STOPPED);
    EXPECT_EQ(r.back().checkPoint, 0u);
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().message, "RunService in OnStop");

    // The task left behind is waited for here, so that it does not run on into the next test, and
    // the local log is detached only after it has ended.
    testsupport::WaitUntil([&] { return queue.Count() == 0; }, std::chrono::seconds(5));
    EXPECT_EQ(queue.Count(), 0u);
    SetEventLog(nullptr);
}

// ---- the start command's wait ---------------------------------------------------------------

TEST(ServiceStartWait, EndsOnRunningOnAStartThatFailedOrAtTheLimit) {
    using S = platform::ServiceState;
    // A stopped state is ambiguous and the flag settles it: before start-pending was seen the
    // request is still on its way, afterwards the service has started and ended. The limit itself
    // already counts as too late.
    const struct {
        bool queried;
        S state;
        bool sawPendingBefore;
        int64_t elapsedMs;
        StartWait result;
        bool sawPendingAfter;
    } cases[] = {
        {true, S::Running, false, 0, StartWait::Succeeded, false},
        {false, S::Stopped, false, 0, StartWait::Succeeded, false},  // an unreadable status counts as started
        {true, S::Stopped, false, 0, StartWait::Continue, false},    // the request is not taken up yet
        {true, S::StartPending, false, 100, StartWait::Continue, true},
        {true, S::Stopped, true, 200, StartWait::Failed, true},  // started and ended again
        {true, S::StartPending, true, kStartWaitLimitMs, StartWait::Failed, true},
        {true, S::Stopped, false, kStartWaitLimitMs, StartWait::Failed, false},
        {true, S::StopPending, false, 10, StartWait::Continue, false},
    };
    for (const auto& c : cases) {
        // The step both reads and updates this flag, so each row works on its own copy and checks
        // the value left in it.
        bool sawPending = c.sawPendingBefore;
        EXPECT_EQ(StartWaitStep(c.queried, c.state, &sawPending, c.elapsedMs), c.result)
            << platform::ServiceStateName(c.state) << " after " << c.elapsedMs;
        // Only start-pending sets the flag, and nothing in the table clears it. Stop-pending
        // leaves it as it was.
        EXPECT_EQ(sawPending, c.sawPendingAfter);
    }
}

// ---- the queue's visit of one task ------------------------------------------------------------

TEST(TaskVisit, ReachesAQueuedTaskOnlyWhileItIsQueued) {
    class Waiting : public CLoopingTask {
    public:
        Waiting() : CLoopingTask(nullptr, 0, false) {}
        bool Run() override {
            // WaitNext returns false once the task is cancelled, which ends the loop. Until then
            // the task stays queued and can be visited.
            while (WaitNext(10)) {
            }
            return true;
        }
        int visits = 0;
    };
    // A queue of its own, so tasks of other tests cannot affect the count or the ids.
    CAsyncTask queue;
    auto* task = new Waiting;
    const int id = queue.PostTask(task, true);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(queue.VisitTask(id, [](CTask& t) { ++static_cast<Waiting&>(t).visits; }));
    EXPECT_FALSE(queue.VisitTask(id + 1000, [](CTask&) { FAIL() << "no such task"; }));
    // Reading through the plain pointer is allowed only up to here. After the cancel the queue
    // deletes the task, and the rest of the test uses the id alone.
    EXPECT_EQ(task->visits, 1);
    queue.Cancel(id, true);
    testsupport::WaitUntil([&] { return queue.Count() == 0; }, std::chrono::seconds(5));
    ASSERT_EQ(queue.Count(), 0u);
    // The same id that was found before is now refused, and the visitor must not be called with a
    // deleted task.
    EXPECT_FALSE(queue.VisitTask(id, [](CTask&) { FAIL() << "deleted"; }));
}

}  // namespace
