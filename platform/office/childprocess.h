// Child processes of the office layer: started from an argument array (never
// through a shell), waited for with a time-out and stopped by their own id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Bounds and isolation set in the child before it runs the program, for
// programs that read documents from other people.
struct ChildOptions {
    // Address space the child may map (RLIMIT_AS), in bytes: an allocation
    // beyond it fails inside the child.  0: the limit of this process.
    uint64_t addressSpaceBytes = 0;
    // The child runs in a network namespace of its own whose only interface
    // (loopback) is down, so it cannot connect anywhere, this computer
    // included; Unix sockets bound to file paths still work.  Needs root
    // (CAP_SYS_ADMIN) or unprivileged user namespaces (then the child runs in
    // a user namespace that maps only our own user and group); where neither
    // is allowed the child starts with our network and
    // ChildProcess::NetworkIsolated() answers false.
    bool noNetwork = false;
    // A descriptor of ours that the child keeps open under the same number
    // (every other one is closed), or -1.  A lock (flock) taken on it stays
    // held while either of us has it open: the child holds it on even when
    // this process ends first.
    int keepDescriptor = -1;
    // The child is killed (SIGKILL) when this program ends, however it ends
    // (a crash, a kill), rather than left running without us.  The kernel
    // sends that signal when the thread that started the child ends, so
    // such children are started from a thread of this layer's own that
    // lasts as long as the program; the calling thread only waits for it.
    bool endWithProgram = false;
};

// One child process.  The child gets its own process group, so that stopping
// it also stops any helper it started; it inherits no descriptor of ours
// except standard input (/dev/null) and standard output and error, which go
// to logFile (or /dev/null when empty).
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // kills and reaps a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (an absolute path) with the given arguments and the
    // environment of this process plus extraEnv ("NAME=value" entries, which
    // replace inherited ones of the same name).  False when the program could
    // not be started (also when it does not exist).
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
               const std::string& logFile = {}, const ChildOptions& options = {});

    pid_t Pid() const { return pid_; }
    // Whether the child started last runs without network (options.noNetwork
    // and the system allowed it).
    bool NetworkIsolated() const { return isolated_; }
    bool Running();  // reaps the child when it has ended

    // Waits at most timeout for the child to end.  Returns its exit code
    // (0..255), 128 + the signal number when a signal ended it, or -1 when it
    // still runs after the time-out (it is left running).
    int Wait(std::chrono::milliseconds timeout);

    // Sends SIGKILL to the child's process group and reaps the child.
    void Kill();

    // The exit code of a child that has ended (see Wait), or -1.
    int ExitCode() const { return exitCode_; }

private:
    bool Reap(bool block);
    pid_t pid_ = -1;
    int exitCode_ = -1;
    bool isolated_ = false;
};

// Runs a program to its end with a time-out; the child is killed when the
// time-out passes.  Returns the exit code as ChildProcess::Wait, or -1 when it
// could not be started or was killed.  When output is given, the child's
// standard output is captured into it (at most maxOutput bytes).
int RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
               std::string* output = nullptr, size_t maxOutput = 1 << 20);

}  // namespace platform
