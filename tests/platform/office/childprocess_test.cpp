// Child processes: output capture, exit codes, and the time-out that kills.
#include "platform/office/childprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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

}  // namespace
