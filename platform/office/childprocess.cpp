#include "platform/office/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
                         const std::string& logFile) {
    Kill();
    exitCode_ = -1;
    pid_ = Spawn(argv, extraEnv, logFile, -1);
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
