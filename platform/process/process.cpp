/*
 * Inspects processes through /proc, and starts, waits for and kills child processes on Linux.
 * SpawnProcess starts a program by path with posix_spawn, SpawnOpenProgram an already open one
 * with fork and fexecve; both build the environment with MergedEnvironment and give the child
 * default signals. RunAndWait, RunAndCapture and StartDetached build on SpawnProcess, and a
 * started child has to be reaped once, by WaitProcess or ReapInBackground. OpenProgramCopy puts a
 * program file into memory or a nameless file, whose descriptor suits SpawnOpenProgram. The list
 * of withheld variable names is shared by all spawns and must be filled before threads start.
 */
#include "platform/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/netkit/url.h"
#include "platform/soui/core/slog.h"

extern char** environ;

namespace platform {

namespace {

// Takes plain decimal digits only, so entries of /proc such as "self" or "meminfo" are refused, as
// are signs, spaces and the empty string. The range test after each digit stops v long before it
// could overflow, and *out is written only on success.
bool ParsePid(const char* s, pid_t* out) {
    if (!*s) return false;
    long v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + (*s - '0');
        if (v > INT_MAX) return false;
    }
    *out = static_cast<pid_t>(v);
    return true;
}

std::string ReadLink(const std::string& path) {
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string s(buf, static_cast<size_t>(n));
    // The kernel adds this suffix to the exe link once the program's file has been removed or
    // replaced. Cutting it lets a process that outlived an update of its file still be found by
    // name.
    const std::string deleted = " (deleted)";
    if (s.size() > deleted.size() && s.compare(s.size() - deleted.size(), deleted.size(), deleted) == 0)
        s.resize(s.size() - deleted.size());
    return s;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The fields of /proc/PID/stat after the command name, which may itself hold
// spaces and parentheses: everything after the last ')'.  startTicks: field
// 22, the start after boot in clock ticks.
bool ReadStatFields(pid_t pid, char* state, pid_t* ppid, uint64_t* startTicks = nullptr) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    // Searching from the end matters: for "42 (a) b) S 1" the first ')' belongs to the name, and
    // only the last one is followed by the state.
    char* close_paren = strrchr(buf, ')');
    if (!close_paren) return false;
    char st = 0;
    int parent = 0;
    if (sscanf(close_paren + 1, " %c %d", &st, &parent) != 2) return false;
    if (startTicks) {
        // Fields 3 (state) to 21 come before it.
        const char* at = close_paren + 1;
        const char* end = buf + n;
        // Each round skips one word, starting with the state as field 3. Running out of words
        // before field 22 fails the whole call, and so does a start time that is not a number to
        // its last character.
        for (int field = 3; field <= 22; ++field) {
            while (at < end && *at == ' ') ++at;
            const char* word = at;
            while (at < end && *at != ' ' && *at != '\n') ++at;
            if (word == at) return false;
            if (field == 22) {
                const std::from_chars_result r = std::from_chars(word, at, *startTicks);
                if (r.ec != std::errc() || r.ptr != at) return false;
            }
        }
    }
    if (state) *state = st;
    if (ppid) *ppid = parent;
    return true;
}

// The first 8 hex digits of this boot's identifier; "0" when it cannot be
// read.
std::string BootIdPrefix() {
    // Read once and then kept, as the identifier cannot change while this process lives. The
    // initialisation of a static local is thread-safe, so callers need no lock.
    static const std::string prefix = [] {
        std::string id;
        if (FILE* f = fopen("/proc/sys/kernel/random/boot_id", "re")) {
            char buf[64] = {};
            if (fgets(buf, sizeof buf, f)) id.assign(buf, strcspn(buf, "-\n"));
            fclose(f);
        }
        const bool hex = id.size() == 8 && std::all_of(id.begin(), id.end(), [](char c) {
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                         });
        return hex ? id : std::string("0");
    }();
    return prefix;
}

std::vector<pid_t> ListPids() {
    std::vector<pid_t> pids;
    DIR* d = opendir("/proc");
    if (!d) return pids;
    while (dirent* e = readdir(d)) {
        pid_t pid;
        if (ParsePid(e->d_name, &pid)) pids.push_back(pid);
    }
    closedir(d);
    // readdir promises no order. Sorted, the list makes GetProcessIdByName return the lowest
    // matching pid.
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Written before any thread starts, read afterwards only.
std::vector<std::string>& OwnVariables() {
    static std::vector<std::string> names;
    return names;
}

// Inherited entries are dropped when extra sets the same name or when the name is withheld; extra
// is then added whole, so a withheld name can still be passed on purpose. Example: with A=1 and
// B=2 inherited, B withheld and A=9 in extra, the child gets only A=9.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    const std::vector<std::string>& own = OwnVariables();
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(extra.begin(), extra.end(),
                                    [&](const std::string& x) { return x.substr(0, x.find('=')) == key; });
        if (!replaced && std::find(own.begin(), own.end(), key) == own.end()) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

}  // namespace

// Affects the environment of children started later; this process still sees the variable itself.
// There is no lock around the list, so calls belong before the first thread.
void KeepVariableFromChildren(const std::string& name) {
    OwnVariables().push_back(name);
}

// A snapshot: processes may end or start while the list is built. One that vanishes between
// reading its link and its stat file is left out, as is a zombie, which runs no more.
std::vector<ProcessInfo> EnumProcesses() {
    std::vector<ProcessInfo> list;
    for (pid_t pid : ListPids()) {
        ProcessInfo info;
        info.pid = pid;
        info.exePath = ReadLink("/proc/" + std::to_string(pid) + "/exe");
        if (info.exePath.empty()) continue;  // another user's process, a kernel thread, or gone
        info.exeName = BaseName(info.exePath);
        char state = 0;
        if (!ReadStatFields(pid, &state, &info.parentPid) || state == 'Z') continue;
        list.push_back(std::move(info));
    }
    return list;
}

// Compares the file name of the executable, not the name a process gives itself. The calling
// process is not excluded, so a search for its own program can find itself. 0 means no match.
pid_t GetProcessIdByName(const std::string& exeName) {
    if (exeName.empty()) return 0;
    for (const auto& p : EnumProcesses())
        if (p.exeName == exeName) return p.pid;
    return 0;
}

bool IsProcessRunning(const std::string& exeName) {
    return GetProcessIdByName(exeName) != 0;
}

// A parent of 0 is a real answer, for pid 1 for example; failure is -1.
pid_t GetParentProcessId(pid_t pid) {
    pid_t parent = -1;
    if (pid <= 0 || !ReadStatFields(pid, nullptr, &parent)) return -1;
    return parent;
}

// A child that has exited but was not yet waited for still has its /proc entry, in state Z, and
// counts as dead here. The answer concerns whichever process holds the number now; ProcessRunId
// tells a reused pid apart.
bool IsProcessAlive(pid_t pid) {
    char state = 0;
    return pid > 0 && ReadStatFields(pid, &state, nullptr) && state != 'Z' && state != 'X';
}

// Joins pid, start time and boot, as in "4321.987654.1a2b3c4d". A reused pid differs in its start
// time, and since start times count from boot, the last part separates equal pairs from different
// boots. Empty when the process is gone or a zombie.
std::string ProcessRunId(pid_t pid) {
    char state = 0;
    uint64_t start = 0;
    if (pid <= 0 || !ReadStatFields(pid, &state, nullptr, &start) || state == 'Z' || state == 'X') return {};
    return std::to_string(pid) + "." + std::to_string(start) + "." + BootIdPrefix();
}

bool KillProcess(pid_t pid, int sig) {
    // To kill(), 0 means our own process group, -1 every process we may signal, and other negative
    // numbers a group. The test keeps these out, along with pid 1 and ourselves.
    if (pid < 2 || pid == getpid()) return false;
    return kill(pid, sig) == 0;
}

std::string SelfExecutablePath() {
    return ReadLink("/proc/self/exe");
}

std::string SelfExecutableDir() {
    std::string path = SelfExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // For a program directly in the root, cutting at the slash would leave an empty string, hence
    // "/".
    return slash == 0 ? "/" : path.substr(0, slash);
}

pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options) {
    if (program.empty()) return -1;
    std::vector<std::string> env = MergedEnvironment(options.extraEnv);
    // These arrays only point into program, args and env, so env must be complete before the loop
    // takes its addresses and must outlive the spawn call. args excludes the program name, which
    // is put in front as argv[0].
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // The child carries out the file actions in the order they are added. stdoutFd is copied onto
    // 1 after the /dev/null opens, so it wins over nullStdio for standard output, and before
    // descriptors from 3 up are closed, which would otherwise take it away.
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    if (options.nullStdio) {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    if (options.stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, options.stdoutFd, 1);
    }
    if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.workingDir.c_str());
    // Our descriptors (lock files, sockets) must not live on in the child.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // A clean signal state: the child must not inherit a blocked SIGCHLD or
    // an ignored SIGPIPE of ours.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags the mask and the default set stored above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, so rc is what gets logged.
    int rc = options.searchPath ? posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data())
                                : posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "cannot start %s: error %d", program.c_str(), rc);
        return -1;
    }
    return pid;
}

