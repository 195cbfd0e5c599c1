/*
 * Runs real system programs, small scripts and copies of them through the platform's process
 * calls, and judges those calls by pids, exit codes, captured output and the files left behind.
 * Tests that need files make them in a TempDir of their own. A pid from SpawnProcess goes on to
 * KillProcess and WaitProcess, and a killed child has to be waited for before a test may claim
 * that it is gone. The sealed copy tests go from a source descriptor through OpenProgramCopy to
 * RunAndRead, which starts the copy and hands back what it printed. One of them does its work in a
 * second run of this test program, in a pid namespace of its own.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/process/shortcut.h"
#include "tests/platform/process/noexecmemfd.h"
#include "tests/platform/process/testenv.h"
#include "tests/support/poll.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Takes what follows the last slash. Without a slash rfind gives npos, and npos + 1 wraps to 0, so
// the whole path comes back.
std::string OwnExeName() {
    std::string p = SelfExecutablePath();
    return p.substr(p.rfind('/') + 1);
}

TEST(Processes, ListsThisProcess) {
    // Without this flag a list that is empty, or lacks our pid, would pass, as the checks in the
    // loop would not run.
    bool self = false;
    for (const auto& p : EnumProcesses()) {
        if (p.pid == getpid()) {
            self = true;
            EXPECT_EQ(p.exeName, OwnExeName());
            EXPECT_EQ(p.exePath, SelfExecutablePath());
            EXPECT_EQ(p.parentPid, getppid());
        }
    }
    EXPECT_TRUE(self);
    EXPECT_EQ(GetProcessIdByName(""), 0);
}

TEST(Processes, FindsProcessesByTheirFullExecutableName) {
    // A program under a name longer than the kernel's 15-character comm.
    testenv::TempDir tmp;
    // Unique, so that no other process of the machine shares it.
    const std::string name = "ZarixPrinterSvc-" + std::to_string(getpid());
    // The fixed part of the name, up to its hyphen, is 16 characters, so for pid 4242 the name has
    // 20 and comm keeps just "ZarixPrinterSvc". Finding the process therefore takes more than
    // comm.
    std::string copy = tmp / name;
    // WriteFile has closed the copy when it returns. That matters, since Linux refuses to execute
    // a file still open for writing (ETXTBSY).
    testenv::WriteFile(copy, testenv::ReadFile("/bin/sleep"), 0755);
    // The ten seconds limit how long the child can linger if the test ends before the kill.
    pid_t child = SpawnProcess(copy, {"10"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(GetProcessIdByName(name), child);
    EXPECT_TRUE(IsProcessRunning(name));
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(tolower(c));
    EXPECT_FALSE(IsProcessRunning(lower));               // names compare with case
    EXPECT_FALSE(IsProcessRunning(name.substr(0, 15)));  // no match on the comm prefix
    KillProcess(child);
    // A killed child stays in the process table as a zombie until it is waited for, so the last
    // check has to come after this wait.
    WaitProcess(child, 5000);
    EXPECT_FALSE(IsProcessRunning(name));
}

TEST(Processes, ParentsAndKilling) {
    pid_t child = SpawnProcess("/bin/sleep", {"10"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(GetParentProcessId(child), getpid());
    EXPECT_TRUE(IsProcessAlive(child));
    EXPECT_EQ(GetParentProcessId(-5), -1);
    // Above the highest pid Linux can hand out (the limit is 4194304), so no running process can
    // make this fail.
    EXPECT_EQ(GetParentProcessId(999999999), -1);

    // To kill(2), 0 means the caller's whole process group and -1 everything it may signal; 1 is
    // the init process. Passed on unchecked, 0 or our own pid would end this test run.
    for (pid_t refused : {0, 1, -1, getpid()}) EXPECT_FALSE(KillProcess(refused)) << refused;
    ASSERT_TRUE(KillProcess(child));
    int sig = 0;
    // The third argument receives the signal number when the result is Signalled, and the exit
    // code when it is Exited, as RunAndRead uses it.
    EXPECT_EQ(WaitProcess(child, 5000, &sig), WaitResult::Signalled);
    EXPECT_EQ(sig, SIGKILL);
    EXPECT_FALSE(IsProcessAlive(child));
}

// printf repeats its format until the arguments are used up, so the six after the format give six
// bracketed lines. The last, "[]", shows that an empty argument is passed on and not dropped.
TEST(Spawning, ArgumentsReachTheProgramUntouched) {
    // No shell: quotes, spaces, "$(...)" and ";" stay part of one argument.
    std::vector<std::string> args = {"[%s]\n", "a b", "it's", "\"q\"", "$(touch /tmp/zx-pwned)", ";ls", ""};
    std::string out;
    int code = -1;
    ASSERT_TRUE(RunAndCapture("/usr/bin/printf", args, 5000, &out, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "[a b]\n[it's]\n[\"q\"]\n[$(touch /tmp/zx-pwned)]\n[;ls]\n[]\n");
    EXPECT_NE(access("/tmp/zx-pwned", F_OK), 0);
}

TEST(Spawning, ExitCodesTimeOutsAndMissingPrograms) {
    int code = -1;
    bool finished = false;
    ASSERT_TRUE(RunAndWait("/bin/false", {}, 5000, &finished, &code));
    EXPECT_TRUE(finished);
    EXPECT_EQ(code, 1);

    auto start = std::chrono::steady_clock::now();
    // A time-out is no failure for RunAndWait: it answers true, with finished set to false.
    // RunAndCapture below answers false in the same case.
    ASSERT_TRUE(RunAndWait("/bin/sleep", {"5"}, 100, &finished, &code));
    EXPECT_FALSE(finished);
    // Two seconds lie between the 100 ms time-out and the five seconds of the sleep, so passing
    // means the call did not wait for the child's own end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    std::string out;
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunAndCapture("/bin/sleep", {"5"}, 200, &out, &code));  // killed at the time-out
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // A program that cannot be executed is reported by the starting call itself, not as a child
    // that starts and then exits with an error code.
    EXPECT_EQ(SpawnProcess("/nonexistent/program", {}), -1);
    EXPECT_FALSE(RunAndWait("/nonexistent/program", {}, 100));
    EXPECT_FALSE(StartDetached("", {}));
    // To waitpid, -1 means any child. Here it has to fail, so that the call does not collect the
    // exit of a child someone else is waiting for.
    EXPECT_EQ(WaitProcess(-1, 10), WaitResult::Failed);
}

TEST(Spawning, EnvironmentWorkingFolderAndDescriptors) {
    testenv::TempDir tmp;
    SpawnOptions opts;
    // HOME is normally set already, so this entry shows that extraEnv replaces an inherited value,
    // while the first one shows that it adds a new one.
    opts.extraEnv = {"ZX_PROCESS_TEST=hello world", "HOME=/zx-home"};
    opts.workingDir = tmp.path();
    // printenv and pwd are given without a folder below, so they must be looked up in PATH.
    opts.searchPath = true;
    std::string out;
    int code = -1;
    ASSERT_TRUE(RunAndCapture("printenv", {"ZX_PROCESS_TEST", "HOME"}, 5000, &out, &code, opts));
    EXPECT_EQ(out, "hello world\n/zx-home\n");
    ASSERT_TRUE(RunAndCapture("pwd", {}, 5000, &out, &code, opts));
    EXPECT_EQ(out, tmp.path() + "\n");

    // A descriptor we left inheritable must still not reach the child.
    int fd = open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which the child has open anyway; only a higher
    // number can tell whether ours leaked.
    ASSERT_GE(fd, 3);
    // /proc/self is the test program itself here, so exit code 1 says that this number is not open
    // in the child.
    ASSERT_TRUE(
        RunAndWait("/usr/bin/test", {"-e", "/proc/self/fd/" + std::to_string(fd)}, 5000, nullptr, &code));
    EXPECT_EQ(code, 1);
    close(fd);
}

TEST(Spawning, AVariableKeptForThisProcessDoesNotReachChildren) {
    setenv("ZX_OWN_SWITCH", "disable", 1);
    KeepVariableFromChildren("ZX_OWN_SWITCH");
    SpawnOptions opts;
    opts.searchPath = true;
    std::string out;
    int code = -1;
    ASSERT_TRUE(RunAndCapture("printenv", {"ZX_OWN_SWITCH"}, 5000, &out, &code, opts));
    EXPECT_EQ(code, 1) << out;  // printenv: not set
    // Only the inherited value is held back. A value given for one child in extraEnv still reaches
    // it, under the same name.
    opts.extraEnv = {"ZX_OWN_SWITCH=given"};
    ASSERT_TRUE(RunAndCapture("printenv", {"ZX_OWN_SWITCH"}, 5000, &out, &code, opts));
    EXPECT_EQ(out, "given\n");
    unsetenv("ZX_OWN_SWITCH");
}

// The text a program open as fd writes to its standard output.
std::string RunAndRead(int fd, const std::string& name, const testenv::TempDir& tmp) {
    const std::string said = tmp.path() + "/said";
    // Output goes to a file, so the program cannot block on a full pipe, and it is read only after
    // the exit. O_TRUNC drops what an earlier call with the same folder left there.
    const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return "(no output file)";
    SpawnOptions opts;
    opts.stdoutFd = out;
    const pid_t pid = SpawnOpenProgram(fd, name, {}, opts);
    close(out);
    if (pid <= 0) return std::string("(not started: ") + strerror(errno) + ")";
    int code = -1;
    // Failures come back as text in parentheses, so the caller's comparison fails and its message
    // names the step.
    if (WaitProcess(pid, 10000, &code) != WaitResult::Exited || code != 0) return "(failed)";
    return testenv::ReadFile(said);
}

// A sealed copy holds the bytes the file had when it was copied, takes no
// change through any descriptor, and runs as that program; what is no
// regular file, or larger than allowed, is not copied, and the failure
// says so.
TEST(Spawning, ASealedCopyRunsTheBytesItWasMadeOfAndTakesNoChange) {
    testenv::TempDir tmp;
    const std::string script = tmp.path() + "/script";
    testenv::WriteFile(script, "#!/bin/sh\necho one\n", 0700);
    const int fd = open(script.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ProgramCopy copy = OpenProgramCopy(fd, {"script", 1024, ""});
    ASSERT_GE(copy.fd, 0) << copy.failure;
    EXPECT_TRUE(copy.inMemory);
    // The first line takes bytes 0 to 9 and "echo " bytes 10 to 14, so offset 15 is where "one"
    // begins. The length stays the same.
    ASSERT_EQ(pwrite(fd, "two", 3, 15), 3);  // the file now says "echo two"

    EXPECT_EQ(write(copy.fd, "x", 1), -1);
    EXPECT_EQ(ftruncate(copy.fd, 0), -1);
    // Opened again for writing through /proc, it still takes no write.
    const int again = open(("/proc/self/fd/" + std::to_string(copy.fd)).c_str(), O_WRONLY | O_CLOEXEC);
    // The system may refuse this open, which is just as good; only if it succeeds does the write
    // have to fail.
    if (again >= 0) {
        EXPECT_EQ(write(again, "x", 1), -1);
        close(again);
    }
    // A script asks more than a binary: after the exec, /bin/sh must still open and read the copy.
    // "one" shows it read the copied bytes and not the changed file.
    EXPECT_EQ(RunAndRead(copy.fd, script, tmp), "one\n");
    close(copy.fd);

    // The script is 19 bytes long: it fitted the 1024 allowed above and exceeds the 10 allowed
    // here.
    const ProgramCopy tooBig = OpenProgramCopy(fd, {"script", 10, tmp.path()});
    EXPECT_EQ(tooBig.fd, -1);
    EXPECT_NE(tooBig.failure.find("more than the 10 allowed"), std::string::npos) << tooBig.failure;
    close(fd);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    // Nothing was written to the pipe and its write end is open, so an attempt to read it would
    // block. The refusal has to come from the file type alone.
    const ProgramCopy pipe = OpenProgramCopy(pipeFds[0], {"pipe", 1024, tmp.path()});
    EXPECT_EQ(pipe.fd, -1);
    EXPECT_EQ(pipe.failure, "not a regular file");
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// Where the system refuses executable memory files (vm.memfd_noexec = 2),
// the copy is a file in the private folder that no name reaches and no
// descriptor may write, and it still runs the bytes it was made of; a
// folder that is not private to the user is not used, and the failure says
// why for both roads.
TEST(Spawning, WhereMemoryFilesMayNotRunTheCopyIsANamelessReadOnlyFileInThePrivateFolder) {
    // The ordinary run leaves the test body on this line, by return or skip. The lines below run
    // in the new pid namespace, with the privilege that unshare and mount need further down.
    ZX_RUN_WHERE_MEMFD_MAY_NOT_EXECUTE();
    constexpr unsigned kExecutable = 0x0010U;  // MFD_EXEC
    // Proves that the setting is in force. If memory files could still be executed, the checks
    // below would not be testing the folder road.
    const int probe = memfd_create("probe", MFD_CLOEXEC | kExecutable);
    ASSERT_LT(probe, 0) << "memory files are still executable here";
    EXPECT_EQ(errno, EACCES);

    testenv::TempDir tmp;
    const std::string folder = tmp.path() + "/private";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string script = tmp.path() + "/script";
    testenv::WriteFile(script, "#!/bin/sh\necho one\n", 0700);
    const int fd = open(script.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ProgramCopy copy = OpenProgramCopy(fd, {"script", 1024, folder});
    ASSERT_GE(copy.fd, 0) << copy.failure;
    EXPECT_FALSE(copy.inMemory);
    ASSERT_EQ(pwrite(fd, "two", 3, 15), 3);

    struct stat st {};
    ASSERT_EQ(fstat(copy.fd, &st), 0);
    // A link count of zero fits both a file made without a name and one unlinked after it was
    // created.
    EXPECT_EQ(st.st_nlink, 0u) << "no name leads to the copy";
    EXPECT_EQ(st.st_mode & 07777, 0500u);
    // Besides barring changes, this is needed for the run below: a file open for writing cannot be
    // executed.
    EXPECT_EQ(fcntl(copy.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(write(copy.fd, "x", 1), -1);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing left in the folder";
    EXPECT_EQ(RunAndRead(copy.fd, script, tmp), "one\n");
    close(copy.fd);

    // From here on this string hides open(2) in the test body, so calls to that function belong
    // above this line.
    const std::string open = tmp.path() + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // chmod sets the mode exactly, whereas the umask could take bits from mkdir's. The message
    // expected below quotes 0755.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    // The link leads to the folder that was accepted above, so only being a link can be the reason
    // for its refusal.
    ASSERT_EQ(symlink(folder.c_str(), (tmp.path() + "/link").c_str()), 0);
    // A private folder on a file system that runs no programs, mounted in a
    // mount namespace of this process alone.
    const std::string noexec = tmp.path() + "/noexec";
    ASSERT_EQ(mkdir(noexec.c_str(), 0700), 0);
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
    // Must come before the mount. Where the root mount is shared, the new namespace still passes
    // mounts on to the one it was copied from, and the tmpfs would show up there too.
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
    // With mode=0700 the mounted folder is private, which leaves noexec as the one reason to
    // refuse it.
    ASSERT_EQ(mount("tmpfs", noexec.c_str(), "tmpfs", MS_NOEXEC, "mode=0700"), 0) << strerror(errno);
    const struct {
        const char* label;
        std::string folder;
        std::string says;
    } refused[] = {
        {"a folder others may enter", open,
         "the folder is not private to this user (owner " + std::to_string(geteuid()) + ", mode 0755)"},
        {"a link to the private folder", tmp.path() + "/link", "the folder cannot be opened"},
        {"a missing folder", tmp.path() + "/missing", "the folder cannot be opened"},
        {"a folder mounted noexec", noexec, "its file system runs no programs (mounted noexec)"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.label);
        const ProgramCopy none = OpenProgramCopy(fd, {"script", 1024, row.folder});
        EXPECT_EQ(none.fd, -1);
        // Memory is refused first and the folder after it, and the message has to keep both
        // reasons: this one and the row's own.
        EXPECT_NE(none.failure.find("the system refuses executable memory files"), std::string::npos)
            << none.failure;
        EXPECT_NE(none.failure.find(row.says), std::string::npos) << none.failure;
    }
    close(fd);
    // A mount point cannot be removed (EBUSY), so the tmpfs goes before the test ends.
    umount(noexec.c_str());
}

TEST(Browser, OnlyHttpsUrlsAreOpened) {
    const struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://example.com/a?b=1&c=2;d", true},
        {"http://example.com/", false},
        {"HTTPS://example.com/", false},
        {"https://", false},
        {"https://a b", false},
        {"https://a\nb", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"--help", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsOpenableUrl(c.url), c.ok) << c.url;
}

TEST(Browser, TheUrlIsTheOpenersOneArgument) {
    testenv::TempDir tmp;
    std::string opener = tmp / "opener", record = tmp / "record";
    testenv::WriteFile(opener,
                       "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record + ".tmp\"\nmv \"" + record +
                           ".tmp\" \"" + record + "\"\n",
                       0755);
    testenv::ScopedEnv env("ZARIX_URL_OPENER", opener);
    std::string url = "https://example.com/pay?order=1&x=$(id);echo";
    ASSERT_TRUE(OpenUrlInBrowser(url));
    // The opener runs on its own after the call has returned, hence the polling. If no record
    // appears in five seconds, the comparison below fails.
    testsupport::WaitUntil([&] { return access(record.c_str(), F_OK) == 0; }, 5s);
    EXPECT_EQ(testenv::ReadFile(record), "1\n" + url + "\n");
    EXPECT_FALSE(OpenUrlInBrowser("http://example.com/"));

    // A local page: its absolute path as the one argument.
    ::unlink(record.c_str());
    // The old record is gone by now, or the wait below would end at once on the first URL's
    // record.
    const std::string page = tmp / "page $(id).html";
    testenv::WriteFile(page, "<html></html>", 0600);
    ASSERT_TRUE(OpenFileInBrowser(page));
    testsupport::WaitUntil([&] { return access(record.c_str(), F_OK) == 0; }, 5s);
    EXPECT_EQ(testenv::ReadFile(record), "1\n" + page + "\n");
    // In turn: a relative path, a file that does not exist, a folder, and a path with a line break
    // at its end.
    for (const std::string& refused :
         {std::string("page.html"), tmp / "missing.html", tmp.path(), page + "\n"})
        EXPECT_FALSE(OpenFileInBrowser(refused)) << refused;
}

// Two layers of escaping add up. The argument a"b is first quoted as "a\"b", then the backslash is
// doubled because the line is a desktop file value, giving "a\\"b". A percent sign is doubled
// because it starts a field code, and an empty argument needs quotes to exist at all.
TEST(Shortcuts, ExecLinesQuoteWhatTheFormatReserves) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {"/opt/zarix/ZarixPrinter", {}, "/opt/zarix/ZarixPrinter"},
        {"/opt/zarix printer/ZarixPrinter", {"-hide"}, "\"/opt/zarix printer/ZarixPrinter\" -hide"},
        {"/p", {"50%"}, "/p 50%%"},
        {"/p", {"a\"b"}, "/p \"a\\\\\"b\""},
        {"/p", {"$HOME"}, "/p \"\\\\$HOME\""},
        {"/p", {""}, "/p \"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopExecLine(c.program, c.args), c.line) << c.line;
}

TEST(Shortcuts, CreateFindReadAndRemove) {
    testenv::TempDir tmp;
    const std::string name = "岚柯智慧打印";
    EXPECT_FALSE(ShortcutExists(tmp.path(), name));
    // The target has a space and a percent sign, so reading it back has to undo both the quoting
    // and the doubled %%.
    Shortcut sc{name, "/opt/zarix printer/50%/ZarixPrinter", {"-hide"}, "/opt/zarix printer", ""};
    ASSERT_TRUE(CreateShortcut(tmp.path(), sc));
    EXPECT_TRUE(ShortcutExists(tmp.path(), name));
    EXPECT_EQ(ShortcutTarget(tmp.path(), name), sc.target);
    EXPECT_EQ(testenv::FileMode(ShortcutPath(tmp.path(), name)), 0755u);
    std::string text = testenv::ReadFile(ShortcutPath(tmp.path(), name));
    // Unlike the program in the Exec line, the working folder stands unquoted despite its space.
    EXPECT_NE(text.find("Path=/opt/zarix printer\n"), std::string::npos);
    EXPECT_NE(text.find("Name=" + name + "\n"), std::string::npos);

    // Replacing keeps one file; removing leaves none.
    sc.target = "/usr/bin/other";
    ASSERT_TRUE(CreateShortcut(tmp.path(), sc));
    EXPECT_EQ(ShortcutTarget(tmp.path(), name), "/usr/bin/other");
    EXPECT_TRUE(RemoveShortcut(tmp.path(), name));
    EXPECT_FALSE(ShortcutExists(tmp.path(), name));
    EXPECT_EQ(ShortcutTarget(tmp.path(), name), "");
}

TEST(Shortcuts, UnsafeNamesAndValuesAreRefused) {
    testenv::TempDir tmp;
    // The name becomes part of a file name and of the file's text: a slash or ".." could lead out
    // of the folder, and a line break would start a new line in the entry.
    for (const std::string bad : {"", ".", "..", "../escape", "a/b", "line\nbreak"}) {
        EXPECT_EQ(ShortcutPath(tmp.path(), bad), "") << bad;
        EXPECT_FALSE(CreateShortcut(tmp.path(), {bad, "/bin/true", {}, "", ""})) << bad;
    }
    EXPECT_FALSE(CreateShortcut(tmp.path(), {"s", "relative/prog", {}, "", ""}));
    // Written as it is, this argument would add a second Exec line to the file.
    EXPECT_FALSE(CreateShortcut(tmp.path(), {"s", "/bin/true", {"a\nExec=/bin/evil"}, "", ""}));
    EXPECT_FALSE(CreateShortcut(tmp / "missing-folder", {"s", "/bin/true", {}, "", ""}));
}

}  // namespace
