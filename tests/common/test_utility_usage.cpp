// Usage reports: the event texts, and the start of the usage-report program
// with the text as its one argument.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "tests/common/coretesthelpers.h"
#include "tests/support/poll.h"

using coretest::ScopedEnv;
using coretest::TempDir;

namespace {

class UsageReports : public ::testing::Test {
protected:
    TempDir program;
    TempDir registry;
    ScopedEnv reg{"ZARIX_REGISTRY_ROOT", registry.path()};
    const std::wstring version = Utf8ToWide(ZARIX_FILE_VERSION);

    void SetUp() override {
        CUtility::SetProgramDirForTest(program.W());
        // An "ag" that decodes to blanks: no agent code.
        program.Write("Config.ini", "[Config]\nag=ICAg\n");
    }
    void TearDown() override {
        CUtility::SetProgramDirForTest(L"");
        CAppContext::GetInstance().SetServiceMode(false);
    }
    std::wstring Format(const CUtility::UsageRecord& r, int event) {
        std::wstring text = L"<none>";
        return CUtility::FormatUsageEvent(r, event, &text) ? text : L"<false>";
    }
};

TEST_F(UsageReports, EventTexts) {
    CUtility::UsageRecord action{SOUI::SStringW(L" 42 "), SOUI::SStringW(L"200022"), {}, {}, {}};
    EXPECT_EQ(Format(action, 101), L"101|200022|agent|uuid|" + version + L"|ZarixPrinter|42|" + version);
    EXPECT_EQ(Format(action, 102), L"102||agent|uuid|" + version + L"|ZarixPrinter|42|" + version);
    CUtility::UsageRecord extended{SOUI::SStringW(L"u"), SOUI::SStringW(L"a"), SOUI::SStringW(L" b "),
                                   SOUI::SStringW(L"c"), SOUI::SStringW(L" d ")};
    EXPECT_EQ(Format(extended, 103),
              L"103||agent|uuid|" + version + L"|ZarixPrinter|u|" + version + L"|b|c| d ");
    EXPECT_EQ(Format(action, 104), L"<false>");
    EXPECT_EQ(Format(action, 100), L"<false>");

    // The channel code and the install identifier travel when they are set.
    std::string ag = Base64Encode(std::string("A01"));
    program.Write("Config.ini", "[Config]\nag=" + ag.substr(0, ag.find('\r')) + "\n");
    ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, L"Software\\Zarix Software", L"UUID", L"x+y"));
    CAppContext::GetInstance().SetServiceMode(true);
    EXPECT_EQ(Format(action, 101),
              L"101|200022|A01|xpl_y|" + version + L"|ZarixPrinterService|42|" + version);
    EXPECT_EQ(Format(extended, 103), L"<false>");  // the service does not send it
}

TEST_F(UsageReports, TheProgramGetsTheTextAsOneArgument) {
    CUtility::UsageRecord action{SOUI::SStringW(L"42"), SOUI::SStringW(L"a \"b\"; c"), {}, {}, {}};
    EXPECT_FALSE(CUtility::StartUsageReport(action, 101));  // no program beside us

    // A stand-in that shows its argument: "touch" makes a file of that name
    // in the working folder it inherits.
    std::filesystem::copy_file("/usr/bin/touch", program / "ZarixDriveDS");
    TempDir work;
    std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(::chdir(work.path().c_str()), 0);
    EXPECT_FALSE(CUtility::StartUsageReport(action, 104));
    EXPECT_TRUE(CUtility::StartUsageReport(action, 101));
    std::wstring expected;
    ASSERT_TRUE(CUtility::FormatUsageEvent(action, 101, &expected));
    std::string made = work / WideToUtf8(expected);
    testsupport::WaitUntil([&] { return coretest::Exists(made); }, std::chrono::seconds(5));
    EXPECT_TRUE(coretest::Exists(made)) << WideToUtf8(expected);
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    // Nothing else was made of the text: it was not split or re-quoted.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(work.path())) entries += e.exists() ? 1 : 0;
    EXPECT_EQ(entries, 1u);

    // Callers never see a failure.
    std::filesystem::remove(program / "ZarixDriveDS");
    EXPECT_TRUE(CUtility::ReportUsage(SOUI::SStringW(L"100001"), SOUI::SStringW(L"7")));
    EXPECT_TRUE(CUtility::ReportSignIn(SOUI::SStringW(L"7")));
}

}  // namespace
