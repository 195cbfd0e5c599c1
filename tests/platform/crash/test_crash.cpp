/*
 * Forks a child for each fatal signal, lets the crash handler installed there write its report,
 * and checks from the parent both how the child died and what it left on disk. The other tests
 * stay in the test process and check the report's file name, the options that are refused and the
 * debugger query. FreshFolder names the folders, so a run starts without earlier reports.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/crash/crashhandler.h"

namespace fs = std::filesystem;

namespace {

fs::path FreshFolder(const std::string& name) {
    // The process id keeps test programs that run at the same time out of each other's folders.
    fs::path dir = fs::path(testing::TempDir()) / ("crash-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    // The logs folder itself does not exist yet, so the handler has to create it and the test can
    // check the mode it gets.
    return dir / "logs";
}

}  // namespace

TEST(CrashReport, FileNameCarriesProgramAndLocalTime) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 126 and 0 must come out as 2026 and 01.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(platform::CrashReportFileName("ZarixPrinter", t), "ZarixPrinter-20260105-070809.dmp");
}

TEST(CrashReport, UnusableOptionsInstallNothing) {
    EXPECT_FALSE(platform::InstallCrashHandler({"", "ZarixPrinter"}));
    EXPECT_FALSE(platform::InstallCrashHandler({FreshFolder("bad").string(), "../x"}));
    EXPECT_FALSE(platform::InstallCrashHandler({FreshFolder("bad").string(), ""}));
}

// Each fatal signal in a child: one private report with the signal and a
// backtrace, and the child still ends by that signal.
TEST(CrashReport, FatalSignalsWriteOneReportAndStillEndTheProcess) {
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"}, {SIGBUS, "SIGBUS"}};
    for (const auto& c : cases) {
        fs::path folder = FreshFolder(c.name);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Codes 3 and 4 tell a failed install from a signal that was survived; the parent
            // prints them when the child was not killed.
            if (!platform::InstallCrashHandler({folder.string(), "ZarixTest"})) _exit(3);
            if (c.sig == SIGABRT) abort();
            raise(c.sig);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.sig) << c.name;

        std::vector<fs::path> reports;
        for (const auto& e : fs::directory_iterator(folder)) reports.push_back(e.path());
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_EQ(reports[0].filename().string().rfind("ZarixTest-", 0), 0u);
        EXPECT_EQ(reports[0].extension(), ".dmp");
        struct stat st {};
        ASSERT_EQ(stat(reports[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        std::stringstream text;
        text << std::ifstream(reports[0]).rdbuf();
        EXPECT_NE(text.str().find(std::string("ZarixTest crashed: ") + c.name), std::string::npos)
            << text.str();
        EXPECT_NE(text.str().find("backtrace:\n"), std::string::npos);
        // The heading is 11 characters long with its line break, so the text has to go on after
        // it.
        EXPECT_GT(text.str().size(), text.str().find("backtrace:\n") + 11) << "the backtrace has frames";
        fs::remove_all(folder.parent_path());
    }
}

TEST(CrashReport, NoDebuggerUnderTest) {
    EXPECT_FALSE(platform::IsDebuggerAttached());
}