namespace {

// One attempt of SpawnOpenProgram; -1 with errno set when it failed.
pid_t SpawnOpenProgramOnce(int programFd, char* const* argv, char* const* envp, const char* workingDir,
                           const SpawnOptions& options) {
    // The child reports a failed exec through this pipe; a successful exec
    // closes it without a word.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    constexpr int kProgramFd = 3;
    constexpr int kReportFd = 4;

    const pid_t pid = ::fork();
    if (pid < 0) {
        // close may overwrite errno, and the caller needs the one from fork.
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        errno = error;
        return -1;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on (other threads may hold
        // locks).
        int error = 0;
        // report[1] is captured by reference, so fail writes to whichever descriptor is current as
        // the pipe end moves below. _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        auto fail = [&](int e) {
            error = e;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        };
        ::close(report[0]);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // Handlers are reset before the mask is opened; otherwise a signal held back until then
        // would run the parent's handler in the child. The calls for SIGKILL and SIGSTOP fail,
        // which does no harm as these are always at their default.
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Out of the way of the numbers they are to take.
        const int program = ::fcntl(programFd, F_DUPFD_CLOEXEC, 10);
        // Either original may itself be 3 or 4. If the pipe were 3, placing the program there
        // would close it and a later failure could not be reported; copies from 10 up avoid this.
        const int writer = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
        if (program < 0 || writer < 0) fail(errno);
        report[1] = writer;
        if (options.nullStdio) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null < 0) fail(errno);
            for (int i = 0; i < 3; ++i)
                if (::dup2(null, i) < 0) fail(errno);
        }
        if (options.stdoutFd >= 0 && ::dup2(options.stdoutFd, 1) < 0) fail(errno);
        if (workingDir && ::chdir(workingDir) != 0) fail(errno);
        // dup2 clears close-on-exec on the program's descriptor: an
        // interpreter reads a script through /dev/fd/3.
        if (::dup2(program, kProgramFd) < 0 || ::dup3(writer, kReportFd, O_CLOEXEC) < 0) fail(errno);
        // The closing below starts at 5, so the program on 3 and the pipe on 4 remain for fexecve.
        // The pipe closes when the exec succeeds, while 3 stays open in the new program.
        report[1] = kReportFd;
        ::close_range(kReportFd + 1, ~0U, 0);
        ::fexecve(kProgramFd, argv, envp);
        fail(errno);
    }
    ::close(report[1]);
    // The parent has dropped its own write end, or this read would never see the end of the pipe.
    // No bytes means that the exec took place; an error number means that it failed, and the child
    // is then reaped here because the caller never learns its pid.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n > 0) {
        ::waitpid(pid, nullptr, 0);
        errno = error;
        return -1;
    }
    return pid;
}

