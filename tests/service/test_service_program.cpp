// The real ZarixPrinterService as a child process: its command switches
// against the fake unit manager, and a whole service run against the local
// cloud (with a stored ticket, the private CUPS and a notify socket that this
// test listens on as systemd would).
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "platform/ipc/windowclass.h"
#include "platform/namedobject/namedobject.h"
#include "platform/service/servicemanager.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/service/servicefixture.h"
#include "tests/support/localcloud.h"

namespace {

using servicetest::Ms;
using servicetest::ProgramFolder;
using servicetest::ServiceRun;
using servicetest::WaitUntil;

::testing::Environment* const kCups = ::testing::AddGlobalTestEnvironment(new zarixtest::TestCupsEnvironment);

const char kLogged[] = "EXE PROGRAM QUIT";

// One copy of the program for the whole run, removed with its folder (about
// 90 MiB) when the run ends.
ProgramFolder& Program() {
    static ProgramFolder program;
    return program;
}

// ---- the switches ------------------------------------------------------------------

class ServiceCommands : public ::testing::Test {
protected:
    ServiceRun run{Program(), ""};
    platform::FakeServiceManager Fake() { return platform::FakeServiceManager(run.FakeServiceDir()); }
};

TEST_F(ServiceCommands, InstallStartRepointAndUninstallTheUserUnit) {
    const std::string name = "ZarixPrinterService";

    servicetest::CommandResult r = run.RunCommand({"/INSTALL"});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "ZarixPrinterService is installed.\n");
    EXPECT_NE(r.err.find(kLogged), std::string::npos) << r.err;
    const std::string unit = Fake().UnitText(name);
    EXPECT_NE(unit.find("\nType=notify\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nExecStart=\"" + Program().Program() + "\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nDescription=岚柯智慧打印共享服务\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("如果停止此服务，用户将无法使用共享打印服务。"), std::string::npos) << unit;
    EXPECT_EQ(Fake().Calls(name), (std::vector<std::string>{"install", "start"}));

    // Installed already: the start switch finds it running and starts nothing.
    r = run.RunCommand({"-start"});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("判断服务是否安装，并检查"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Service Start Success"), std::string::npos) << r.err;
    EXPECT_EQ(Fake().Calls(name).size(), 2u);

    // The install switch with "-<path>" points the unit at another program;
    // nothing is started.
    r = run.RunCommand({"-Install", "-/opt/zarix printer/ZarixPrinterService"});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(Fake().UnitText(name).find("\nExecStart=\"/opt/zarix printer/ZarixPrinterService\"\n"),
              std::string::npos);
    EXPECT_EQ(Fake().Calls(name).size(), 2u);

    // A stopped service is started by the start switch.
    ASSERT_TRUE(Fake().SetState(name, platform::ServiceState::Stopped));
    r = run.RunCommand({"/start"});
    EXPECT_NE(r.err.find("Service Start Success"), std::string::npos) << r.err;
    EXPECT_EQ(Fake().Calls(name).back(), "start");

    // Running: stopped with the progress lines, then removed.
    r = run.RunCommand({"-uninstall"});
    EXPECT_EQ(
        r.out,
        "Stopping ZarixPrinterService.\nZarixPrinterService is stopped.\nZarixPrinterService is removed.\n");
    EXPECT_FALSE(Fake().IsInstalled(name));

    r = run.RunCommand({"-uninstall"});
    EXPECT_EQ(r.out, "OpenService failed w/err 0x00000002\n");
}

TEST_F(ServiceCommands, StartInstallsAMissingServiceAndUninstallOfAStoppedOneOnlyRemovesIt) {
    // A fresh installation starts the service itself: no start result.
    const servicetest::CommandResult r = run.RunCommand({"-start"});
    ASSERT_EQ(r.out, "ZarixPrinterService is installed.\n");
    EXPECT_EQ(r.err.find("Service Start"), std::string::npos) << r.err;
    EXPECT_EQ(Fake().Calls("ZarixPrinterService"), (std::vector<std::string>{"install", "start"}));
    ASSERT_TRUE(Fake().SetState("ZarixPrinterService", platform::ServiceState::Stopped));
    EXPECT_EQ(run.RunCommand({"-uninstall"}).out, "ZarixPrinterService is removed.\n");
}

TEST_F(ServiceCommands, OtherWordsRunNothingOrTheServiceMode) {
    // Any other switch does nothing.
    servicetest::CommandResult r = run.RunCommand({"-bogus"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(kLogged), std::string::npos);
    EXPECT_FALSE(Fake().IsInstalled("ZarixPrinterService"));
    // A word without "-" or "/" is service mode, which fails from a console.
    r = run.RunCommand({"install"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.err.find("Service failed to run w/err 0x0000006b"), std::string::npos) << r.err;
    EXPECT_FALSE(Fake().IsInstalled("ZarixPrinterService"));
}

// ---- a service run ----------------------------------------------------------------------

class ServiceCloudTest : public testsupport::LocalCloudTest {
protected:
    void SetUp() override {
        LocalCloudTest::SetUp();
        Program().ClearDesktopLaunches();
        Program().SetLogMarker(true);
        // This process uses the child's runtime folder for the presence
        // objects.
        setenv("XDG_RUNTIME_DIR", run->RuntimeDir().c_str(), 1);
    }
    void TearDown() override { Program().SetLogMarker(false); }

    std::string AccountId(const std::string& user) { return servicetest::AccountId(Cloud(), user); }

    // A fresh run (nothing started yet) with other settings.
    void RestartWith(const Json::Value& settings) {
        run = std::make_unique<ServiceRun>(Program(), settings.toStyledString());
        setenv("XDG_RUNTIME_DIR", run->RuntimeDir().c_str(), 1);
    }

    static std::string ComputerNo() { return WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str()); }

    size_t JobListFetches() {
        return Cloud().Requests("api", "/printDocPrinting/findPrintDocPrintingList").size();
    }

    Json::Value ServiceConnection() {
        for (const auto& c : Cloud().PushConnections())
            if (c["signedIn"].asBool() && c["useType"].asString() == "service") return c;
        return Json::Value();
    }

    std::unique_ptr<ServiceRun> run =
        std::make_unique<ServiceRun>(Program(), Cloud().ClientSettings().toStyledString());
};

TEST_F(ServiceCloudTest, SignsInDefersToTheDesktopProgramAndLeavesInOrder) {
    Json::Value fields;
    fields["user"] = "demo";
    fields["equipmentSn"] = "sn-service";
    fields["computerNo"] = ComputerNo();
    const Json::Value printer = Cloud().CreatePrinter(fields);
    ASSERT_TRUE(printer["id"].isIntegral()) << printer;
    // The desktop program named by the settings (a stand-in outside the
    // program folder) is the one started.
    testsupport::TempDir desktopDir("zarixservice-desktop");
    Json::Value settings = Cloud().ClientSettings();
    settings["desktopProgram"] = servicetest::WriteDesktopStandIn(desktopDir.path());
    RestartWith(settings);
    auto launches = [&] { return servicetest::StandInLaunches(desktopDir.path()); };
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), run->DataRoot(), "demo"));

    ASSERT_TRUE(run->Start());
    ASSERT_TRUE(run->Notify().WaitForLine("READY=1", Ms(20000))) << run->LogText();
    EXPECT_TRUE(platform::NamedObjectExists(L"Global\\ZarixPrinterServiceMutex"));

    // Signed in with the stored ticket, on the push service as the service,
    // with the service's request numbers.
    ASSERT_TRUE(WaitUntil([&] { return !ServiceConnection().isNull(); }, Ms(20000))) << run->LogText();
    const Json::Value connection = ServiceConnection();
    EXPECT_EQ(connection["userId"].asString(), AccountId("demo"));
    EXPECT_EQ(connection["computerNo"].asString(), ComputerNo());
    const Json::Value signIns = Cloud().PushMessages(connection["id"].asInt(), 1, "in");
    ASSERT_GE(signIns.size(), 1u);
    // The service's numbers start after 4294967295 (the desktop program's
    // stay below it).
    const std::string trackId = signIns[0]["trackId"].asString();
    EXPECT_TRUE(trackId.size() == 10 ? trackId >= "4294967296" : trackId.size() > 10) << trackId;

    // A job pushed for the hosted printer while no desktop program runs: the
    // service starts the desktop program to print it.
    Json::Value push;
    push["action"] = 4;
    push["user"] = "demo";
    push["equipmentId"] = printer["id"];
    const Json::Value pushed = Cloud().Push(push);
    ASSERT_EQ(pushed["delivered"].asInt(), 1) << pushed;
    const std::string printNo = pushed["data"]["printNo"].asString();
    ASSERT_FALSE(printNo.empty()) << pushed;
    ASSERT_TRUE(WaitUntil([&] { return !launches().empty(); }, Ms(20000))) << run->LogText();
    EXPECT_EQ(launches()[0], "-verysilent");
    EXPECT_EQ(servicetest::StandInLaunches(desktopDir.path(), "desktop-signals"),
              std::vector<std::string>{"SigBlk:\t0000000000000000"});
    EXPECT_TRUE(Program().DesktopLaunches().empty());

    // While the desktop program's presence object exists the service leaves
    // the job to it: no further start, also after the pause between starts
    // has passed.  Printer-state replies are refused meanwhile, so that
    // only the host-print task fetches the job list below.
    ASSERT_TRUE(Cloud().PushReplyCode(50005, 100, 3));
    {
        auto desktop = platform::NamedObject::Create(L"Global\\ZarixPrinterStartEvent");
        ASSERT_TRUE(desktop);
        std::this_thread::sleep_for(Ms(16000));
        EXPECT_EQ(launches().size(), 1u);
        const size_t fetches = JobListFetches();
        desktop.reset();
        // Gone: the job list is fetched once, then the job waits for the
        // desktop program again.
        EXPECT_TRUE(WaitUntil([&] { return JobListFetches() > fetches; }, Ms(5000))) << run->ErrorOutput();
        EXPECT_TRUE(WaitUntil([&] { return launches().size() == 2; }, Ms(5000)));
        std::this_thread::sleep_for(Ms(1500));
        EXPECT_EQ(JobListFetches(), fetches + 1);
    }

    // A finished job's cached document is removed.
    const std::string cached = run->DataRoot() + "CacheFile/" + printNo + ".zarixpdf";
    std::filesystem::create_directories(run->DataRoot() + "CacheFile");
    std::ofstream(cached) << "%PDF-1.4";
    Json::Value finished;
    finished["action"] = 9;
    finished["printNo"] = printNo;
    finished["status"] = "2";
    ASSERT_EQ(Cloud().Push(finished)["delivered"].asInt(), 1);
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(cached); }, Ms(5000)));
    Json::Value reopen;
    reopen["printNo"] = printNo;
    reopen["status"] = "0";
    ASSERT_TRUE(Cloud().AdminJson("POST", "/admin/jobs/status", reopen).isObject());

    // The stop: the clear-tasks message reaches the cloud (the waiting job
    // ends as failed), the connection closes, the process ends in time.
    const auto begin = std::chrono::steady_clock::now();
    int status = -1;
    ASSERT_TRUE(run->Terminate(Ms(5000), &status)) << run->LogText();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, Ms(5000));
    EXPECT_EQ(status, 0) << run->ErrorOutput();
    const Json::Value clears = Cloud().PushMessages(connection["id"].asInt(), 8, "in");
    ASSERT_EQ(clears.size(), 1u) << run->LogText();
    EXPECT_EQ(clears[0]["json"]["data"]["computerNo"].asString(), ComputerNo());
    EXPECT_EQ(Cloud().State()["jobs"][printNo]["status"].asString(), "3");
    EXPECT_TRUE(run->Notify().WaitForLine("STOPPING=1", Ms(1000)));
    EXPECT_FALSE(platform::NamedObjectExists(L"Global\\ZarixPrinterServiceMutex"));
    EXPECT_FALSE(std::filesystem::exists(run->DataRoot() + "CacheFile"));

    // The log file of the marker run holds the service's lines.
    const std::string log = run->LogText();
    EXPECT_NE(log.find("OnStop:Work threads OVER"), std::string::npos) << log;
}

