// The setup helpers: version and date arithmetic from tables, free space,
// path pieces, the program search, ending a process and stopping the
// service against the fake service manager.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/service/servicemanager.h"
#include "setup/utf16.h"
#include "setup/utility.h"
#include "tests/support/tempdir.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(SetupUtility, CompareVersionPadsTheShorterWithZeros) {
    struct Row {
        const char* label;
        const wchar_t* a;
        const wchar_t* b;
        int expected;
    };
    // Pieces are read leniently, so a malformed version still compares: " +3.-1" reads as 3 and
    // -1, and against 3.0 the second piece gives -1 - 0 = -1. A piece too big for an int stops at
    // 2147483647 instead of wrapping to a negative number.
    const Row rows[] = {
        {"later piece decides by difference", L"1.0.2", L"1.0.10", -8},
        {"missing piece reads 0", L"1.0", L"1.0.0", 0},
        {"leading zero ignored", L"1.02.3", L"1.2.3", 0},
        {"padded and lower", L"1.2.3", L"1.2.4.0", -1},
        {"padded and higher", L"1.2.4.1", L"1.2.4", 1},
        {"blanks and sign", L" +3.-1", L"3.0", -1},
        {"no digits read 0", L"x.1", L"0.1", 0},
        {"huge pieces saturate", L"99999999999.0", L"0.0", 2147483647},
        {"empty against 1", L"", L"1", -1},
    };
    for (const Row& r : rows) EXPECT_EQ(CUtility::CompareVersion(r.a, r.b), r.expected) << r.label;
}

TEST(SetupUtility, DaysBetweenDates) {
    struct Row {
        const char* a;
        const char* b;
        int expected;
    };
    // Dates are YYYYMMDD text and -1 marks an invalid one, which cannot be mistaken for a distance
    // because distances are never negative. 20240115 to 20240301 is 16 days to the end of January,
    // 29 of February and 1 of March: 46.
    const Row rows[] = {
        {"20230228", "20230301", 1},  // common year
        {"20231231", "20240101", 1},  // over the year end
        {"20000228", "20000301", 2},  // 2000 is a leap year
        {"19000228", "19000301", 1},  // 1900 is not
        {"20240301", "20240115", 46}, {"20200101", "20230101", 366 + 365 + 365},
        {"20241301", "20240101", -1},  // month 13
        {"20240230", "20240101", -1},  // no 30 February
        {"202401", "20240101", -1},    // day field missing reads 0
        {"2024011", "20240101", 0},    // short day field still reads 1
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CUtility::GetDaysBetween(r.a, r.b), r.expected) << r.a << " " << r.b;
        // The swapped call pins two rules: the distance has no sign, and an invalid date is
        // noticed in either position.
        EXPECT_EQ(CUtility::GetDaysBetween(r.b, r.a), r.expected) << r.b << " " << r.a;
    }
}

TEST(SetupUtility, FreeSpaceNeedsOneGibibyte) {
    // 1023 MiB is one MiB short of the limit, while exactly 1 GiB (1 << 30) is already enough.
    EXPECT_FALSE(CUtility::HasEnoughFreeBytes(1023ull << 20));
    EXPECT_TRUE(CUtility::HasEnoughFreeBytes(1ull << 30));
    TempDir dir("setuputil");
    struct statvfs st;
    ASSERT_EQ(statvfs(dir.path().c_str(), &st), 0);
    // The expected answer is computed from the real file system, so the test holds on a nearly
    // full disk too. f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
    const bool expected = CUtility::HasEnoughFreeBytes(static_cast<uint64_t>(st.f_bavail) * st.f_frsize);
    // A folder not made yet is judged by the mount point of its parent.
    EXPECT_EQ(CUtility::HasEnoughDiskSpace(dir / "not/yet/made"), expected);
    // Only an absolute path can be traced to a mount point; a relative or empty one is refused
    // however much space is free.
    EXPECT_FALSE(CUtility::HasEnoughDiskSpace("relative/folder"));
    EXPECT_FALSE(CUtility::HasEnoughDiskSpace(""));
}

TEST(SetupUtility, PathPieces) {
    EXPECT_EQ(CUtility::GetFileNameFromPath("C:/a/b.txt"), "b.txt");
    EXPECT_EQ(CUtility::GetFileNameFromPath("C:\\a\\b.txt"), "b.txt");
    // Without a separator the result is empty, not the name itself, so a caller with a bare name
    // must handle that case.
    EXPECT_EQ(CUtility::GetFileNameFromPath("b.txt"), "");
    // The trailing slash is kept, so a file name can be appended directly.
    EXPECT_EQ(CUtility::GetFileDir("/opt/zarix/ZarixPrinter"), "/opt/zarix/");
    EXPECT_EQ(CUtility::GetFileDir("ZarixPrinter"), "");
}