// The system's text for an error number.
std::string ErrnoText(int error) {
    // The GNU strerror_r returns a pointer that need not be buf, so its return value has to be
    // used rather than the buffer.
    char buf[256];
    return ::strerror_r(error, buf, sizeof buf);
}

// Copies the regular file fd (from its start, at most maxBytes) into copy;
// the number of bytes, or -1 with *failure set.
int64_t CopyFileInto(int fd, int copy, size_t maxBytes, std::string* failure) {
    char buf[65536];
    // Read by position: fd's own offset is the caller's.  A file that grows
    // past maxBytes while it is read is refused.
    for (uint64_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *failure = "the file cannot be read (" + ErrnoText(errno) + ")";
            return -1;
        }
        if (n == 0) return static_cast<int64_t>(at);
        at += static_cast<uint64_t>(n);
        // Checked before the write, so the copy never exceeds the limit. With maxBytes 100000,
        // reads of 65536 and 34464 bytes pass, and one more byte fails.
        if (at > maxBytes) {
            *failure =
                "the file grew past the " + std::to_string(maxBytes) + " bytes allowed while it was copied";
            return -1;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(copy, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write may take only part of the data, so the loop goes on from done. One that
            // takes nothing is treated as a full device, as it sets no errno to report.
            if (w <= 0) {
                *failure = "the copy cannot be written (" + ErrnoText(w < 0 ? errno : ENOSPC) + ")";
                return -1;
            }
            done += w;
        }
    }
}

