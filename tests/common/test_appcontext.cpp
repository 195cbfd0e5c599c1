// The application context: its folders under a temporary $XDG_DATA_HOME,
// service mode, the device identifier over a fake hardware root, the
// program-folder settings, the command line and the page-number texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/hwid/hwid.h"
#include "platform/registry/registry.h"
#include "platform/soui/core/stranslator.h"
#include "tests/common/coretesthelpers.h"

using coretest::Exists;
using coretest::ScopedEnv;
using coretest::TempDir;
using SOUI::SStringW;

namespace {

// Masks off the file type, leaving just the permission bits. A failed stat gives 0, which matches
// neither 0700 nor 0600, so the mode checks below also fail when the folder or file doesn't exist.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Members are initialized in the order written, and both data and root are built from tmp, so tmp
// has to stay first. On destruction the order reverses: the environment guard goes before the
// temporary folder.
class AppContextFolders : public ::testing::Test {
protected:
    TempDir tmp;
    ScopedEnv data{"XDG_DATA_HOME", tmp / "data"};
    // Ends with "/" so that a folder name can be appended directly. The fixture only composes this
    // text; creating the folder is left to the context under test.
    std::string root = tmp / "data/Zarix Software/ZarixPrinter/";
};

TEST_F(AppContextFolders, ResolvesEveryFolderUnderTheDataRoot) {
    CAppContext ctx;
    // An assertion rather than an expectation, because the checks below build their paths on root
    // and would only repeat the same failure.
    ASSERT_EQ(ctx.GetDataRootDir(), Utf8ToWide(root));
    EXPECT_EQ(ctx.GetAppDataDir(), Utf8ToWide(tmp / "data/"));
    // Pairs a getter, held as a pointer to member function, with the folder it should give
    // relative to root. A new folder getter needs just one more row.
    struct Case {
        std::wstring (CAppContext::*get)();
        const char* folder;
    } cases[] = {
        {&CAppContext::GetLogDir, "Log/"},
        {&CAppContext::GetIconDir, "Icon/"},
        {&CAppContext::GetCacheFileDir, "CacheFile/"},
        {&CAppContext::GetConductDir, "Conduct/"},
        {&CAppContext::GetAdvanceDir, "Advance/"},
        {&CAppContext::GetImageWaterDir, "Advance/ImageWater/"},
        {&CAppContext::GetQrcodeDir, "Qrcode/"},
        {&CAppContext::GetDownloadDir, "DownLoad/"},
        {&CAppContext::GetSettingDir, "Setting/"},
        {&CAppContext::GetUpdateDir, "Update/"},
        {&CAppContext::GetUsdbDir, "Usdb/"},
    };
    for (const Case& c : cases) {
        // The getter has to run before the mode is read, since asking for the folder is what
        // creates it. Mode 0700 keeps other users out.
        EXPECT_EQ((ctx.*c.get)(), Utf8ToWide(root + c.folder));
        EXPECT_EQ(ModeOf(root + c.folder), 0700u) << c.folder;
    }
    EXPECT_EQ(ctx.GetConfigJsonPath(), Utf8ToWide(root + "Config/config.json"));
    EXPECT_FALSE(Exists(root + "Config/config.json"));  // asking for the path writes no file
    EXPECT_EQ(ctx.GetSettingConfigPath(), Utf8ToWide(root + "Setting/Config.ini"));

    // Unlike the config.json path, asking for this one creates the file, empty and readable by its
    // owner only.
    EXPECT_EQ(ctx.GetStatuesIniPath(), Utf8ToWide(root + "DeviceStatue/Statues.ini"));
    EXPECT_EQ(ModeOf(root + "DeviceStatue/Statues.ini"), 0600u);
    EXPECT_EQ(coretest::ReadBytes(root + "DeviceStatue/Statues.ini"), "");
}

TEST_F(AppContextFolders, CreatesMissingFoldersUnderAnExistingRootAndKeepsTheBase) {
    CAppContext first;
    // Called for its side effect: it creates the root but none of the subfolders, so the second
    // context meets an existing root with Qrcode still absent.
    first.GetDataRootDir();
    ASSERT_TRUE(Exists(root));
    EXPECT_FALSE(Exists(root + "Qrcode"));
    CAppContext ctx;
    EXPECT_EQ(ctx.GetQrcodeDir(), Utf8ToWide(root + "Qrcode/"));
    EXPECT_TRUE(Exists(root + "Qrcode"));

    // The base folder is resolved once: a later change of the environment
    // does not move the folders.
    ScopedEnv moved("XDG_DATA_HOME", tmp / "elsewhere");
    EXPECT_EQ(ctx.GetDataRootDir(), Utf8ToWide(root));
    // The kept base belongs to the object, not to the process: a new context reads the changed
    // variable while ctx stays with the old folder.
    CAppContext fresh;
    EXPECT_EQ(fresh.GetDataRootDir(), Utf8ToWide(tmp / "elsewhere/Zarix Software/ZarixPrinter/"));
}

// Service mode alone doesn't make a system profile. With a usable data folder in the environment,
// the root is the same as in normal mode.
TEST_F(AppContextFolders, ServiceModeUsesTheUsersOwnFolders) {
    CAppContext ctx;
    ctx.SetServiceMode(true);
    EXPECT_FALSE(ctx.IsSystemProfile());
    EXPECT_EQ(ctx.GetDataRootDir(), Utf8ToWide(root));
}

TEST_F(AppContextFolders, ServiceOfASystemAccountStoresNothing) {
    // Both variables matter: the fixture's XDG_DATA_HOME would still supply a folder, and a real
    // HOME would supply the default below it. The mode is then set before any folder is asked for.
    ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", "/");
    CAppContext ctx;
    ctx.SetServiceMode(true);
    EXPECT_TRUE(ctx.IsSystemProfile());
    EXPECT_EQ(ctx.GetDataRootDir(), L"");
    EXPECT_EQ(ctx.GetStatuesIniPath(), L"");
    EXPECT_EQ(ctx.GetLogDir(), L"");
    // With no place to store anything, saving reports failure instead of pretending success, and
    // loading gives an empty result.
    EXPECT_FALSE(ctx.SaveDeviceStatuses({{1, 2}}, "user"));
    EXPECT_TRUE(ctx.LoadDeviceStatuses("user").empty());
    EXPECT_FALSE(ctx.SavePrinterLocalConfig(1, "user", "printPoster", "0"));
    // This is the path that results from joining HOME "/" with the default data folder. Its
    // absence shows that nothing was written at the top of the file system.
    EXPECT_FALSE(Exists("//.local/share/Zarix Software"));
    // The answer is kept even when a home appears later.
    ScopedEnv back("HOME", tmp.path());
    EXPECT_TRUE(ctx.IsSystemProfile());
}

// A fake hardware root, program folder and machine registry.
class DeviceUuid : public ::testing::Test {
protected:
    // Redirects the three places the identifier is drawn from into tmp. The folders start without
    // any facts in them, so a test that writes nothing runs as a computer with no readable
    // hardware.
    void SetUp() override {
        platform::SetHardwareRoot(tmp / "hw");
        CUtility::SetProgramDirForTest(Utf8ToWide(tmp / "prog"));
        platform::Registry::SetHiveFile(platform::RegRoot::LocalMachine, tmp / "hklm.json");
        std::filesystem::create_directories(tmp / "prog");
        std::filesystem::create_directories(tmp / "hw/etc");
        std::filesystem::create_directories(tmp / "hw/sys/class/dmi/id");
        std::filesystem::create_directories(tmp / "hw/dev/disk/by-id");
    }
    // The redirections are process-wide, not members of the fixture. Left in place, they would
    // make later tests look into a temporary folder that no longer exists.
    void TearDown() override {
        platform::SetHardwareRoot("");
        CUtility::SetProgramDirForTest(L"");
        platform::Registry::SetHiveFile(platform::RegRoot::LocalMachine, "");
    }
    // Supplies the machine id and the three facts that make up kHardwareDigest. The line ends are
    // not part of the digest, and the disk's serial comes from its file name, after the
    // underscore, as the file itself is empty.
    void FillHardware() {
        tmp.Write("hw/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
        tmp.Write("hw/sys/class/dmi/id/product_serial", "BIOS123\n");
        tmp.Write("hw/cpuid", "CPU456\n");
        tmp.Write("hw/dev/disk/by-id/ata-Model_DISK789", "");
    }
    // The empty uuid.dll is only a marker that switches the override on; the value comes from
    // Config.ini. Null leaves Config.ini alone and doesn't delete an earlier one.
    void UuidOverride(const char* configIni) {
        tmp.Write("prog/uuid.dll", "");
        if (configIni) tmp.Write("prog/Config.ini", configIni);
    }

    TempDir tmp;
    // MD5 of "BIOS123" + "CPU456" + "DISK789".
    const std::wstring kHardwareDigest = L"9c62d50601a44b039770be7311160636";
};

TEST_F(DeviceUuid, IsTheProductUuidComputedOnce) {
    FillHardware();
    CAppContext ctx;
    SStringW first = ctx.GetDeviceUuid();
    EXPECT_EQ(first.str(), Utf8ToWide(platform::HardwareInfo::ProductUuid()));
    // 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(first.GetLength(), 36);
    tmp.Write("hw/etc/machine-id", "fedcba9876543210fedcba9876543210\n");
    EXPECT_EQ(ctx.GetDeviceUuid(), first);  // kept, not asked again
    EXPECT_NE(CAppContext().GetDeviceUuid(), first);
}

TEST_F(DeviceUuid, PlaceholderOrMissingOverrideGivesTheHardwareDigest) {
    FillHardware();
    // expected is the normal answer, raw the answer when true is passed. They differ only in the
    // first row, where the all-F placeholder is replaced by the digest but still shown raw. The
    // second row also shows that surrounding blanks are trimmed.
    struct Case {
        const char* configIni;
        std::wstring expected;
        std::wstring raw;
    } cases[] = {
        {"[Config]\nuuid=FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF\n", kHardwareDigest,
         L"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
        {"[Config]\nuuid= 12345678-ABCD-4EF0-8123-0123456789AB \n", L"12345678-ABCD-4EF0-8123-0123456789AB",
         L"12345678-ABCD-4EF0-8123-0123456789AB"},
        {"[Config]\nag=x\n", kHardwareDigest, kHardwareDigest},
        {nullptr, kHardwareDigest, kHardwareDigest},  // marker without a settings file
    };
    for (const Case& c : cases) {
        // Without this the last row, which writes no settings, would read the file left by the row
        // before it.
        std::filesystem::remove(tmp / "prog/Config.ini");
        UuidOverride(c.configIni);
        CAppContext ctx;
        EXPECT_EQ(ctx.GetDeviceUuid().str(), c.expected) << (c.configIni ? c.configIni : "none");
        // Asked on the same context after the normal call, so the raw value must not be answered
        // from the identifier already kept.
        EXPECT_EQ(ctx.GetDeviceUuid(true).str(), c.raw);
    }
}

// An override file without a usable "uuid" on a computer whose hardware
// facts cannot be read (a container): the machine id still names it, never
// an empty identifier.
TEST_F(DeviceUuid, AnUnusableOverrideWithoutHardwareFactsFallsBackToTheMachineId) {
    tmp.Write("hw/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    for (const char* configIni :
         {"[Config]\nuuid=FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF\n", "[Config]\nag=x\n"}) {
        UuidOverride(configIni);
        CAppContext ctx;
        EXPECT_EQ(ctx.GetDeviceUuid().str(), Utf8ToWide(platform::HardwareInfo::ProductUuid())) << configIni;
        // Comparing with ProductUuid alone would also pass if both were empty; the length rules
        // that out.
        EXPECT_EQ(ctx.GetDeviceUuid().GetLength(), 36) << configIni;
    }
}

TEST_F(DeviceUuid, WithoutHardwareFallsBackToTheInstallIdentifier) {
    CAppContext ctx;
    EXPECT_EQ(ctx.GetDeviceUuid().str(), L"");
    // Not kept: the identifier the installer leaves appears on the next call.
    ASSERT_TRUE(platform::Registry::WriteString(platform::RegRoot::LocalMachine, L"Software\\Zarix Software",
                                                L"UUID", L"ab+c/d e"));
    // "+" becomes "pl_", "/" becomes "vi_" and the blank is dropped: ab, pl_, c, vi_, d, e.
    EXPECT_EQ(ctx.GetDeviceUuid().str(), L"abpl_cvi_de");
}

TEST_F(DeviceUuid, ProgramFolderSettings) {
    CAppContext ctx;
    EXPECT_EQ(ctx.GetLogLevel(), 4);  // no file
    EXPECT_EQ(ctx.GetWuaCode(), "");
    struct Case {
        const char* value;
        int expected;
    } levels[] = {{"0", 0}, {"6", 6}, {"7", 4}, {"-1", 4}, {"", 4}, {" 3 ", 3}};
    // One context reads a file rewritten for each row, so the level can't be kept between calls.
    // Levels 0 to 6 are accepted with blanks around them; 7, -1 and an empty value give the
    // default 4.
    for (const Case& c : levels) {
        tmp.Write("prog/Config.ini", std::string("[Config]\nlog_level=") + c.value + "\n");
        EXPECT_EQ(ctx.GetLogLevel(), c.expected) << c.value;
    }
    // The length 13 is needed: 8 characters, the zero byte and "tail". Built from the literal
    // alone, the string would already end at the zero. The section is found in lower case too.
    tmp.Write("prog/Config.ini", "[config]\nWUA=" + Base64Encode(std::string("wua-code\0tail", 13)) + "\n");
    EXPECT_EQ(ctx.GetWuaCode(), "wua-code");  // a C text: ends at the zero byte
    // The override wins although the file still holds a valid code and has been read before.
    ctx.SetWuaCodeOverride("override");
    EXPECT_EQ(ctx.GetWuaCode(), "override");
}

TEST(AppContext, VersionAndModule) {
    CAppContext ctx;
    EXPECT_EQ(ctx.GetAppVersion(), L"1.0.0.0");
    std::wstring module = ctx.GetModulePath();
    EXPECT_EQ(CUtility::GetFileName(module, true), L"test_common");
    // GetFileDir keeps the closing "/" while GetExeDir has none, so it is added for the
    // comparison.
    EXPECT_EQ(CUtility::GetFileDir(SStringW(module)).str(), CUtility::GetExeDir() + L"/");
}

TEST(AppContext, PageNumberTexts) {
    CAppContext ctx;
    // Styles run from 0 to 5; a number on either side gives an empty text, not an error.
    EXPECT_EQ(ctx.GetPageNumberStyle(-1), L"");
    EXPECT_EQ(ctx.GetPageNumberStyle(6), L"");
    EXPECT_EQ(ctx.GetPageNumberStyle(3), L"Page %d of X");
    // The style's %d takes the page number, while X stays in the result as a letter.
    struct Case {
        int style, page;
        const wchar_t* expected;
    } cases[] = {
        {0, 12, L"12"},
        {1, 7, L"7/X"},
        {2, 7, L"Page 7"},
        {3, 2, L"Page 2 of X"},
        {4, 1, L"Page 1 of X,Total X pages"},
        {5, 3, L"-3-"},
        {6, 1, L""},
        {-1, 1, L""},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatPageNumberText(c.style, c.page), c.expected) << c.style;
}

TEST(AppContext, PageNumberTextsAreTranslatedButNeverMisformatted) {
    TempDir tmp;
    std::string pack = tmp.Write("cn.xml",
                                 "<language name=\"cn\"><context name=\"\">"
                                 "<item src=\"Page %d\" dst=\"第%d页\"/>"
                                 "<item src=\"Page %d of X\" dst=\"第%s页\"/>"
                                 "<item src=\"-%d-\" dst=\"%d%d\"/>"
                                 "</context></language>");
    SOUI::STranslator tr;
    ASSERT_TRUE(tr.LoadFromFile(pack));
    // The translator is shared by the process and points at a local object, so it must be cleared
    // before tr goes out of scope. The assertion above comes first so that a failed load leaves
    // nothing set.
    SOUI::SetTranslator(&tr);
    EXPECT_EQ(FormatPageNumberText(2, 7), L"第7页");
    EXPECT_EQ(FormatPageNumberText(3, 7), L"Page 7 of X");  // "%s" in a pack is not used as a format
    // The pack's "%d%d" asks for two numbers where one is passed, so the untranslated style is
    // used.
    EXPECT_EQ(FormatPageNumberText(5, 7), L"-7-");
    SOUI::SetTranslator(nullptr);
}

}  // namespace
