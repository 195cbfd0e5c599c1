#include "platform/session/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/platform/process/testenv.h"

using namespace platform;

namespace {

TEST(UserFolders, FollowTheBaseDirectoryRules) {
    testenv::TempDir home;
    testenv::ScopedEnv h("HOME", home.path());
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
    SetSessionProvider(nullptr);
    EXPECT_NE(&SessionProvider(), static_cast<ISessionProvider*>(&fake));
}

}  // namespace