TEST(SetupUtility, RenameNeverReplacesAndStaysInItsFolder) {
    TempDir dir("setuputil");
    const std::string a = dir.Write("a.txt", "a");
    dir.Write("b.txt", "b");
    // The second argument is a bare name within the source's folder. These refusals must leave
    // a.txt in place, since the successful rename below still needs it.
    EXPECT_FALSE(CUtility::RenameFile(a, "b.txt"));
    EXPECT_FALSE(CUtility::RenameFile(a, "../escaped.txt"));
    EXPECT_FALSE(CUtility::RenameFile(dir / "missing.txt", "c.txt"));
    EXPECT_TRUE(CUtility::RenameFile(a, "岚柯.txt"));
    EXPECT_EQ(access((dir / "岚柯.txt").c_str(), F_OK), 0);
    EXPECT_NE(access(a.c_str(), F_OK), 0);
}

TEST(SetupUtility, PicksTheProgramByNamePathUidAndWindow) {
    const std::vector<ProcessCandidate> procs = {
        {100, 1000, "ZarixPrinter", "/home/u/ZarixPrinter/ZarixPrinter"},
        {200, 1000, "zarixprinter", "/home/u/ZarixPrinter/zarixprinter"},
        {300, 1001, "ZarixPrinter", "/home/u/ZarixPrinter/ZarixPrinter"},
        {400, 1000, "ZarixPrinter", "/tmp/elsewhere/ZarixPrinter"},
        {500, 1000, "ZarixPrinterX", "/home/u/ZarixPrinter/ZarixPrinterX"},
    };
    struct Row {
        const char* label;
        std::string folder;
        uid_t uid;
        pid_t windowPid;
        pid_t expected;
    };
    // The window's pid picks the candidate; name, folder and uid can then only reject it, and 0
    // means no process. The last row needs a comparison that ends at a slash: "/home/u/Zarix" is a
    // textual prefix of "/home/u/ZarixPrinter/ZarixPrinter" but not one of its parent folders.
    const Row rows[] = {
        {"window host in the folder", "/home/u/ZarixPrinter", 1000, 100, 100},
        {"name compared without case", "/home/u/ZarixPrinter/", 1000, 200, 200},
        {"another user's process", "/home/u/ZarixPrinter", 1000, 300, 0},
        {"outside the install folder", "/home/u/ZarixPrinter", 1000, 400, 0},
        {"any folder when none is known", "", 1000, 400, 400},
        {"another program name", "", 1000, 500, 0},
        {"no window", "/home/u/ZarixPrinter", 1000, 0, 0},
        {"folder prefix is not a parent", "/home/u/Zarix", 1000, 100, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CUtility::PickMainProgramProcess(procs, "ZarixPrinter", r.folder, r.uid, r.windowPid),
                  r.expected)
            << r.label;
}

TEST(SetupUtility, TerminateEndsOnlyAnExistingProcessOfOurs) {
    pid_t child = platform::SpawnProcess("/bin/sleep", {"30"});
    ASSERT_GT(child, 0);
    // A child ends as a zombie until reaped; the pidfd reports it ended.
    EXPECT_TRUE(CUtility::TerminateProcessById(child, 2000));
    int code = 0;
    // Signalled shows that the sleep was ended early rather than running out. This wait also reaps
    // the child, so its pid is gone for the next check.
    EXPECT_EQ(platform::WaitProcess(child, 2000, &code), platform::WaitResult::Signalled);
    EXPECT_FALSE(CUtility::TerminateProcessById(child, 100));  // gone
    // Process 1 and the caller itself do exist, yet both must be refused; ending the caller would
    // take the test program down.
    EXPECT_FALSE(CUtility::TerminateProcessById(1, 100));
    EXPECT_FALSE(CUtility::TerminateProcessById(getpid(), 100));
}

namespace {
// Accepts a stop request but never stops.
class StuckServiceManager : public platform::FakeServiceManager {
public:
    using FakeServiceManager::FakeServiceManager;
    // The state stays at StopPending because nothing moves it on, so CloseService can only leave
    // by its time limit.
    bool Stop(const std::string& name) override {
        return SetState(name, platform::ServiceState::StopPending);
    }
};
}  // namespace

TEST(SetupUtility, CloseServiceStopsWaitsBoundedAndReportsFailures) {
    TempDir dir("setupsvc");
    platform::FakeServiceManager fake(dir.path());
    platform::SetServiceManager(&fake);
    platform::ServiceConfig config;
    config.name = "ZarixPrinterService";
    config.program = "/usr/bin/true";
    ASSERT_TRUE(fake.Install(config));

    EXPECT_TRUE(CUtility::CloseService("ZarixPrinterService"));  // already stopped: no request
    // The exact list, not just its last entry, proves that no stop request was sent.
    EXPECT_EQ(fake.Calls("ZarixPrinterService"), std::vector<std::string>{"install"});

    fake.SetState("ZarixPrinterService", platform::ServiceState::Running);
    EXPECT_TRUE(CUtility::CloseService("ZarixPrinterService"));
    EXPECT_EQ(fake.Calls("ZarixPrinterService").back(), "stop");

    EXPECT_FALSE(CUtility::CloseService("NoSuchService"));

    // It works on the same folder as the first fake, so the service installed there needs no
    // second Install.
    StuckServiceManager stuck(dir.path());
    platform::SetServiceManager(&stuck);
    stuck.SetState("ZarixPrinterService", platform::ServiceState::Running);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CUtility::CloseService("ZarixPrinterService", 300));
    // The bound is far above the limit of 300 passed in, leaving room for a slow machine while
    // still catching an endless wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The registered manager is a local of this test and must not stay registered after it is
    // destroyed.
    platform::SetServiceManager(nullptr);
}