// The first road: a sealed memory file.
int MemoryCopy(int fd, const ProgramCopyOptions& options, std::string* failure) {
    // Programs run from the copy: it must be executable where the system
    // tells executable memory files apart (MFD_EXEC, Linux 6.3); an older
    // kernel refuses the flag it does not know, and makes every one so.
    constexpr unsigned kExecutable = 0x0010U;  // MFD_EXEC
    // The name is only a label for the memory file. Sealing has to be allowed at creation, or
    // F_ADD_SEALS below would be refused.
    int copy = ::memfd_create(options.name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | kExecutable);
    if (copy < 0 && errno == EINVAL)
        copy = ::memfd_create(options.name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0) {
        // EACCES: vm.memfd_noexec is 2 (this pid namespace's or a parent's).
        *failure = "the system refuses executable memory files (" + ErrnoText(errno) + ")";
        return -1;
    }
    if (CopyFileInto(fd, copy, options.maxBytes, failure) < 0) {
        ::close(copy);
        return -1;
    }
    if (::fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
        ::lseek(copy, 0, SEEK_SET) != 0) {
        *failure = "the memory copy cannot be sealed (" + ErrnoText(errno) + ")";
        ::close(copy);
        return -1;
    }
    // Sealed, the content and size can no longer be changed through any descriptor, and the seals
    // cannot be taken off. The offset is back at 0 after the writes, and the caller now owns the
    // descriptor.
    return copy;
}

// A writable descriptor of a new file in the folder dir that no name
// reaches, and a read-only one of the same file in *reader; -1 with
// *failure set.
int NamelessFile(int dir, int* reader, std::string* failure) {
    // The folder is given as a descriptor, so the file lands in the very folder the caller
    // examined, even if its path has since come to mean another one.
    int writer = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0700);
    if (writer >= 0) {
        // O_EXCL: it can never be linked into the folder.  The read-only
        // descriptor is the same file opened again.
        *reader = ::open(("/proc/self/fd/" + std::to_string(writer)).c_str(), O_RDONLY | O_CLOEXEC);
        if (*reader < 0) {
            *failure = "the nameless file cannot be opened read-only (" + ErrnoText(errno) + ")";
            ::close(writer);
            return -1;
        }
        return writer;
    }
    // EISDIR: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without.
    if (errno != EOPNOTSUPP && errno != EISDIR) {
        *failure = "no nameless file can be made there (" + ErrnoText(errno) + ")";
        return -1;
    }
    // Without O_TMPFILE the file gets a random name for a moment: created exclusively, opened a
    // second time read-only, then unlinked. Only a name already taken leads to another try.
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint64_t random = 0;
        if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            *failure = "no random name (" + ErrnoText(errno) + ")";
            return -1;
        }
        char name[40];
        snprintf(name, sizeof name, ".copy-%016llx", static_cast<unsigned long long>(random));
        writer = ::openat(dir, name, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (writer < 0 && errno == EEXIST) continue;
        if (writer < 0) {
            *failure = "no file can be made there (" + ErrnoText(errno) + ")";
            return -1;
        }
        *reader = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // Kept because unlinkat may change errno. The unlink runs even when the second open
        // failed, so that no named file stays behind.
        const int readError = errno;
        if (::unlinkat(dir, name, 0) != 0 || *reader < 0) {
            *failure = *reader < 0 ? "the file cannot be opened read-only (" + ErrnoText(readError) + ")"
                                   : "the file's name cannot be removed (" + ErrnoText(errno) + ")";
            if (*reader >= 0) ::close(*reader);
            ::close(writer);
            return -1;
        }
        return writer;
    }
    *failure = "no free name for the file";
    return -1;
}

