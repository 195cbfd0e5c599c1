// The user session and the current user's folders.
//
// Our service runs as a systemd user service of the desktop user, so the
// "console user" of the programs is the current user.  The active graphical
// session (for starting the desktop program in it) comes from logind through
// sd-login; where logind is missing (containers, CI) the provider answers
// that there is no active session.  Tests install a FakeSessionProvider.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct SessionInfo {
    std::string id;  // logind session id
    uid_t uid = 0;
    std::string userName;
    std::string seat;     // "seat0" for the local console
    std::string type;     // "x11", "wayland", "tty", ...
    std::string display;  // X11 display (":0"), empty for others
};

class ISessionProvider {
public:
    virtual ~ISessionProvider() = default;
    // The active session of the given user on the local seat (or, without a
    // seat, any active session of that user).  False when there is none.
    virtual bool ActiveSessionOf(uid_t uid, SessionInfo* session) = 0;
};

// logind through sd-login (no session when built without it).
class LogindSessionProvider : public ISessionProvider {
public:
    bool ActiveSessionOf(uid_t uid, SessionInfo* session) override;
};

class FakeSessionProvider : public ISessionProvider {
public:
    void SetActiveSession(const SessionInfo& s) { m_session = s, m_has = true; }
    void ClearActiveSession() { m_has = false; }
    bool ActiveSessionOf(uid_t uid, SessionInfo* session) override {
        if (!m_has || m_session.uid != uid) return false;
        if (session) *session = m_session;
        return true;
    }

private:
    SessionInfo m_session;
    bool m_has = false;
};

// The provider of this process: the one a test installed, else, when
// ZARIX_FAKE_SESSION_DISPLAY names an X display (a test running a program as
// a child process), an active session of the current user on that display,
// else logind.
ISessionProvider& SessionProvider();
void SetSessionProvider(ISessionProvider* provider);  // null: back to logind

// The active session of the current (effective) user.
bool CurrentUserActiveSession(SessionInfo* session);

// The environment of the current user's service manager (systemd --user):
// entries "NAME=value" as the manager holds them (not quoted for a shell),
// read over D-Bus from its private socket ($XDG_RUNTIME_DIR/systemd/private)
// or, when that does not answer, on the user's bus; waits at most timeoutMs
// for the answer.  False when no manager answers (none runs, or built
// without libsystemd).  Costs a few ms where "systemctl --user
// show-environment" costs a process start.
bool UserManagerEnvironment(int timeoutMs, std::vector<std::string>* entries);

struct UserFolders {
    std::string home;  // $HOME, else the password database
    std::string userName;
    std::string configHome;  // $XDG_CONFIG_HOME or ~/.config
    std::string dataHome;    // $XDG_DATA_HOME or ~/.local/share (the application-data folder)
    std::string cacheHome;   // $XDG_CACHE_HOME or ~/.cache
    std::string runtimeDir;  // $XDG_RUNTIME_DIR, empty when not set
    std::string desktopDir;  // XDG_DESKTOP_DIR of user-dirs.dirs, or ~/Desktop
    std::string tempDir;     // $TMPDIR or /tmp
    // Where shortcuts for every user go (the role of the common desktop):
    // /usr/share/applications, or $ZARIX_COMMON_SHORTCUT_DIR for tests.
    std::string commonShortcutDir;
};

// Folders of the current user.  XDG variables that are not absolute paths
// are ignored, as the base-directory rules require.  Paths have no trailing
// "/".  Nothing is created.
UserFolders CurrentUserFolders();

}  // namespace platform
