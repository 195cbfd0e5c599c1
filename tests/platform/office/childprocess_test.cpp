// Child processes: output capture, exit codes, the time-out that kills, and
// the bounds and isolation set on a child.
#include "platform/office/childprocess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "hostiledocs.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(RunProgram, CapturesOutputAndExitCode) {
    std::string out;
    EXPECT_EQ(platform::RunProgram({"/bin/echo", "你好", "$HOME", ";", "|"}, 10s, &out), 0);
    EXPECT_EQ(out, "你好 $HOME ; |\n") << "arguments reach the program as they are, never through a shell";
    EXPECT_EQ(platform::RunProgram({"/bin/sh", "-c", "exit 3"}, 10s), 3);
    EXPECT_EQ(platform::RunProgram({"/nonexistent/program"}, 10s), -1);
    EXPECT_EQ(platform::RunProgram({"relative/program"}, 10s), -1);
}

TEST(RunProgram, KillsAProgramThatOutlivesItsTimeOut) {
    for (std::string* out : {static_cast<std::string*>(nullptr), new std::string}) {
        const auto start = Clock::now();
        // The shell's child (sleep) is in the same process group and dies too,
        // so the pipe closes and nothing is left running.
        EXPECT_EQ(platform::RunProgram({"/bin/sh", "-c", "sleep 30; echo late"}, 300ms, out), -1);
        EXPECT_LT(Clock::now() - start, 5s);
        if (out) {
            EXPECT_EQ(*out, "");
        }
        delete out;
    }
}

TEST(ChildProcess, WaitTimesOutThenKillEndsIt) {
    platform::ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sleep", "30"}));
    const pid_t pid = child.Pid();
    EXPECT_TRUE(child.Running());
    EXPECT_EQ(child.Wait(100ms), -1);
    child.Kill();
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.ExitCode(), 128 + 9);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));

    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "exit 81"}));
    EXPECT_EQ(child.Wait(10s), 81);
}

std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string NetworkNamespace(pid_t pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", ec).string();
}

TEST(ChildProcess, BoundsAndIsolationAreSetBeforeTheProgramRuns) {
    officetest::ConnectionCounter listener;
    ASSERT_TRUE(listener.Listening());
    const std::string port = listener.Url("").substr(listener.Url("").rfind(':') + 1);
    const std::vector<std::string> connect = {"/bin/bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/" + port};
    platform::ChildProcess child;
    platform::ChildOptions options;
    options.addressSpaceBytes = uint64_t{1} << 31;
    options.noNetwork = true;

    ASSERT_TRUE(child.Start({"/bin/sleep", "30"}, {}, {}, options));
    EXPECT_TRUE(child.NetworkIsolated());
    EXPECT_NE(NetworkNamespace(child.Pid()), NetworkNamespace(getpid()));
    EXPECT_NE(
        ProcFile(child.Pid(), "limits").find("Max address space         2147483648           2147483648"),
        std::string::npos)
        << ProcFile(child.Pid(), "limits");
    child.Kill();

    // Without network even this computer cannot be reached; with it, it can.
    ASSERT_TRUE(child.Start(connect, {}, {}, options));
    EXPECT_NE(child.Wait(10s), 0);
    EXPECT_EQ(listener.Connections(), 0);
    options.noNetwork = false;
    ASSERT_TRUE(child.Start(connect, {}, {}, options));
    EXPECT_FALSE(child.NetworkIsolated());
    EXPECT_EQ(child.Wait(10s), 0);
    EXPECT_EQ(listener.Connections(), 1);

    // A program that cannot be run is reported at once, as without options.
    EXPECT_FALSE(child.Start({"/nonexistent/program"}, {}, {}, options));
    options.noNetwork = true;
    EXPECT_FALSE(child.Start({"/nonexistent/program"}, {}, {}, options));
}

}  // namespace
