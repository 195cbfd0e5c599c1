// Running the downloaded installer once the program has quit.
//
// The main window's quit with "quit and install" arms the run
// (ArmUpdateSetup); the program's entry runs it after its window, tasks
// and single-instance lock are gone (RunArmedUpdateSetup), so that the
// installer finds the program ended.  The installer is checked again right
// before it starts: it must still be a regular file of the user in the
// private update folder with the maker's valid signature; a file replaced
// or changed since the download is refused and nothing runs.  The file is
// opened once and copied where nobody else can change it
// (platform::OpenProgramCopy: sealed memory, or, where the system refuses
// to run programs from memory files, a nameless read-only file in the
// private update folder itself): the signature is checked on that copy and
// the same copy is executed, so that neither a file put in its place nor
// one rewritten in place after the check is what runs (a script included,
// which its shell reads again after the start).  The installer (the
// single-file bundle) reads its payload from its own running file
// (/proc/self/exe), which is that copy too.  Every refusal is logged with
// its cause.
#pragma once

#include <sys/types.h>

#include <cstddef>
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

// Largest installer that is run: its copy is held in memory (or in the
// update folder where memory files may not run programs).
inline constexpr size_t kMaxUpdateInstallerBytes = 512u * 1024 * 1024;

// The installer copied once into sealed memory and checked there.
class CheckedInstaller {
public:
    // Opens "<folder>zarix-setup" (no link followed; a regular file of this
    // user, at most kMaxUpdateInstallerBytes), copies it where nobody else
    // can change it and checks the maker's signature over the copy.  Null
    // when the file is missing, a link, not a regular file, not the user's,
    // too large, cannot be copied so, or is not trusted; *refusal (when
    // given) then says which, with the system's reason.
    static std::unique_ptr<CheckedInstaller> Open(const std::wstring& folder, std::string* refusal = nullptr);
    ~CheckedInstaller();
    CheckedInstaller(const CheckedInstaller&) = delete;
    CheckedInstaller& operator=(const CheckedInstaller&) = delete;

    // Starts the checked copy, without waiting.
    // Answers the child's pid (the caller waits for it or hands it to
    // platform::ReapInBackground), or -1 when it could not be started.
    pid_t Start(const std::vector<std::string>& args) const;

private:
    CheckedInstaller(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}
    static std::unique_ptr<CheckedInstaller> OpenChecked(const std::wstring& folder, std::string* why);
    int m_fd;            // the copy nobody else can change
    std::string m_name;  // the path, as the child's argv[0]
};

// Checks the installer and starts it without waiting.  Answers the child's
// pid, or -1 when the installer is missing, not trusted or could not be
// started (logged as an error with its cause).
pid_t RunUpdateSetup(const UpdateSetupOptions& options = {});

// Remembers that the installer is to run at the program's end.  UI thread.
void ArmUpdateSetup();
bool IsUpdateSetupArmed();
// Runs the armed installer once (RunUpdateSetup) and disarms; nothing when
// not armed.  Answers what RunUpdateSetup answered, or 0 when not armed.
pid_t RunArmedUpdateSetup(const UpdateSetupOptions& options = {});
