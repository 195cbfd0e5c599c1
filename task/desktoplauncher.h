// Starting the desktop program from the service, so that it prints the jobs
// that wait for this computer's printers.
//
// The service is a systemd user service of the desktop user, so the program
// is started as this very user, in the user's active graphical session
// (logind through platform/session), with the session's X display and the
// other display variables of the user's manager environment (read over
// D-Bus, platform/session).  The desktop program runs when its presence object
// "Global\ZarixPrinterStartEvent" is held (platform/namedobject), whatever its process is called.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "task/presence.h"

class IDesktopLauncher {
public:
    virtual ~IDesktopLauncher() = default;
    // The desktop program runs (holds its presence object).
    virtual bool IsDesktopRunning() = 0;
    // Starts it with the argument "-verysilent"; true when it was started.
    virtual bool LaunchDesktop() = 0;
};

// The desktop program's file, beside the running program.
inline constexpr const char* kDesktopProgramName = "ZarixPrinter";

class CDesktopLauncher : public IDesktopLauncher {
public:
    // program: the desktop program's path (empty: beside this program).
    explicit CDesktopLauncher(std::string program = {});

    bool IsDesktopRunning() override;
    bool LaunchDesktop() override;

    // The session variables to hand on, from the user manager's
    // environment (entries "NAME=value", platform::UserManagerEnvironment):
    // DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, XDG_SESSION_TYPE,
    // XDG_CURRENT_DESKTOP, DBUS_SESSION_BUS_ADDRESS when not empty.  The
    // values go on as they are: the program gets them in its environment,
    // never through a shell.
    static std::map<std::string, std::string> SessionVariables(const std::vector<std::string>& environment);

private:
    std::string m_program;
};

// The process's launcher (a CDesktopLauncher unless a test installed one).
IDesktopLauncher* GetDesktopLauncher();
void SetDesktopLauncher(IDesktopLauncher* launcher);  // null: back to the real one

// Back-off of launch attempts: 1 s after the first failure, doubling to at
// most 5 minutes; 0 before any failure.  failures: consecutive failures.
int64_t LaunchBackoffMs(int failures);
// Forgets earlier failed attempts (a user signed in; tests).
void ResetDesktopLaunchBackoff();