TEST(SetupUtility, InstallRecordGivesLocationAndVersion) {
    TempDir dir("setupreg");
    // Points the registry at the temporary folder, so real install records neither affect the test
    // nor get changed.
    ScopedEnv root("ZARIX_REGISTRY_ROOT", dir.path());
    EXPECT_EQ(CUtility::GetInstallLocation(), "");
    CUtility::SetProductInfo(L"p", L"a", L"1.0.0");
    EXPECT_FALSE(CUtility::IsSetupOlderThanInstalled());  // nothing installed

    ASSERT_TRUE(platform::Registry::WriteString(platform::RegRoot::LocalMachine, kSetupUninstallKey,
                                                kSetupInstallLocationValue, L"/opt/ZarixPrinter"));
    ASSERT_TRUE(platform::Registry::WriteString(platform::RegRoot::LocalMachine, kSetupUninstallKey,
                                                kSetupDisplayVersionValue, L"1.0.0.1"));
    // The location was stored without a trailing slash and comes back with one; the user's record
    // below already has one, and it is not doubled.
    EXPECT_EQ(CUtility::GetInstallLocation(), "/opt/ZarixPrinter/");
    EXPECT_TRUE(CUtility::IsSetupOlderThanInstalled());

    // The user's own install is asked first.
    ASSERT_TRUE(platform::Registry::WriteString(platform::RegRoot::CurrentUser, kSetupUninstallKey,
                                                kSetupInstallLocationValue, L"/home/u/ZarixPrinter/"));
    ASSERT_TRUE(platform::Registry::WriteString(platform::RegRoot::CurrentUser, kSetupUninstallKey,
                                                kSetupDisplayVersionValue, L"1.0"));
    EXPECT_EQ(CUtility::GetInstallLocation(), "/home/u/ZarixPrinter/");
    EXPECT_FALSE(CUtility::IsSetupOlderThanInstalled());  // 1.0.0 equals 1.0
    // The product information outlasts the test, so it is emptied for those that follow.
    CUtility::SetProductInfo(L"", L"", L"");
}

TEST(SetupUtf16, BoundedCopyCutsWholeCharactersAndReportsTheNeed) {
    const std::wstring path = L"/home/岚柯/\U0001F5A8x";  // a character outside the BMP
    std::u16string units = WideToUtf16(path);
    // The path has 11 wide characters but 12 units, as the last but one takes a surrogate pair.
    ASSERT_EQ(units.size(), path.size() + 1);
    char16_t buf[64];
    EXPECT_EQ(CopyUtf16Bounded(path, buf, 64), static_cast<int>(units.size()));
    // Reading back relies on the terminator, which the copy must have written since buf starts
    // uninitialised.
    EXPECT_EQ(Utf16ToWide(buf), path);

    // Room for everything but the last unit of the pair and "x".
    const int cut = static_cast<int>(units.size()) - 1;
    char16_t small[64];
    std::fill(std::begin(small), std::end(small), u'#');
    // Of the 11 units of room one goes to the terminator, leaving 10. The tenth would be the first
    // half of the pair, so only 9 are copied, yet the full need of 12 is returned.
    EXPECT_EQ(CopyUtf16Bounded(path, small, cut), static_cast<int>(units.size()));
    EXPECT_EQ(Utf16ToWide(small), path.substr(0, path.size() - 2));  // the half pair is left out
    EXPECT_EQ(small[cut], u'#');                                     // nothing past the buffer

    // With no buffer the call only reports the need, without the terminator, so a caller must
    // allocate one unit more.
    EXPECT_EQ(CopyUtf16Bounded(path, nullptr, 10), static_cast<int>(units.size()));
    buf[0] = u'#';
    // A size of 0 leaves no room even for the terminator, so the buffer must stay untouched.
    EXPECT_EQ(CopyUtf16Bounded(path, buf, 0), static_cast<int>(units.size()));
    EXPECT_EQ(buf[0], u'#');
    EXPECT_EQ(Utf16ToWide(nullptr), L"");
}
