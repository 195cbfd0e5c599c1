/*
 * Checks how a service description becomes systemd unit text and how two service managers act on
 * it. The unit tests build a config with Config(), change one field and search what UnitFileText
 * or ReplaceUnitProgram returns, where an empty string means refused. The fake manager keeps its
 * state in a folder, so two objects on the same folder share it. The systemd manager runs a shell
 * script in place of systemctl: its tests set the reply first, then call the manager, then read
 * the calls the script has logged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process/process.h"
#include "platform/service/servicemanager.h"
#include "tests/platform/process/testenv.h"

using namespace platform;

namespace {

const std::string kName = "ZarixPrinterService";

// UnitFileText accepts this config as it stands, so when a test changes one field and gets an
// empty text, that field is the cause.
ServiceConfig Config(const std::string& program = "/opt/zarix/ZarixPrinterService") {
    ServiceConfig c;
    c.name = kName;
    c.displayName = "岚柯智慧打印共享服务";
    c.description = "岚柯智慧打印服务，执行打印任务。";
    c.program = program;
    return c;
}

TEST(UnitFile, CarriesProgramRecoveryAndAutoStart) {
    ServiceConfig c = Config("/opt/zarix printer/100%/$bin/ZarixService");
    // The path and the arguments carry characters that systemd would interpret. In the expected
    // line "%" is doubled, since a single one starts a specifier, and the quotes inside the second
    // argument are escaped so that it stays one argument.
    c.args = {"-run", "a \"b\"", "$HOME"};
    std::string text = UnitFileText(c);
    // Variables are expanded in the arguments only: "$" doubled there alone.
    EXPECT_NE(text.find("\nExecStart=\"/opt/zarix printer/100%%/$bin/ZarixService\" \"-run\" \"a \\\"b\\\"\" "
                        "\"$$HOME\"\n"),
              std::string::npos)
        << text;
    // The newline at the start of each pattern ties the key to the beginning of a line, and the
    // one at the end shows that nothing follows the value.
    EXPECT_NE(text.find("\nDescription=岚柯智慧打印共享服务\n"), std::string::npos);
    EXPECT_NE(text.find("\nRestart=on-failure\nRestartSec=30\n"), std::string::npos);
    // The interval is one day in seconds: after four starts within it systemd gives up, so a
    // program that fails at once is not restarted every 30 seconds for good.
    EXPECT_NE(text.find("\nStartLimitIntervalSec=86400\nStartLimitBurst=4\n"), std::string::npos);
    EXPECT_NE(text.find("\nWantedBy=default.target\n"), std::string::npos);
    // By default a stop ends every process of the service.
    EXPECT_EQ(text.find("KillMode"), std::string::npos);
}

TEST(UnitFile, RefusesWhatCouldChangeTheUnit) {
    ServiceConfig c = Config();
    // Without this check the empty results below would prove nothing, as a config refused for
    // another reason would give them too.
    EXPECT_FALSE(UnitFileText(c).empty());
    // The name becomes the unit's file name, so an empty one, path parts, spaces, a leading dash
    // and a semicolon are refused.
    for (const std::string bad : {"", "../x", "a b", "a/b", "-x", "x;y"}) {
        c = Config();
        c.name = bad;
        EXPECT_EQ(UnitFileText(c), "") << bad;
    }
    c = Config("relative/ZarixPrinterService");
    EXPECT_EQ(UnitFileText(c), "");
    c = Config();
    // A line break in a value would begin a directive of its own in the unit. The whole unit is
    // refused; the value is not cut or cleaned.
    c.displayName = "x\nExecStartPre=/bin/evil";
    EXPECT_EQ(UnitFileText(c), "");
    c = Config();
    // One bad argument is enough, even after a good one.
    c.args = {"ok", "bad\n[Service]"};
    EXPECT_EQ(UnitFileText(c), "");
}

TEST(UnitFile, TheProgramCanBeReplacedKeepingArguments) {
    // The old path holds a space, so the replacement has to find the closing quote. Cutting at the
    // first space would leave the end of the old path among the arguments.
    ServiceConfig c = Config("/old/dir (q)/ZarixPrinterService");
    c.args = {"-run"};
    std::string updated = ReplaceUnitProgram(UnitFileText(c), "/new dir/ZarixPrinterService");
    EXPECT_NE(updated.find("\nExecStart=\"/new dir/ZarixPrinterService\" \"-run\"\n"), std::string::npos)
        << updated;
    EXPECT_EQ(updated.find("/old/"), std::string::npos);
    // A program written without quotes is replaced as well, and the rest of the line stays as it
    // was, so -x gains no quotes.
    EXPECT_EQ(ReplaceUnitProgram("ExecStart=/bin/a -x\n", "/bin/b"), "ExecStart=\"/bin/b\" -x\n");
    EXPECT_EQ(ReplaceUnitProgram("[Service]\n", "/bin/b"), "");
    EXPECT_EQ(ReplaceUnitProgram(UnitFileText(c), "relative"), "");
}

// The unit written for a program in folders of awkward names is one that
// systemd itself reads as naming that program: systemd-analyze verify checks
// that the ExecStart program exists and can run.  The same after the
// program is moved to another such folder.
TEST(UnitFile, SystemdFindsTheProgramWhateverItsFolderIsNamed) {
    if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "needs systemd-analyze (systemd)";
    testenv::TempDir dir;
    // Passes only when the tool could be run and exited with 0. The unit gets its proper file name
    // because systemd tells the type of a unit from the suffix.
    auto verify = [&](const std::string& unitText) {
        std::string unit = dir.path() + "/units/" + UnitFileName(kName);
        testenv::WriteFile(unit, unitText);
        std::string out;
        int code = -1;
        bool ran =
            RunAndCapture("/usr/bin/systemd-analyze", {"verify", "--man=no", unit}, 60000, &out, &code);
        return ran && code == 0;
    };
    // Several names look like systemd syntax: "$HOME" and "${PATH}" like variables, "%h" like a
    // specifier, and the semicolon like a separator between commands.
    const char* folders[] = {
        "plain",        "with space",  "dollar$HOME",          "two$$dollars",
        "brace${PATH}", "percent%h%%", "semi;colon & (paren)", "中文 文件夹",
    };
    // Holds the program of the folder before, so each folder after the first is also reached by a
    // move, for example from "plain" to "with space".
    std::string previous;
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        std::string program = dir.path() + "/" + folder + "/ZarixPrinterService";
        testenv::WriteFile(program, "#!/bin/sh\nexit 0\n", 0755);
        ServiceConfig c = Config(program);
        c.args = {"-run", "$HOME"};
        std::string text = UnitFileText(c);
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(verify(text)) << text;
        if (!previous.empty()) {
            std::string moved = ReplaceUnitProgram(UnitFileText(Config(previous)), program);
            EXPECT_TRUE(verify(moved)) << moved;
        }
        previous = program;
    }
    // The check itself: a program that is not there fails it.
    EXPECT_FALSE(verify(UnitFileText(Config(dir.path() + "/missing/ZarixPrinterService"))));
    // systemd runs no program whose path holds a quote or a backslash: no
    // unit is written for one rather than one that cannot start.
    for (const char* folder : {"it's", "quote\"d", "back\\slash"}) {
        SCOPED_TRACE(folder);
        std::string program = dir.path() + "/" + folder + "/ZarixPrinterService";
        testenv::WriteFile(program, "#!/bin/sh\nexit 0\n", 0755);
        ServiceConfig c = Config(program);
        // QuoteUnitProgram is used directly here because UnitFileText would refuse the path. The
        // file exists and can run, so the failed check comes from the path alone.
        EXPECT_FALSE(verify("[Service]\nExecStart=" + QuoteUnitProgram(program) + "\n"));
        EXPECT_EQ(UnitFileText(c), "");
        EXPECT_EQ(ReplaceUnitProgram(UnitFileText(Config()), program), "");
    }
}

TEST(FakeServiceManager, TheServiceLifeCycle) {
    testenv::TempDir tmp;
    FakeServiceManager fake(tmp.path());
    ServiceState st;
    EXPECT_FALSE(fake.IsInstalled(kName));
    EXPECT_FALSE(fake.QueryState(kName, &st));
    EXPECT_FALSE(fake.Start(kName));

    ASSERT_TRUE(fake.Install(Config()));
    ASSERT_TRUE(fake.QueryState(kName, &st));
    // Installing does not start the service.
    EXPECT_EQ(st, ServiceState::Stopped);
    ASSERT_TRUE(fake.Start(kName));
    ASSERT_TRUE(fake.QueryState(kName, &st));
    EXPECT_EQ(st, ServiceState::Running);
    ASSERT_TRUE(fake.Stop(kName));
    ASSERT_TRUE(fake.UpdateProgramPath(kName, "/new/ZarixPrinterService"));
    EXPECT_NE(fake.UnitText(kName).find("ExecStart=\"/new/ZarixPrinterService\""), std::string::npos);
    ASSERT_TRUE(fake.Uninstall(kName));
    EXPECT_FALSE(fake.IsInstalled(kName));
    // The refused start at the top and the change of path leave no entry, and the list can still
    // be read after the uninstall.
    EXPECT_EQ(fake.Calls(kName), (std::vector<std::string>{"install", "start", "stop", "uninstall"}));
}

TEST(FakeServiceManager, ChosenByTheEnvironmentAndSharedThroughItsFolder) {
    testenv::TempDir tmp;
    // While this is set, ServiceManager() works on the same folder as "other", so what one writes
    // the other reads.
    testenv::ScopedEnv env("ZARIX_FAKE_SERVICE_DIR", tmp.path());
    FakeServiceManager other(tmp.path());  // as another process would see it
    ASSERT_TRUE(other.Install(Config()));
    ASSERT_TRUE(other.SetState(kName, ServiceState::StartPending));
    ServiceState st;
    ASSERT_TRUE(ServiceManager().QueryState(kName, &st));
    EXPECT_EQ(st, ServiceState::StartPending);

    // The state lies in a file named after the service. A word that is no known state makes the
    // query fail; it is not taken for a default state.
    testenv::WriteFile(tmp / (kName + ".state"), "sideways\n");
    EXPECT_FALSE(ServiceManager().QueryState(kName, &st));

    FakeServiceManager mine(tmp / "mine");
    SetServiceManager(&mine);
    EXPECT_EQ(&ServiceManager(), &mine);
    // The global manager points at the local "mine", so it has to be reset before the test
    // returns.
    SetServiceManager(nullptr);
}

// The systemd manager against a stand-in "systemctl" that records its
// arguments and prints what the test puts in place.
class SystemdManagerTest : public ::testing::Test {
protected:
    // The order of these members matters. The folder comes first because the others build their
    // paths from it, and the manager comes last, when the environment is in place. Destruction
    // runs the other way round, so the folder outlives them.
    testenv::TempDir tmp;
    std::string log = tmp / "calls";
    testenv::ScopedEnv systemctl{"ZARIX_SYSTEMCTL", tmp / "systemctl"};
    testenv::ScopedEnv config{"XDG_CONFIG_HOME", tmp / "config"};
    testenv::ScopedEnv logEnv{"ZX_SYSTEMCTL_LOG", log};
    testenv::ScopedEnv showEnv{"ZX_SYSTEMCTL_SHOW", tmp / "show"};
    testenv::ScopedEnv rcEnv{"ZX_SYSTEMCTL_RC", tmp / "rc"};
    SystemdUserServiceManager manager;

    void SetUp() override {
        // Each call becomes one log line with every argument in its own brackets, so an argument
        // split by a shell would show. The reply is printed only when the second argument is
        // "show", and the exit code is 0 while there is no rc file.
        testenv::WriteFile(tmp / "systemctl",
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$ZX_SYSTEMCTL_LOG\"; done\n"
                           "echo >> \"$ZX_SYSTEMCTL_LOG\"\n"
                           "[ \"$2\" = show ] && cat \"$ZX_SYSTEMCTL_SHOW\"\n"
                           "exit $(cat \"$ZX_SYSTEMCTL_RC\" 2>/dev/null || echo 0)\n",
                           0755);
    }
    // Call this before the request it is meant for, since the script reads both files on each run.
    // The reply stays for later calls, and a call without rc sets the exit code back to 0.
    void Reply(const std::string& show, int rc = 0) {
        testenv::WriteFile(tmp / "show", show);
        testenv::WriteFile(tmp / "rc", std::to_string(rc));
    }
};

TEST_F(SystemdManagerTest, StatesMapToTheServiceStates) {
    const struct {
        std::string active;
        bool ok;
        ServiceState state;
    } cases[] = {
        {"active", true, ServiceState::Running},          {"reloading", true, ServiceState::Running},
        {"activating", true, ServiceState::StartPending}, {"deactivating", true, ServiceState::StopPending},
        {"inactive", true, ServiceState::Stopped},        {"failed", true, ServiceState::Stopped},
        {"maintenance", false, ServiceState::Stopped},
    };
    for (const auto& c : cases) {
        Reply("LoadState=loaded\nActiveState=" + c.active + "\n");
        // No row expects Paused, so a query that returned true without setting the state would be
        // noticed.
        ServiceState st = ServiceState::Paused;
        EXPECT_EQ(manager.QueryState(kName, &st), c.ok) << c.active;
        if (c.ok) {
            EXPECT_EQ(st, c.state) << c.active;
        }
    }
    std::string calls = testenv::ReadFile(log);
    // The loop has made seven queries by now, so only the first line of the log is compared.
    EXPECT_EQ(calls.substr(0, calls.find('\n')),
              "[--user][show][--property=LoadState,ActiveState][ZarixPrinterService.service]");

    ServiceState st;
    // An unknown unit is reported as inactive too. If LoadState were not looked at, a service that
    // is not installed would pass for a stopped one.
    Reply("LoadState=not-found\nActiveState=inactive\n");
    EXPECT_FALSE(manager.QueryState(kName, &st));
    EXPECT_FALSE(manager.IsInstalled(kName));
    Reply("", 1);  // no user manager to talk to
    EXPECT_FALSE(manager.QueryState(kName, &st));
    EXPECT_FALSE(manager.QueryState("bad name", &st));
}

TEST_F(SystemdManagerTest, RequestsAreArgumentArrays) {
    Reply("");
    EXPECT_TRUE(manager.Start(kName));
    EXPECT_TRUE(manager.Stop(kName));
    // Refused before systemctl is run: the log below holds only the two calls above.
    EXPECT_FALSE(manager.Start("x;reboot"));
    EXPECT_EQ(testenv::ReadFile(log),
              "[--user][start][--no-block][ZarixPrinterService.service]\n"
              "[--user][stop][--no-block][ZarixPrinterService.service]\n");
    Reply("", 5);
    EXPECT_FALSE(manager.Start(kName));
}

TEST_F(SystemdManagerTest, InstallWritesTheUnitAndEnablesIt) {
    Reply("");
    ASSERT_TRUE(manager.Install(Config()));
    // The user manager looks for units in systemd/user under the configuration folder, which the
    // fixture has moved into its temporary folder.
    std::string unit = tmp / "config/systemd/user/ZarixPrinterService.service";
    EXPECT_EQ(testenv::ReadFile(unit), UnitFileText(Config()));
    // The reload comes first so that the manager knows the new file when it is asked to enable it.
    // Nothing here starts the service.
    EXPECT_EQ(testenv::ReadFile(log),
              "[--user][daemon-reload]\n[--user][enable][ZarixPrinterService.service]\n");

    ASSERT_TRUE(manager.UpdateProgramPath(kName, "/srv/ZarixPrinterService"));
    EXPECT_NE(testenv::ReadFile(unit).find("ExecStart=\"/srv/ZarixPrinterService\""), std::string::npos);

    ASSERT_TRUE(manager.Uninstall(kName));
    // The unit file is gone after the uninstall, so the update that follows has nothing to change
    // and fails.
    EXPECT_NE(access(unit.c_str(), F_OK), 0);
    EXPECT_FALSE(manager.UpdateProgramPath(kName, "/srv/x"));
}

}  // namespace
