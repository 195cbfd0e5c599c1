// Running the downloaded installer once the program has quit.
//
// The main window's quit with "quit and install" arms the run
// (ArmUpdateSetup); the program's entry runs it after its window, tasks
// and single-instance lock are gone (RunArmedUpdateSetup), so that the
// installer finds the program ended.  The installer is checked again right
// before it starts: it must still be a regular file of the user in the
// private update folder with the maker's valid signature; a file replaced
// or changed since the download is refused and nothing runs.  The file is
// opened once: the signature is checked on the bytes read through that
// descriptor and the same descriptor is executed, so that a file put in its
// place after the check is never what runs.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

struct UpdateSetupOptions {
    // The update folder (ending in "/"); empty: the application context's.
    std::wstring updateDir;
    // The installer's arguments: the project's setup program installs with
    // its wizard.
    std::vector<std::string> args{"install"};
};

// The installer opened once and checked through that descriptor.
class CheckedInstaller {
public:
    // Opens "<folder>zarix-setup" (no link followed; a regular file of this
    // user) and checks the maker's signature over the bytes read through the
    // descriptor.  Null when the file is missing or not trusted.
    static std::unique_ptr<CheckedInstaller> Open(const std::wstring& folder);
    ~CheckedInstaller();
    CheckedInstaller(const CheckedInstaller&) = delete;
    CheckedInstaller& operator=(const CheckedInstaller&) = delete;

    // Starts the checked file through its descriptor, without waiting.
    // Answers the child's pid (the caller waits for it or hands it to
    // platform::ReapInBackground), or -1 when it could not be started.
    pid_t Start(const std::vector<std::string>& args) const;

private:
    CheckedInstaller(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}
    int m_fd;
    std::string m_name;  // the path, as the child's argv[0]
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