// The second road: a nameless file in the private folder.
int NamelessCopy(int fd, const ProgramCopyOptions& options, std::string* failure) {
    const std::string where = "in " + options.privateFolder + ": ";
    const int dir = ::open(options.privateFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        *failure = where + "the folder cannot be opened (" + ErrnoText(errno) + ")";
        return -1;
    }
    struct stat folder {};
    // The checks use the open descriptor, not the path. Any permission for group or others is
    // refused: 0700 passes, 0750 does not.
    if (::fstat(dir, &folder) != 0 || folder.st_uid != ::geteuid() || (folder.st_mode & 077) != 0) {
        char mode[16];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(folder.st_mode & 07777));
        *failure = where + "the folder is not private to this user (owner " + std::to_string(folder.st_uid) +
                   ", mode " + mode + ")";
        ::close(dir);
        return -1;
    }
    struct statvfs mount {};
    if (::fstatvfs(dir, &mount) == 0 && (mount.f_flag & ST_NOEXEC) != 0) {
        *failure = where + "its file system runs no programs (mounted noexec)";
        ::close(dir);
        return -1;
    }
    int reader = -1;
    const int writer = NamelessFile(dir, &reader, failure);
    ::close(dir);
    if (writer < 0) {
        *failure = where + *failure;
        return -1;
    }
    const int64_t size = CopyFileInto(fd, writer, options.maxBytes, failure);
    bool ok = size >= 0;
    // The order counts: the mode is set through the writer, which is then closed, since Linux
    // refuses to execute a file that is open for writing (ETXTBSY). Only after that is the file
    // examined through the reader, whose own offset is still 0.
    if (ok && ::fchmod(writer, 0500) != 0) {
        *failure = "the copy cannot be made read-only (" + ErrnoText(errno) + ")";
        ok = false;
    }
    // From here on no writable descriptor of ours is left.
    ::close(writer);
    struct stat st {};
    if (ok && (::fstat(reader, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 0 || st.st_size != size)) {
        *failure = "the copy is not the nameless file it was made as";
        ok = false;
    }
    if (!ok) {
        *failure = where + *failure;
        ::close(reader);
        return -1;
    }
    return reader;
}

}  // namespace

pid_t SpawnOpenProgram(int programFd, const std::string& name, const std::vector<std::string>& args,
                       const SpawnOptions& options) {
    struct stat st {};
    // searchPath makes no sense for a program given as a descriptor and is refused. name serves
    // only as argv[0] and in the log.
    if (programFd < 0 || ::fstat(programFd, &st) != 0 || !S_ISREG(st.st_mode) || options.searchPath) {
        errno = EINVAL;
        return -1;
    }
    // Everything the child needs is made here: after fork only
    // async-signal-safe calls may run.
    std::vector<std::string> env = MergedEnvironment(options.extraEnv);
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const char* workingDir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
    // A program file written just now may still be open for writing in a
    // child that another thread forked while our writable descriptor was
    // open; it lets go at that child's exec.
    constexpr int kBusyTries = 50;
    constexpr auto kBusyPause = std::chrono::milliseconds(20);
    for (int attempt = 1;; ++attempt) {
        const pid_t pid = SpawnOpenProgramOnce(programFd, argv.data(), envp.data(), workingDir, options);
        if (pid > 0) return pid;
        const int error = errno;
        // Only ETXTBSY is worth another try, and each try forks anew. Fifty tries have 49 pauses
        // of 20 ms between them, so the caller can be held up for about a second.
        if (error != ETXTBSY || attempt == kBusyTries) {
            ZLOG(SOUI::LOG_LEVEL_WARN, "cannot start %s: %s", name.c_str(), ErrnoText(error).c_str());
            // Logging may change errno, which callers read after -1.
            errno = error;
            return -1;
        }
        std::this_thread::sleep_for(kBusyPause);
    }
}