// A start removes what killed runs of either program left: temporary files
// beside the data files and the temporary folders of ended processes; those
// of a process still running stay.
TEST_F(ServiceCloudTest, AStartRemovesWhatEndedRunsLeft) {
    Program().SetLogMarker(false);
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string ended = std::to_string(child);
    const std::string running = std::to_string(getpid());
    const std::string root = run->DataRoot();
    const std::string shared = run->TmpDir() + "/zarixprinter-" + std::to_string(getuid());
    const struct {
        std::string path;
        bool removed;
    } rows[] = {
        {root + ".HostPrint.journal.tmp-" + ended + "-Ab12Cd", true},
        {root + "DeviceStatue/.Statues.ini.tmp-" + ended + "-Cd34Ef", true},
        {root + "Setting/.ad.png.tmp-" + ended + "-Ef56Gh", true},
        {root + "Setting/ad.png.partGh78Ij", true},  // an earlier version's, an hour old
        {root + "Setting/.Config.ini.tmp-" + running + "-Ij90Kl", false},
        {shared + "/" + ended + "-Kl12Mn/zarixcomp-Mn34Op.png", true},
        {shared + "/" + running + "-Op56Qr/zarixcomp-Qr78St.png", false},
    };
    for (const auto& row : rows) {
        std::filesystem::create_directories(std::filesystem::path(row.path).parent_path());
        std::ofstream(row.path) << "x";
        std::filesystem::last_write_time(
            row.path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    chmod(shared.c_str(), 0700);

    ASSERT_TRUE(run->Start());
    ASSERT_TRUE(run->Notify().WaitForLine("READY=1", Ms(20000)));
    for (const auto& row : rows) EXPECT_EQ(!std::filesystem::exists(row.path), row.removed) << row.path;
    int status = -1;
    ASSERT_TRUE(run->Terminate(Ms(5000), &status));
    EXPECT_EQ(status, 0) << run->ErrorOutput();
}

// A stop while the desktop program runs (its single-instance object and its
// main window are there) leaves the computer's jobs to it: no clear-tasks
// message, but the connection is still closed.
TEST_F(ServiceCloudTest, AStopWhileTheDesktopProgramRunsLeavesTheJobsToIt) {
    Program().SetLogMarker(false);
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), run->DataRoot(), "demo"));
    ASSERT_TRUE(run->Start());
    ASSERT_TRUE(run->Notify().WaitForLine("READY=1", Ms(20000)));
    ASSERT_TRUE(WaitUntil([&] { return !ServiceConnection().isNull(); }, Ms(20000)));
    const int connection = ServiceConnection()["id"].asInt();

    auto instance = platform::NamedObject::Create(L"{D4B19A2C-FC3A-4A10-ABB0-58D4E6905C8F}");
    ASSERT_TRUE(instance);
    auto window = platform::WindowClassHost::Register(L"ZarixPrinter_Class", L"岚柯智慧打印",
                                                      [](const platform::WindowMessage&) { return 0; });
    ASSERT_TRUE(window);

    int status = -1;
    ASSERT_TRUE(run->Terminate(Ms(5000), &status));
    EXPECT_EQ(status, 0) << run->ErrorOutput();
    EXPECT_EQ(Cloud().PushMessages(connection, 8, "in").size(), 0u);
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const auto& c : Cloud().PushConnections())
                if (c["id"].asInt() == connection) return !c["closed"].isNull();
            return false;
        },
        Ms(5000)));
    // Without the marker file the service writes no log file, and a clean
    // start and stop print no error on standard error.
    EXPECT_EQ(run->LogText(), "");
    EXPECT_EQ(run->ErrorOutput(), "");
}

