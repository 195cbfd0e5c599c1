#include "platform/session/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/process/testenv.h"

using namespace platform;

namespace {

TEST(UserFolders, FollowTheBaseDirectoryRules) {
    testenv::TempDir home;
    testenv::ScopedEnv h("HOME", home.path());
    // Cleared on purpose: a value from the environment the tests run in would otherwise hide the
    // default.
    testenv::ScopedEnv c("XDG_CONFIG_HOME", std::nullopt);
    testenv::ScopedEnv d("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
    testenv::ScopedEnv k("XDG_CACHE_HOME", "/var/cache/u/");
    testenv::ScopedEnv r("XDG_RUNTIME_DIR", "/run/user/1000");
    testenv::ScopedEnv t("TMPDIR", std::nullopt);
    testenv::ScopedEnv s("ZARIX_COMMON_SHORTCUT_DIR", std::nullopt);
    UserFolders f = CurrentUserFolders();
    EXPECT_EQ(f.home, home.path());
    EXPECT_EQ(f.configHome, home / ".config");
    EXPECT_EQ(f.dataHome, home / ".local/share");
    // The slash at the end of the variable's value is dropped.
    EXPECT_EQ(f.cacheHome, "/var/cache/u");
    EXPECT_EQ(f.runtimeDir, "/run/user/1000");
    EXPECT_EQ(f.desktopDir, home / "Desktop");
    EXPECT_EQ(f.tempDir, "/tmp");
    EXPECT_EQ(f.commonShortcutDir, "/usr/share/applications");
    EXPECT_FALSE(f.userName.empty());
}

TEST(UserFolders, TheDesktopFolderComesFromUserDirs) {
    testenv::TempDir home;
    testenv::ScopedEnv h("HOME", home.path());
    testenv::ScopedEnv config("XDG_CONFIG_HOME", home / "cfg");
    // "$HOME" is expanded, a comment line is passed over and a slash at the end is dropped. A
    // relative path, or a file without the desktop key, gives the Desktop folder in the home
    // folder.
    const struct {
        const char* line;
        std::string desktop;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home / "Schreibtisch"},
        {"# comment\nXDG_DESKTOP_DIR=\"/data/desk/\"\n", "/data/desk"},
        {"XDG_DESKTOP_DIR=\"relative\"\n", home / "Desktop"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n", home / "Desktop"},
    };
    for (const auto& c : cases) {
        testenv::WriteFile(home / "cfg/user-dirs.dirs", c.line);
        EXPECT_EQ(CurrentUserFolders().desktopDir, c.desktop) << c.line;
    }
}

TEST(Sessions, AFakeProviderStandsInForLogind) {
    FakeSessionProvider fake;
    SetSessionProvider(&fake);
    SessionInfo s;
    EXPECT_FALSE(CurrentUserActiveSession(&s));
    SessionInfo active;
    active.id = "c2";
    // The session is matched by the effective user id, so the fake one has to carry it to be
    // found.
    active.uid = geteuid();
    active.seat = "seat0";
    active.type = "x11";
    active.display = ":0";
    fake.SetActiveSession(active);
    ASSERT_TRUE(CurrentUserActiveSession(&s));
    EXPECT_EQ(s.id, "c2");
    EXPECT_EQ(s.display, ":0");
    active.uid = geteuid() + 1;  // another user's session is not ours
    fake.SetActiveSession(active);
    EXPECT_FALSE(CurrentUserActiveSession(&s));
    // The fake is a local object, so it is taken out before it goes out of scope.
    SetSessionProvider(nullptr);
    EXPECT_NE(&SessionProvider(), static_cast<ISessionProvider*>(&fake));
}

}  // namespace

namespace {

// A child with its output appended to a file; -1 when it did not start.
pid_t StartChild(const std::vector<std::string>& args, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to the file; errors still appear with those of the test.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which therefore have to stay unchanged until the
    // spawn is done.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // After a failed spawn the content of pid is not specified, so it is set back to -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void StopChild(pid_t pid) {
    // Also takes the -1 of a failed start. Passed on to kill, -1 would signal every process the
    // user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Waits until the child has ended, because the checks that follow need the manager or the bus
    // to be really gone.
    waitpid(pid, nullptr, 0);
}

// Makes 1000 tries 10 ms apart, so it gives up after about ten seconds plus the time the checks
// take.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        usleep(10 * 1000);
    }
    return false;
}

// The user manager's environment is read on the user's bus, where a
// stand-in manager answers (no private socket in the runtime folder), as
// the manager holds it; without a manager, or without a bus, there is none.
TEST(UserManager, TheEnvironmentComesOverTheBusAsTheManagerHoldsIt) {
    testenv::TempDir dir;
    const std::string socket = dir / "bus";
    testenv::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
    testenv::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    const pid_t bus = StartChild(
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
        dir / "bus.log");
    ASSERT_GT(bus, 0);
    // The daemon creates its socket a while after it was started, and a client that came earlier
    // would find nothing.
    ASSERT_TRUE(WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }));
    const std::string script = std::string(ZARIX_SOURCE_DIR) + "/tests/platform/session/fakeusermanager.py";
    // A colon, a space and an empty value show that the entries arrive unchanged and in the same
    // order.
    const std::vector<std::string> held = {"DISPLAY=:7", "XDG_CURRENT_DESKTOP=GNOME:odd value", "EMPTY="};
    std::vector<std::string> args = {"/usr/bin/python3", script};
    args.insert(args.end(), held.begin(), held.end());
    const pid_t manager = StartChild(args, dir / "manager.log");
    ASSERT_GT(manager, 0);
    const bool ready = WaitFor([&] {
        std::ifstream in(dir / "manager.log");
        std::string line;
        return std::getline(in, line) && line == "ready";
    });
    std::vector<std::string> environment;
    const bool read = ready && UserManagerEnvironment(5000, &environment);
    // Stopped before the assertion, since a failed ASSERT leaves the test at once and the child
    // would go on running.
    StopChild(manager);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(read);
    EXPECT_EQ(environment, held);

    // The bus without a manager on it, then no bus at all.
    EXPECT_FALSE(UserManagerEnvironment(5000, &environment));
    StopChild(bus);
    EXPECT_FALSE(UserManagerEnvironment(5000, &environment));
}

}  // namespace