ProgramCopy OpenProgramCopy(int fd, const ProgramCopyOptions& options) {
    ProgramCopy result;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.failure = "not a regular file";
        return result;
    }
    // This turns away a file that is too large before anything is copied; CopyFileInto counts
    // again in case it grows meanwhile.
    if (static_cast<uint64_t>(st.st_size) > options.maxBytes) {
        result.failure = "it holds " + std::to_string(st.st_size) + " bytes, more than the " +
                         std::to_string(options.maxBytes) + " allowed";
        return result;
    }
    std::string memoryFailure;
    result.fd = MemoryCopy(fd, options, &memoryFailure);
    if (result.fd >= 0) {
        result.inMemory = true;
        return result;
    }
    // An empty privateFolder means that there is no second way. Otherwise any failure of the
    // memory copy leads to the nameless file, and when both fail the message names both reasons.
    if (options.privateFolder.empty()) {
        result.failure = memoryFailure;
        return result;
    }
    std::string fileFailure;
    result.fd = NamelessCopy(fd, options, &fileFailure);
    if (result.fd < 0) result.failure = memoryFailure + "; " + fileFailure;
    return result;
}

// A negative timeout waits without limit and 0 looks just once. Exited puts the exit status into
// *exitCode, Signalled the signal number; both reap the child, whose pid may then be reused and
// must not be signalled again. TimedOut leaves it running and still to be reaped. Failed also
// covers a pid that is not our child.
WaitResult WaitProcess(pid_t pid, int timeoutMs, int* exitCode) {
    if (pid <= 0) return WaitResult::Failed;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int sleepMs = 1;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return WaitResult::Failed;
        if (r == pid) {
            if (WIFEXITED(status)) {
                if (exitCode) *exitCode = WEXITSTATUS(status);
                return WaitResult::Exited;
            }
            if (WIFSIGNALED(status)) {
                if (exitCode) *exitCode = WTERMSIG(status);
                return WaitResult::Signalled;
            }
            continue;  // stopped or continued: keep waiting
        }
        if (std::chrono::steady_clock::now() >= deadline) return WaitResult::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        // The pauses run 1, 2, 4, 8, 16 and then 20 ms: short programs are noticed quickly, long
        // ones cost little, and a deadline is overrun by roughly one pause at most.
        sleepMs = std::min(sleepMs * 2, 20);
    }
}

// The detached thread now owns the wait and lives as long as the child. Nobody else may wait for
// this pid afterwards.
void ReapInBackground(pid_t pid) {
    if (pid <= 0) return;
    std::thread([pid] { WaitProcess(pid, -1, nullptr); }).detach();
}

// True means only that the program was started; *finished tells whether it ended in time. After a
// timeout the child is not killed but runs on and is reaped in the background.
bool RunAndWait(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                bool* finished, int* exitCode, const SpawnOptions& options) {
    if (finished) *finished = false;
    pid_t pid = SpawnProcess(program, args, options);
    if (pid < 0) return false;
    WaitResult r = WaitProcess(pid, timeoutMs, exitCode);
    if (r == WaitResult::TimedOut) {
        ReapInBackground(pid);
    } else if (finished) {
        *finished = r == WaitResult::Exited || r == WaitResult::Signalled;
    }
    return true;
}

