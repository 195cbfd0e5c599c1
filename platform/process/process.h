// Processes: listing by executable name, parent, kill, and starting programs.
//
// Programs are always started with posix_spawn from an argument array; no
// shell ever sees a command line, so a value with spaces, quotes or ";" stays
// one argument.  Every descriptor above 2 is closed in the child.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parentPid = 0;
    std::string exeName;  // file name of /proc/PID/exe (full length, not comm)
    std::string exePath;  // target of /proc/PID/exe, " (deleted)" removed
};

// Processes whose executable can be read, in ascending pid order.  Processes
// of other users cannot be read without privileges and are left out; our
// programs only look for processes of their own user.
std::vector<ProcessInfo> EnumProcesses();

// The pid of the first process (lowest pid) whose executable file name
// equals name exactly (case-sensitive); 0 when none.
pid_t GetProcessIdByName(const std::string& exeName);
bool IsProcessRunning(const std::string& exeName);

// The parent's pid from /proc/PID/stat; -1 when the process does not exist
// or cannot be read.
pid_t GetParentProcessId(pid_t pid);

// True while the process exists (a zombie counts as ended).
bool IsProcessAlive(pid_t pid);

// One run of a process: "<pid>.<start>.<boot>", start being when it started
// (clock ticks after boot, /proc/PID/stat) and boot the first 8 hex digits of
// this boot's identifier, so that a later process given the same pid, in this
// boot or after a restart, has another run id.  Only digits, "." and hex
// letters: fit for a file name.  Empty when the process does not exist, has
// ended (a zombie) or cannot be read.
std::string ProcessRunId(pid_t pid);

// Sends sig (SIGKILL: the meaning of TerminateProcess).  Refuses pids below
// 2 and our own pid; false when the signal could not be sent.
bool KillProcess(pid_t pid, int sig = SIGKILL);

// The running program's own file and folder (from /proc/self/exe).
std::string SelfExecutablePath();
std::string SelfExecutableDir();

struct SpawnOptions {
    bool searchPath = false;            // look the program up in PATH (posix_spawnp)
    std::string workingDir;             // empty: inherit
    bool nullStdio = false;             // stdin, stdout, stderr to /dev/null
    int stdoutFd = -1;                  // when >= 0, the child's stdout goes there
    std::vector<std::string> extraEnv;  // "NAME=value" added to (or replacing in) our environment
};

// A variable this process set for itself alone (a switch of its own
// toolkit): the children this layer starts do not inherit it, unless the
// caller passes it in SpawnOptions::extraEnv.  Call before any thread starts.
void KeepVariableFromChildren(const std::string& name);

// Starts program with args (args excludes argv[0], which is the program).
// Answers the child's pid, or -1 when it could not be started (also when the
// program file does not exist).  The caller must wait for the child
// (WaitProcess) or hand it to ReapInBackground.
pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options = {});

// Starts the program open as programFd (a regular file open for reading),
// as SpawnProcess does, but runs exactly the file behind the descriptor
// (fexecve): a program checked through that descriptor is the one that runs,
// even when its name has been given to another file since.  name becomes the
// child's argv[0].  The child gets the program as its descriptor 3 (a script's
// interpreter reads it from there) and none other of ours.  Answers the
// child's pid, or -1 with errno saying why when the descriptor is unusable or
// the program could not be executed (EACCES: a folder mounted noexec, for
// one).  A file that a child forked meanwhile still holds open for writing
// (ETXTBSY, until that child's own exec closes it) is tried again for up to
// a second.  The caller keeps programFd and closes it.
pid_t SpawnOpenProgram(int programFd, const std::string& name, const std::vector<std::string>& args,
                       const SpawnOptions& options = {});

// How OpenProgramCopy makes its copy.
struct ProgramCopyOptions {
    std::string name;     // the memory file's name in /proc (diagnostics)
    size_t maxBytes = 0;  // a larger file is refused
    // A folder of this user that nobody else may enter (the user's own, no
    // permission for group or others, not a link): the copy's place where
    // the system does not run programs from memory files (vm.memfd_noexec
    // set to 2, Linux 6.3 and later).  Empty: no such place, no copy there.
    std::string privateFolder;
};

struct ProgramCopy {
    int fd = -1;            // the copy; -1: none, and failure says why
    bool inMemory = false;  // a sealed memory file; false: a nameless file in the private folder
    std::string failure;    // a sentence for the log, with the system's reason
};

// A copy of the regular file open as fd (read from its start, at most
// maxBytes) that nobody else can change any more, to be checked and then
// run (SpawnOpenProgram): the program checked through the copy is the
// program that runs, even when the file it came from is rewritten in place
// meanwhile, and a script that its interpreter reads again through
// /dev/fd/3 after the start reads the same bytes.  The copy is
//  - a file in memory (memfd) sealed against writing, shrinking, growing and
//    further seals, which no descriptor of anyone can change; or, where the
//    system refuses executable memory files,
//  - a file in privateFolder that has no name (O_TMPFILE, or made under a
//    random name and unlinked at once where the file system has no
//    O_TMPFILE): written, made read-and-execute only (0500), opened again
//    read-only, and its one writable descriptor closed before the copy is
//    answered, with no link to it (checked).  Another user can neither
//    enter the folder nor open our descriptors; no name leads to the file;
//    once the program runs from it the system refuses every write to it
//    (ETXTBSY).  Only this user's own processes could still open it (through
//    /proc/<pid>/fd), and they could change the running program anyway.
// The answer's fd is close-on-exec and at its start; the caller closes it.
// Without a copy failure says why: not a regular file, more than maxBytes,
// unreadable, or neither road open, with the system's reason for each (a
// private folder on a file system mounted noexec is no road either).
ProgramCopy OpenProgramCopy(int fd, const ProgramCopyOptions& options);

enum class WaitResult { Exited, Signalled, TimedOut, Failed };

// Waits up to timeoutMs (negative: without limit) for a child of ours.
// exitCode gets the exit status, or the signal number when Signalled.
WaitResult WaitProcess(pid_t pid, int timeoutMs, int* exitCode = nullptr);

// Waits for the child on a detached thread, so that it leaves no zombie and
// the caller does not wait.
void ReapInBackground(pid_t pid);

// Starts a program and waits at most timeoutMs; answers whether it started.
// finished/exitCode (optional) tell whether it ended in time and how.  A child
// still running at the time-out is left running and reaped in the background.
bool RunAndWait(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                bool* finished = nullptr, int* exitCode = nullptr, const SpawnOptions& options = {});

// Runs a program to its end (at most timeoutMs, then it is killed) and
// collects its standard output (at most maxBytes).  False when it could not
// be started or did not end in time.
bool RunAndCapture(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                   std::string* output, int* exitCode, const SpawnOptions& options = {},
                   size_t maxBytes = 1 << 20);

// Starts a program without waiting (the child is reaped in the background).
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options = {});

// Opens an https URL in the user's browser: "xdg-open" (or the program named
// by ZARIX_URL_OPENER) with the URL as its one argument.  Anything but an
// "https://" URL with a host that ParseUrl (platform/netkit/url.h) accepts
// is refused: no control characters, spaces or backslashes.
bool IsOpenableUrl(const std::string& url);
bool OpenUrlInBrowser(const std::string& url);
// Opens a local page (an absolute path of a regular file, no control
// characters) in the user's browser the same way, the path as the one
// argument.
bool OpenFileInBrowser(const std::string& path);

}  // namespace platform