// The process's own clean-up once the orderly end is done (the run-time's
// destructors, a sanitizer build's leak check: seconds on a loaded machine)
// is neither cut short nor logged as an end that took too long.
TEST_F(ServiceCloudTest, ASlowCleanUpAfterTheOrderlyEndIsNotCutShort) {
    constexpr Ms kCleanUp{2500};
    const char* asan = getenv("ASAN_OPTIONS");
    run->extraEnv = {std::string("LD_PRELOAD=") + ZARIX_SLOWEXIT,
                     "ZARIX_TEST_EXIT_DELAY_MS=" + std::to_string(kCleanUp.count()),
                     // The preloaded library comes before the sanitizer's run-time.
                     std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), run->DataRoot(), "demo"));
    ASSERT_TRUE(run->Start());
    ASSERT_TRUE(run->Notify().WaitForLine("READY=1", Ms(20000))) << run->ErrorOutput();
    ASSERT_TRUE(WaitUntil([&] { return !ServiceConnection().isNull(); }, Ms(20000)));

    const auto stopping = std::chrono::steady_clock::now();
    int status = -1;
    ASSERT_TRUE(run->Terminate(Ms(60000), &status));
    const auto took = std::chrono::steady_clock::now() - stopping;
    EXPECT_EQ(status, 0) << run->ErrorOutput();
    EXPECT_GE(took, kCleanUp) << "the clean-up was cut short";
    const std::string log = run->LogText();
    EXPECT_NE(log.find(kLogged), std::string::npos) << log;
    EXPECT_EQ(log.find("orderly end"), std::string::npos) << log;
    EXPECT_EQ(run->ErrorOutput(), "");
}

}  // namespace
