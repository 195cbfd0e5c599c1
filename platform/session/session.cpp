/*
 * Finds the desktop user's active login session and folders, and reads the environment of the
 * user's systemd manager. Session queries go through the provider that SessionProvider() picks: an
 * installed one, a fake built from the environment, or logind. Folders come from environment
 * variables, with the passwd entry and fixed defaults behind them. The manager is asked over
 * D-Bus, on its private socket first and then on the user bus. Without ZARIX_HAVE_SDLOGIN the
 * logind and D-Bus queries just return false, while the folders still work.
 */
#include "platform/session/session.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#ifdef ZARIX_HAVE_SDLOGIN
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#endif

namespace platform {

namespace {

// Borrowed from the caller of SetSessionProvider, so it must stay alive while it is set.
ISessionProvider* g_provider = nullptr;

// Unset, empty and relative values all give an empty string, which callers take as the cue for
// their default. Trailing slashes go, so "/home/u//" becomes "/home/u", but "/" stays.
std::string AbsoluteEnv(const char* name) {
    const char* v = getenv(name);
    if (!v || *v != '/') return {};
    std::string s = v;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// XDG_DESKTOP_DIR="$HOME/Desktop" of user-dirs.dirs; only "$HOME/..." and
// absolute paths are valid there.
std::string DesktopFromUserDirs(const std::string& configHome, const std::string& home) {
    std::ifstream in(configHome + "/user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        // The prefix test comes first, so back() is never called on an empty line.
        if (line.compare(0, key.size(), key) != 0 || line.back() != '"') continue;
        // Cuts out the text between the quotes: "$HOME/Desk" with home /home/u becomes
        // /home/u/Desk below. A line that ends at its opening quote gives an empty v and is passed
        // over.
        std::string v = line.substr(key.size(), line.size() - key.size() - 1);
        if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
        if (!v.empty() && v[0] == '/') {
            while (v.size() > 1 && v.back() == '/') v.pop_back();
            return v;
        }
    }
    return {};
}

[[maybe_unused]] std::string UserNameOf(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    // getpwuid_r returns 0 for an unknown uid as well, with found left null, so both are tested.
    // The name points into buf and is copied into the returned string before buf goes away.
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_name) return pw.pw_name;
    return {};
}

#ifdef ZARIX_HAVE_SDLOGIN
// Takes ownership: sd-login allocates these strings with malloc and leaves freeing them to the
// caller.
std::string Take(char* s) {
    std::string r = s ? s : "";
    free(s);
    return r;
}

// A property that cannot be read leaves its field empty, as with the display of a text session.
// The result is always true, so callers can pass it on as "found"; out may be null.
bool FillSession(const char* id, uid_t uid, SessionInfo* out) {
    SessionInfo s;
    s.id = id;
    s.uid = uid;
    char* v = nullptr;
    if (sd_session_get_seat(id, &v) >= 0) s.seat = Take(v);
    v = nullptr;
    if (sd_session_get_type(id, &v) >= 0) s.type = Take(v);
    v = nullptr;
    if (sd_session_get_display(id, &v) >= 0) s.display = Take(v);
    s.userName = UserNameOf(uid);
    if (out) *out = s;
    return true;
}
#endif

}  // namespace

bool LogindSessionProvider::ActiveSessionOf(uid_t uid, SessionInfo* session) {
#ifdef ZARIX_HAVE_SDLOGIN
    // The local seat's active session first.
    char* active = nullptr;
    uid_t activeUid = 0;
    if (sd_seat_get_active("seat0", &active, &activeUid) >= 0 && active) {
        // Take runs before the uid test, so the id is freed even when the seat belongs to another
        // user.
        std::string id = Take(active);
        if (activeUid == uid) return FillSession(id.c_str(), uid, session);
    }
    char** ids = nullptr;
    // A negative n is an error; the loop is then skipped and free gets a null pointer, which it
    // ignores.
    int n = sd_uid_get_sessions(uid, 1, &ids);  // 1: only active sessions
    bool found = false;
    for (int i = 0; i < n; ++i) {
        // Asked again because a session can become inactive after the list was made. After a match
        // the loop goes on, only to free the remaining ids.
        if (!found && sd_session_is_active(ids[i]) > 0) found = FillSession(ids[i], uid, session);
        free(ids[i]);
    }
    free(ids);
    return found;
#else
    (void)uid;
    (void)session;
    return false;
#endif
}

ISessionProvider& SessionProvider() {
    if (g_provider) return *g_provider;
    // A test that runs a program as a child process gives it a session on
    // an X display of its own through the environment.
    const char* display = getenv("ZARIX_FAKE_SESSION_DISPLAY");
    if (display && *display) {
        // Built once, on the first call that gets here, so a later change of the display name has
        // no effect. The uid is the effective one, the same that CurrentUserActiveSession asks
        // about.
        static FakeSessionProvider fake = [display] {
            FakeSessionProvider f;
            SessionInfo s;
            s.id = "fake";
            s.uid = geteuid();
            s.userName = UserNameOf(s.uid);
            s.seat = "seat0";
            s.type = "x11";
            s.display = display;
            f.SetActiveSession(s);
            return f;
        }();
        return fake;
    }
    static LogindSessionProvider logind;
    return logind;
}

void SetSessionProvider(ISessionProvider* provider) {
    g_provider = provider;
}

bool CurrentUserActiveSession(SessionInfo* session) {
    return SessionProvider().ActiveSessionOf(geteuid(), session);
}

// Order matters: home must be settled before the defaults derived from it, and configHome before
// the desktop lookup. With HOME=/tmp/h and no XDG variables, configHome is /tmp/h/.config even if
// passwd names another home. Without any home those defaults stay empty, and runtimeDir has no
// default at all.
UserFolders CurrentUserFolders() {
    UserFolders f;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
        f.userName = pw.pw_name ? pw.pw_name : "";
        if (pw.pw_dir && pw.pw_dir[0] == '/') f.home = pw.pw_dir;
    }
    std::string envHome = AbsoluteEnv("HOME");
    if (!envHome.empty()) f.home = envHome;
    f.configHome = AbsoluteEnv("XDG_CONFIG_HOME");
    if (f.configHome.empty() && !f.home.empty()) f.configHome = f.home + "/.config";
    f.dataHome = AbsoluteEnv("XDG_DATA_HOME");
    if (f.dataHome.empty() && !f.home.empty()) f.dataHome = f.home + "/.local/share";
    f.cacheHome = AbsoluteEnv("XDG_CACHE_HOME");
    if (f.cacheHome.empty() && !f.home.empty()) f.cacheHome = f.home + "/.cache";
    f.runtimeDir = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (!f.configHome.empty()) f.desktopDir = DesktopFromUserDirs(f.configHome, f.home);
    if (f.desktopDir.empty() && !f.home.empty()) f.desktopDir = f.home + "/Desktop";
    f.tempDir = AbsoluteEnv("TMPDIR");
    if (f.tempDir.empty()) f.tempDir = "/tmp";
    f.commonShortcutDir = AbsoluteEnv("ZARIX_COMMON_SHORTCUT_DIR");
    if (f.commonShortcutDir.empty()) f.commonShortcutDir = "/usr/share/applications";
    return f;
}

