#include "platform/office/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Builds the child's environment: ours, with the entries of extra replacing
// inherited ones of the same name.
std::vector<std::string> MergeEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra)
            if (x.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) env.push_back(std::move(entry));
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<char*> CStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Spawns argv with stdin from /dev/null, stdout to outFd (or logFile or
// /dev/null), stderr to logFile or /dev/null, every other descriptor closed,
// in a process group of its own.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& logFile, int outFd) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    const char* sink = logFile.empty() ? "/dev/null" : logFile.c_str();
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, sink, O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, sink, O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergeEnvironment(extraEnv);
    std::vector<char*> cargs = CStrings(args);
    std::vector<char*> cenv = CStrings(env);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0].c_str(), &fa, &attr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// What a child started by SpawnBounded reports through its pipe before it
// runs the program: how it is cut off from the network, then, when the
// program could not be run, kExecFailed and errno.
constexpr char kNetworkShared = '-';
constexpr char kNetworkNamespace = 'n';      // a network namespace of its own
constexpr char kNetworkUserNamespace = 'u';  // the same inside a user namespace
constexpr char kUserMapFailed = 'M';         // a user namespace without our user: unusable
constexpr char kExecFailed = 'E';

// Writes text to a file of /proc/self; only system calls, so that it may run
// between fork and exec.
bool WriteProcFile(const char* path, const char* text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const size_t length = strlen(text);
    const bool ok = write(fd, text, length) == static_cast<ssize_t>(length);
    return close(fd) == 0 && ok;
}

// Closes every descriptor from first on except keep and keepToo (-1: none).
void CloseFrom(int first, int keep, int keepToo) {
    bool done = true;
    int from = first;
    for (int kept : {std::min(keep, keepToo), std::max(keep, keepToo)}) {
        if (kept < from) continue;
        if (kept > from)
            done = done && close_range(static_cast<unsigned>(from), static_cast<unsigned>(kept - 1), 0) == 0;
        from = kept + 1;
    }
    done = done && close_range(static_cast<unsigned>(from), ~0U, 0) == 0;
    if (done) return;
    const long max = sysconf(_SC_OPEN_MAX);
    for (int fd = first; fd < (max > 0 && max < 65536 ? max : 65536); ++fd)
        if (fd != keep && fd != keepToo) close(fd);
}

// The child's side of SpawnBounded: only async-signal-safe calls, since the
// parent may have other threads.  Never returns.
[[noreturn]] void RunBoundedChild(char* const* args, char* const* env, const char* sink, int report,
                                  const ChildOptions& options, bool tryNetwork, const char* uidMap,
                                  const char* gidMap, pid_t parent) {
    setpgid(0, 0);
    if (report < 3) report = fcntl(report, F_DUPFD_CLOEXEC, 3);  // clear of the standard descriptors
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int in = open("/dev/null", O_RDONLY);
    int out = open(sink, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    CloseFrom(3, report, options.keepDescriptor);
    // Kept across exec (ours may be close-on-exec).
    if (options.keepDescriptor >= 3 && fcntl(options.keepDescriptor, F_SETFD, 0) != 0) _exit(127);
    if (options.addressSpaceBytes > 0) {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.addressSpaceBytes);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    char network = kNetworkShared;
    if (tryNetwork) {
        if (unshare(CLONE_NEWNET) == 0) {
            network = kNetworkNamespace;
        } else if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
            // Without a mapping our own files would belong to nobody.
            if (!WriteProcFile("/proc/self/setgroups", "deny") ||
                !WriteProcFile("/proc/self/gid_map", gidMap) ||
                !WriteProcFile("/proc/self/uid_map", uidMap)) {
                const char failed = kUserMapFailed;
                (void)!write(report, &failed, 1);
                _exit(127);
            }
            network = kNetworkUserNamespace;
        }
    }
    if (options.endWithProgram) {
        // Set after the namespaces are made, so that nothing there clears it;
        // a program that ended before it was set is seen here.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    }
    (void)!write(report, &network, 1);
    execve(args[0], args, env);
    char failure[1 + sizeof(int)] = {kExecFailed};
    const int error = errno;
    memcpy(failure + 1, &error, sizeof error);
    (void)!write(report, failure, sizeof failure);
    _exit(127);
}

// Starts argv as Spawn does, with the options applied in the child between
// fork and exec.  *isolated tells whether the child runs without network;
// *mapFailed that it could not map our user into a user namespace (the
// caller may start it again without isolation).
pid_t SpawnBounded(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const std::string& logFile, const ChildOptions& options, bool tryNetwork, bool* isolated,
                   bool* mapFailed) {
    *isolated = false;
    *mapFailed = false;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
    // Everything the child needs is made here: after fork it may not allocate.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergeEnvironment(extraEnv);
    std::vector<char*> cargs = CStrings(args);
    std::vector<char*> cenv = CStrings(env);
    const std::string sink = logFile.empty() ? "/dev/null" : logFile;
    char uidMap[64], gidMap[64];
    std::snprintf(uidMap, sizeof uidMap, "%u %u 1", static_cast<unsigned>(geteuid()),
                  static_cast<unsigned>(geteuid()));
    std::snprintf(gidMap, sizeof gidMap, "%u %u 1", static_cast<unsigned>(getegid()),
                  static_cast<unsigned>(getegid()));
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        RunBoundedChild(cargs.data(), cenv.data(), sink.c_str(), report[1], options, tryNetwork, uidMap,
                        gidMap, parent);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return -1;
    }
    setpgid(pid, pid);  // as the child does, so that the group exists whoever runs first
    // The pipe closes when the program runs (close-on-exec) or the child ends.
    char buffer[16];
    size_t got = 0;
    for (;;) {
        ssize_t n = read(report[0], buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (got == sizeof buffer) break;
    }
    close(report[0]);
    const bool started = got == 1 && buffer[0] != kUserMapFailed;
    if (!started) {
        *mapFailed = got >= 1 && buffer[0] == kUserMapFailed;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    *isolated = buffer[0] == kNetworkNamespace || buffer[0] == kNetworkUserNamespace;
    return pid;
}

// A thread that lasts as long as the program (never ended, its state
// never destroyed, so that it works while the program exits) and runs the
// work handed to it one piece at a time, for the callers that wait.
class LastingThread {
public:
    static LastingThread& Instance() {
        static auto* thread = new LastingThread;
        return *thread;
    }

    void Run(const std::function<void()>& work) {
        Request request{&work};
        std::unique_lock<std::mutex> guard(lock_);
        queue_.push_back(&request);
        wake_.notify_all();
        done_.wait(guard, [&] { return request.done; });
    }

private:
    struct Request {
        const std::function<void()>* work;
        bool done = false;
    };

    LastingThread() {
        std::thread([this] { Loop(); }).detach();
    }

    void Loop() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return !queue_.empty(); });
            Request* request = queue_.front();
            queue_.pop_front();
            guard.unlock();
            (*request->work)();
            guard.lock();
            request->done = true;
            done_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::deque<Request*> queue_;  // guarded by lock_
};

