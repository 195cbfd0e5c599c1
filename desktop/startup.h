// The entry of the desktop program: the single instance and the hand-over
// of a second start's arguments, the crash report, the toolkit
// (DesktopToolkit of the window kit), the main window with its tray icon,
// the message loop and the teardown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop/window/desktoptoolkit.h"

class CMainDlg;

namespace platform {
class WindowClassHost;
}

// The process environment the program and its libraries read (GTK's GL
// choice, the language of GTK's own texts).  Called first in main, before
// any thread exists: setenv is not thread-safe, and a thread's getenv may
// read the array that setenv has just replaced.
void SetUpProgramEnvironment();

// Runs the program with its arguments (argv[1] onwards).  Exit code: -1
// when the single-instance object cannot be made, 0 for a second start
// (after the hand-over), else the message loop's result.
int RunDesktopProgram(const std::vector<std::string>& args);

// A second start: hands the arguments to the running program's main
// window, each relative name joined to workingFolder (this process's
// working folder when empty).  False when no main window answers.
bool HandOverToRunningProgram(const std::vector<std::string>& args, const std::string& workingFolder = {});

// Hosts the main window's class for other programs: a second start's
// hand-over (decided on the class's thread, then handed to the window
// through its mailbox, waiting until the window has taken it) and the close
// requests of other programs (WM_CLOSE codes, posted to the window's
// mailbox).  Null when the class cannot be hosted.
std::unique_ptr<platform::WindowClassHost> HostMainWindowClass(CMainDlg& main);