namespace {

#ifdef ZARIX_HAVE_SDLOGIN
// A file path as a D-Bus address value: bytes outside the optionally
// escaped set as %hh.
std::string EscapeBusAddressValue(const std::string& path) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : path) {
        // The bytes are unsigned, as isalnum and the shift below need. A space (0x20) gives the
        // digits 2 and 0, so "/run/a b" becomes "/run/a%20b".
        if (std::isalnum(c) || std::strchr("-_/.\\*", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The manager's Environment property on bus; false when it does not answer.
bool ReadManagerEnvironment(sd_bus* bus, int timeoutMs, std::vector<std::string>* entries) {
    // sd-bus counts in microseconds, so 500 ms becomes 500000; the cast comes first so that the
    // product cannot overflow an int.
    sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(timeoutMs) * 1000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char** values = nullptr;
    const int r =
        sd_bus_get_property_strv(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                 "org.freedesktop.systemd1.Manager", "Environment", &error, &values);
    sd_bus_error_free(&error);
    if (r < 0) return false;
    // Cleared only after a successful read, so a failed attempt leaves the caller's list as it
    // was.
    entries->clear();
    for (char** v = values; v && *v; ++v) {
        entries->emplace_back(*v);
        // Each string and then the array itself belong to the caller of sd-bus and are freed here.
        free(*v);
    }
    free(values);
    return true;
}
#endif

}  // namespace

bool UserManagerEnvironment(int timeoutMs, std::vector<std::string>* entries) {
#ifdef ZARIX_HAVE_SDLOGIN
    // The manager's own socket first, as systemctl does: it answers even
    // where no user bus runs.
    const std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        sd_bus* bus = nullptr;
        const std::string address = "unix:path=" + EscapeBusAddressValue(runtime + "/systemd/private");
        bool read = false;
        // Opened by hand rather than as a bus client, since the manager itself is at the other end
        // and no bus daemon is there to greet.
        if (sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_start(bus) >= 0)
            read = ReadManagerEnvironment(bus, timeoutMs, entries);
        // Runs on failure too; a bus that was never created is null, which sd-bus accepts here.
        sd_bus_flush_close_unref(bus);
        if (read) return true;
    }
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    // The timeout applies to this call anew, so a silent manager can cost it twice.
    const bool read = ReadManagerEnvironment(bus, timeoutMs, entries);
    sd_bus_flush_close_unref(bus);
    return read;
#else
    (void)timeoutMs;
    (void)entries;
    return false;
#endif
}

}  // namespace platform