bool RunAndCapture(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                   std::string* output, int* exitCode, const SpawnOptions& options, size_t maxBytes) {
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return false;
    SpawnOptions opts = options;
    opts.stdoutFd = pipefd[1];
    pid_t pid = SpawnProcess(program, args, opts);
    // Our copy of the write end must go, or read would never report the end of the output. The
    // child has its own copy as descriptor 1.
    close(pipefd[1]);
    if (pid < 0) {
        close(pipefd[0]);
        return false;
    }
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // Unlike in WaitProcess, a timeout of 0 or less does not mean waiting for ever: the child
        // is killed before any output is read.
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipefd[0], POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) {
            timedOut = rc == 0;
            break;
        }
        char buf[4096];
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of output
        // Output beyond maxBytes is read and thrown away, because a child facing a full pipe would
        // block and never end. With maxBytes 5000, a first read of 4096 leaves room for 904 more.
        if (out.size() < maxBytes) out.append(buf, std::min(static_cast<size_t>(n), maxBytes - out.size()));
    }
    close(pipefd[0]);
    if (timedOut) {
        // The child has not been waited for, so its pid still belongs to it. The wait without
        // limit then removes the killed process. *output and *exitCode stay untouched.
        kill(pid, SIGKILL);
        WaitProcess(pid, -1, nullptr);
        return false;
    }
    int code = -1;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // End of output is not end of process: a child can close its stdout and run on, so it gets
    // what is left of the time. The clamp to 0 matters, as a negative value would wait for ever.
    WaitResult r = WaitProcess(pid, std::max<int>(static_cast<int>(left.count()), 0), &code);
    if (r == WaitResult::TimedOut) {
        kill(pid, SIGKILL);
        WaitProcess(pid, -1, nullptr);
        return false;
    }
    // A child ended by a signal gives code -1, not the signal number, though the call still
    // returns true with the output gathered so far.
    if (r != WaitResult::Exited) code = -1;
    if (output) *output = std::move(out);
    if (exitCode) *exitCode = code;
    return r == WaitResult::Exited || r == WaitResult::Signalled;
}

// Detached only in that nobody waits for the result: the child stays in our session and process
// group.
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options) {
    pid_t pid = SpawnProcess(program, args, options);
    if (pid < 0) return false;
    ReapInBackground(pid);
    return true;
}

bool IsOpenableUrl(const std::string& url) {
    // The scheme as browsers are handed it: "https", in lower case.
    if (url.compare(0, 8, "https://") != 0) return false;
    // The prefix alone is not enough; the whole URL must parse and name a host.
    const std::optional<TUrl> parts = ParseUrl(url);
    return parts && !parts->host.empty();
}

bool OpenUrlInBrowser(const std::string& url) {
    if (!IsOpenableUrl(url)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "refused to open a URL that is not https");
        return false;
    }
    // An unset or empty variable falls back to xdg-open, a bare name that needs searchPath. The
    // URL is a single argument and passes through no shell here. True means that the opener
    // started, not that a page appeared.
    const char* opener = getenv("ZARIX_URL_OPENER");
    SpawnOptions opts;
    opts.searchPath = true;
    opts.nullStdio = true;
    return StartDetached(opener && *opener ? opener : "xdg-open", {url}, opts);
}

bool OpenFileInBrowser(const std::string& path) {
    struct stat st {};
    // The cast matters: bytes of UTF-8 names from 0x80 up are negative where char is signed, and
    // would count as control characters without it.
    const bool plain = std::none_of(path.begin(), path.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    // The leading slash also keeps the opener from reading the path as an option. stat follows
    // links, so a link to a regular file is accepted.
    if (path.empty() || path[0] != '/' || !plain || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "refused to open a page that is not a plain local file");
        return false;
    }
    const char* opener = getenv("ZARIX_URL_OPENER");
    SpawnOptions opts;
    opts.searchPath = true;
    opts.nullStdio = true;
    return StartDetached(opener && *opener ? opener : "xdg-open", {path}, opts);
}

}  // namespace platform
