// Program-folder settings ("Config.ini" beside the program) and the install
// identifier of the machine registry.
#include <gtest/gtest.h>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "tests/common/coretesthelpers.h"

namespace {

// Both folders are made afresh for each test. The order of the members matters: root's initializer
// reads registry.path(), so registry has to be declared, and so built, before it.
class ProgramFolderSettings : public ::testing::Test {
protected:
    coretest::TempDir program;
    coretest::TempDir registry;
    coretest::ScopedEnv root{"ZARIX_REGISTRY_ROOT", registry.path()};

    // The folder is set through a static function and would outlive the fixture object, so
    // TearDown replaces it while program still exists.
    void SetUp() override { CUtility::SetProgramDirForTest(program.W()); }
    void TearDown() override { CUtility::SetProgramDirForTest(L""); }

    void Config(const std::string& body) { program.Write("Config.ini", body); }
};

TEST_F(ProgramFolderSettings, ChannelCodesAreDecodedWithoutSpaces) {
    // No code beside the program: the build's channel, and no install code.
    const std::wstring buildChannel = Utf8ToWide(BuildSettings::Get("agent"));
    EXPECT_EQ(buildChannel, L"official");
    EXPECT_EQ(CUtility::GetAgentCode().str(), buildChannel);
    EXPECT_EQ(CUtility::GetWuaCode().str(), L"");
    // A key that is present but empty counts the same as a missing one.
    Config("[Config]\nwua=\n");
    EXPECT_EQ(CUtility::GetAgentCode().str(), buildChannel);
    EXPECT_EQ(CUtility::GetWuaCode().str(), L"");

    // Both codes are stored as Base64 of UTF-8 text. Spaces inside the decoded code go as well as
    // those around it: "  ag 12 3  " is read as "ag123".
    std::string ag = Base64Encode(std::string("  ag 12 3  "));
    std::string wua = Base64Encode(std::string("渠道A"));
    // A line break at the end of the encoded text would end the ini line early, so it is cut off
    // before the text is pasted into the body.
    ag.erase(ag.find_last_not_of("\r\n") + 1);
    wua.erase(wua.find_last_not_of("\r\n") + 1);
    // Unlike the two codes, uuid is plain text and is not decoded; " 1234-AB " only loses its
    // spaces.
    Config("[Config]\nag=" + ag + "\nwua=" + wua + "\nuuid= 1234-AB \n");
    EXPECT_EQ(CUtility::GetAgentCode().str(), L"ag123");
    EXPECT_EQ(CUtility::GetWuaCode().str(), L"渠道A");
    EXPECT_EQ(CUtility::GetConfigUuid().str(), L"1234-AB");
}

TEST_F(ProgramFolderSettings, InstallIdentifierIsEscaped) {
    EXPECT_EQ(CUtility::GetInstallUuid().str(), L"");
    // The sibling product's key stands in when ours has nothing.
    ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE,
                               L"Software\\Zarix Software\\ZarixLedgemark\\Zarix Information", L"UUID",
                               L"sib+ling"));
    // A "+" is written as "pl_", so "sib+ling" becomes "sibpl_ling".
    EXPECT_EQ(CUtility::GetInstallUuid().str(), L"sibpl_ling");
    // The sibling's value is still there, so this also shows that our own key wins. Spaces are
    // dropped and "/" becomes "vi_": " a+b/c d " gives "apl_bvi_cd".
    ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, L"Software\\Zarix Software", L"UUID", L" a+b/c d "));
    EXPECT_EQ(CUtility::GetInstallUuid().str(), L"apl_bvi_cd");
    // Each character is replaced on its own; a run of equal ones is not merged.
    EXPECT_EQ(CUtility::EscapeInstallId("++//x"), "pl_pl_vi_vi_x");
}

TEST_F(ProgramFolderSettings, PlaceholderIdentifiersAreRejectedUnlessDebugging) {
    const SOUI::SStringW placeholder(L"03000200-0400-0500-0006-000700080009");
    EXPECT_TRUE(CUtility::IsInvalidUuid(placeholder));
    EXPECT_TRUE(CUtility::IsInvalidUuid(SOUI::SStringW(L"FEFEFEFE-FEFE-FEFE-FEFE-FEFEFEFEFEFE")));
    // The comparison minds case: the same text in small letters is not taken for a placeholder.
    EXPECT_FALSE(CUtility::IsInvalidUuid(SOUI::SStringW(L"fefefefe-fefe-fefe-fefe-fefefefefefe")));
    EXPECT_FALSE(CUtility::IsInvalidUuid(SOUI::SStringW(L"4C4C4544-0042-3510-8052-B7C04F4E4B32")));

    // Both the marker file and the key are needed to switch the test off.
    program.Write("debug.dll", "");
    EXPECT_TRUE(CUtility::IsInvalidUuid(placeholder));
    Config("[Config]\nIsNotFilterUUID=1\n");
    EXPECT_TRUE(CUtility::IsNotFilterUuid());
    EXPECT_FALSE(CUtility::IsInvalidUuid(placeholder));
    // The key stays in Config.ini, so the marker's absence alone brings the test back, and its
    // presence must be looked up anew on each call.
    std::remove((program / "debug.dll").c_str());
    EXPECT_TRUE(CUtility::IsInvalidUuid(placeholder));
}

}  // namespace
