// The entry of the desktop program: the single instance and the hand-over
// of a second start's arguments, the crash report, the toolkit
// (DesktopToolkit of the window kit), the main window with its tray icon,
// the message loop and the teardown.
#pragma once

#include <string>
#include <vector>

#include "desktop/window/desktoptoolkit.h"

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
// window.  False when no main window answers.
bool HandOverToRunningProgram(const std::vector<std::string>& args);
