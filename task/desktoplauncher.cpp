/*
 * Starts the desktop program detached in the user's active graphical session and tells whether it
 * already runs. A launch goes from the session lookup through the filtered manager environment to
 * the spawn, and answers false as soon as no session or no display is found. Callers reach the
 * launcher through one process-wide atomic pointer, which a replacement can take over. The
 * back-off is plain arithmetic on a failure count that the caller keeps.
 */
#include "task/desktoplauncher.h"

#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/namedobject/namedobject.h"
#include "platform/process/process.h"
#include "platform/session/session.h"
#include "platform/soui/core/slog.h"

namespace {

std::atomic<IDesktopLauncher*> g_launcher{nullptr};

const char* const kSessionVariables[] = {
    "DISPLAY",          "WAYLAND_DISPLAY",     "XAUTHORITY",
    "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS",
};

}  // namespace

CDesktopLauncher::CDesktopLauncher(std::string program) : m_program(std::move(program)) {
    if (m_program.empty()) m_program = platform::SelfExecutableDir() + "/" + kDesktopProgramName;
}

bool CDesktopLauncher::IsDesktopRunning() {
    return platform::NamedObjectExists(kDesktopPresenceObject);
}

// Splits at the first '=' only, so "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/x" keeps
// "unix:path=/run/x" whole. Names must match exactly, and a later non-empty duplicate replaces an
// earlier one.
std::map<std::string, std::string> CDesktopLauncher::SessionVariables(
    const std::vector<std::string>& environment) {
    std::map<std::string, std::string> out;
    for (const std::string& entry : environment) {
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq);
        std::string value = entry.substr(eq + 1);
        bool wanted = false;
        for (const char* v : kSessionVariables) wanted = wanted || name == v;
        if (!wanted || value.empty()) continue;
        out[name] = value;
    }
    return out;
}

bool CDesktopLauncher::LaunchDesktop() {
    // The user's active graphical session: the program shows its tray there.
    platform::SessionInfo session;
    if (!platform::CurrentUserActiveSession(&session)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "error get WTSQueryUserToken.error= no active session of uid %u",
             static_cast<unsigned>(geteuid()));
        return false;
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "error WTSEnumerateSessions getcurrent session id = %s", session.id.c_str());

    std::vector<std::string> environment;
    std::map<std::string, std::string> variables;
    // A failed read is not fatal: the map stays empty, and the session's own display can still be
    // enough.
    if (platform::UserManagerEnvironment(5000, &environment)) variables = SessionVariables(environment);
    // logind knows the X display of the session itself.
    if (!session.display.empty()) variables["DISPLAY"] = session.display;
    // One of the two is enough, so a pure Wayland session passes without DISPLAY.
    if (variables.count("DISPLAY") == 0 && variables.count("WAYLAND_DISPLAY") == 0) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "error CreateEnvironmentBlock error= session %s has no display",
             session.id.c_str());
        return false;
    }
    platform::SpawnOptions options;
    options.nullStdio = true;
    options.workingDir = platform::SelfExecutableDir();
    for (const auto& [name, value] : variables) options.extraEnv.push_back(name + "=" + value);
    if (!platform::StartDetached(m_program, {"-verysilent"}, options)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "LaunchedZarixPrinter could not start %s", m_program.c_str());
        return false;
    }
    return true;
}

IDesktopLauncher* GetDesktopLauncher() {
    if (IDesktopLauncher* installed = g_launcher.load()) return installed;
    static CDesktopLauncher real;
    return &real;
}

// Stores the bare pointer without taking ownership, so the launcher must outlive its use.
void SetDesktopLauncher(IDesktopLauncher* launcher) {
    g_launcher.store(launcher);
}

// Four failures double 1000 three times to 8000 ms; nine give 256000, and ten reach 512000, cut to
// 300000. The loop stops at the cap, so a huge count cannot overflow the delay.
int64_t LaunchBackoffMs(int failures) {
    if (failures <= 0) return 0;
    constexpr int64_t kFirstMs = 1000;
    constexpr int64_t kMostMs = 5 * 60 * 1000;
    int64_t delay = kFirstMs;
    for (int i = 1; i < failures && delay < kMostMs; ++i) delay *= 2;
    return delay < kMostMs ? delay : kMostMs;
}
