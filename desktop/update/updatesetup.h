// Running the downloaded installer once the program has quit.
//
// The main window's quit with "quit and install" arms the run
// (ArmUpdateSetup); the program's entry runs it after its window, tasks
// and single-instance lock are gone (RunArmedUpdateSetup), so that the
// installer finds the program ended.  The installer is checked again right
// before it starts: it must still be a regular file of the user in the
// private update folder with the maker's valid signature; a file replaced
// or changed since the download is refused and nothing runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct UpdateSetupOptions {
    // The update folder (ending in "/"); empty: the application context's.
    std::wstring updateDir;
    // The installer's arguments: the project's setup program installs with
    // its wizard.
    std::vector<std::string> args{"install"};
};

// Checks the installer and starts it without waiting.  Answers the child's
// pid, or -1 when the installer is missing, not trusted or could not be
// started.
pid_t RunUpdateSetup(const UpdateSetupOptions& options = {});

// Remembers that the installer is to run at the program's end.  UI thread.
void ArmUpdateSetup();
bool IsUpdateSetupArmed();
// Runs the armed installer once (RunUpdateSetup) and disarms; nothing when
// not armed.  Answers what RunUpdateSetup answered, or 0 when not armed.
pid_t RunArmedUpdateSetup(const UpdateSetupOptions& options = {});
