// Running a test where memory files may not be executed
// (vm.memfd_noexec = 2, as hardened systems set it), without touching the
// machine's own setting: since Linux 6.3 the setting belongs to the pid
// namespace, so the test runs again as the first process of a pid namespace
// of its own (inside a user namespace of its own where a pid namespace alone
// is refused) that sets it.  A test begins with
// ZX_RUN_WHERE_MEMFD_MAY_NOT_EXECUTE(); what follows runs only there.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/process.h"

extern char** environ;

namespace testenv {

inline constexpr char kNoExecMemfdVariable[] = "ZX_TEST_NOEXEC_MEMFD";

// Whether this process is the run RerunWithoutExecutableMemfd started.
inline bool InsideNoExecMemfd() {
    const char* value = std::getenv(kNoExecMemfdVariable);
    return value && std::strcmp(value, "1") == 0;
}

// Runs this test program again with only the current test, in a pid
// namespace whose vm.memfd_noexec is 2, with kNoExecMemfdVariable set to
// "1"; its output goes where ours goes.  Answers its exit status; nothing,
// with why, when the kernel or the sandbox refuses the namespace or the
// setting (no such setting before Linux 6.3; only a user that is root
// outside every user namespace may set it).
inline std::optional<int> RerunWithoutExecutableMemfd(std::string* why) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = platform::SelfExecutablePath();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> env;
    const std::string marker = std::string(kNoExecMemfdVariable) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, marker.c_str(), marker.size()) != 0) env.emplace_back(*e);
    env.push_back(marker + "1");
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1\n";
    const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1\n";

    // What refused, from the children: a stage and its errno.
    struct Refusal {
        int stage = 0;
        int error = 0;
    };
    static const char* const kStages[] = {"",
                                          "a new pid namespace",
                                          "the user namespace's maps",
                                          "a process in the namespace",
                                          "vm.memfd_noexec = 2 there",
                                          "the test program there"};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return std::nullopt;
    }
    // Both children make only system calls: other threads of ours may hold
    // locks.
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(report[0]);
        const auto refuse = [&](int stage) {
            const Refusal refusal{stage, errno};
            (void)!::write(report[1], &refusal, sizeof refusal);
            ::_exit(77);
        };
        const auto put = [](const char* path, const char* text, size_t size) {
            const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
            if (fd >= 0) ::close(fd);
            return ok;
        };
        if (::unshare(CLONE_NEWPID) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) refuse(1);
            if (!put("/proc/self/setgroups", "deny", 4) ||
                !put("/proc/self/uid_map", uidMap.c_str(), uidMap.size()) ||
                !put("/proc/self/gid_map", gidMap.c_str(), gidMap.size()))
                refuse(2);
        }
        const pid_t inner = ::fork();
        if (inner < 0) refuse(3);
        if (inner == 0) {
            if (!put("/proc/sys/vm/memfd_noexec", "2", 1)) refuse(4);
            ::execve(self.c_str(), argv.data(), envp.data());
            refuse(5);
        }
        ::close(report[1]);
        int status = 0;
        while (::waitpid(inner, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::close(report[1]);
    if (middle < 0) {
        ::close(report[0]);
        *why = "no child process";
        return std::nullopt;
    }
    Refusal refusal;
    ssize_t n;
    do {
        n = ::read(report[0], &refusal, sizeof refusal);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof refusal)) {
        *why = std::string("the system refuses ") + kStages[refusal.stage] + " (" +
               std::strerror(refusal.error) + ")";
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testenv

// At the start of a test body: the rest of the test runs again in such a
// namespace (skipped, with the reason, where the system refuses it), and
// this run only checks that it passed there.
#define ZX_RUN_WHERE_MEMFD_MAY_NOT_EXECUTE()                                                  \
    if (!::testenv::InsideNoExecMemfd()) {                                                    \
        std::string whyNot;                                                                   \
        const std::optional<int> inside = ::testenv::RerunWithoutExecutableMemfd(&whyNot);    \
        if (!inside) GTEST_SKIP() << whyNot;                                                  \
        EXPECT_EQ(*inside, 0) << "the run where memory files may not execute failed (above)"; \
        return;                                                                               \
    }