void KillGroup(pid_t pid) {
    if (pid <= 0) return;
    // Only called before the child is reaped, so neither its id nor its
    // group's id can belong to another process yet.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

}  // namespace

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                         const std::string& logFile, const ChildOptions& options) {
    Kill();
    exitCode_ = -1;
    isolated_ = false;
    if (options.addressSpaceBytes == 0 && !options.noNetwork && options.keepDescriptor < 0 &&
        !options.endWithProgram) {
        pid_ = Spawn(argv, extraEnv, logFile, -1);
        return pid_ > 0;
    }
    auto spawn = [&] {
        bool mapFailed = false;
        pid_ = SpawnBounded(argv, extraEnv, logFile, options, options.noNetwork, &isolated_, &mapFailed);
        // A system that lets us create a user namespace but not map our
        // user into it: the program runs with our network then.
        if (pid_ <= 0 && mapFailed)
            pid_ = SpawnBounded(argv, extraEnv, logFile, options, false, &isolated_, &mapFailed);
    };
    if (options.endWithProgram)
        LastingThread::Instance().Run(spawn);
    else
        spawn();
    return pid_ > 0;
}

bool ChildProcess::Reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    exitCode_ = r == pid_ ? DecodeStatus(status) : -1;
    pid_ = -1;
    return true;
}

bool ChildProcess::Running() {
    return !Reap(false);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!Reap(false)) {
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exitCode_;
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    KillGroup(pid_);
    Reap(true);
}

int RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, std::string* output,
               size_t maxOutput) {
    int fds[2] = {-1, -1};
    if (output) {
        output->clear();
        if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    }
    pid_t pid = Spawn(argv, {}, {}, output ? fds[1] : -1);
    if (output) close(fds[1]);
    if (pid <= 0) {
        if (output) close(fds[0]);
        return -1;
    }
    const auto deadline = Clock::now() + timeout;
    bool killed = false;
    if (output) {
        char buf[4096];
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                killed = true;
                break;
            }
            pollfd p{fds[0], POLLIN, 0};
            int pr = poll(&p, 1, static_cast<int>(left));
            if (pr < 0 && errno == EINTR) continue;
            if (pr <= 0) continue;
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            size_t room = maxOutput > output->size() ? maxOutput - output->size() : 0;
            output->append(buf, std::min(room, static_cast<size_t>(n)));
        }
        close(fds[0]);
    }
    // The group is killed before the leader is reaped: until then its id
    // cannot be taken by another process.
    if (killed) KillGroup(pid);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (r == pid) break;
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (Clock::now() >= deadline) {
            killed = true;
            KillGroup(pid);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (killed) return -1;
    return DecodeStatus(status);
}

}  // namespace platform
