// The settings files of the application context: "config.json",
// "Statues.ini" and the per-user "Config.ini", their stored formats, what
// unreadable contents read as, and two processes writing them at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/inifile.h"
#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"
#include "tests/common/coretesthelpers.h"

extern char** environ;

using coretest::Exists;
using coretest::ReadBytes;
using coretest::ScopedEnv;
using coretest::TempDir;

namespace {

class SettingsFiles : public ::testing::Test {
protected:
    TempDir tmp;
    ScopedEnv data{"XDG_DATA_HOME", tmp / "data"};
    std::string root = tmp / "data/Zarix Software/ZarixPrinter/";
    std::string statues = root + "DeviceStatue/Statues.ini";

    // The decoded value of a key of "Statues.ini".
    std::string StoredText(const std::wstring& section, const std::wstring& key) {
        return Base64Decode(WideToUtf8(CIniFile::GetString(Utf8ToWide(statues), section, key)));
    }
};

TEST_F(SettingsFiles, ClientConfigStartsWithDefaultsAndWritesNothing) {
    CAppContext ctx;
    ConfigStruct config = ctx.LoadClientConfig();
    EXPECT_EQ(config.loginAccount.account.str(), L"");
    EXPECT_EQ(config.loginAccount.type, -1);
    EXPECT_EQ(config.printConfig.paper, 9);
    EXPECT_FALSE(config.printConfig.duplex);
    EXPECT_TRUE(config.printConfig.color);
    EXPECT_EQ(config.printConfig.turn, 1);
    EXPECT_FALSE(Exists(root + "Config/config.json"));
}

TEST_F(SettingsFiles, ClientConfigIsStoredAsCompactJsonAndReadByAnotherInstance) {
    ConfigStruct config;
    config.loginAccount.account = L"张三";
    config.loginAccount.type = 2;
    config.printConfig.paper = 8;
    config.printConfig.duplex = true;
    config.printConfig.color = false;
    config.printConfig.turn = 0;
    CAppContext writer;
    EXPECT_TRUE(writer.SaveClientConfig(config));
    EXPECT_EQ(ReadBytes(root + "Config/config.json"),
              "{\"loginAccount\":{\"account\":\"张三\",\"type\":2},"
              "\"printConfig\":{\"color\":false,\"duplex\":true,\"paper\":8,\"turn\":0}}\n");

    CAppContext reader;
    EXPECT_EQ(reader.LoadClientConfig().ToJsonString(), config.ToJsonString());
}

TEST_F(SettingsFiles, UnreadableClientConfigKeepsThePreviousOne) {
    CAppContext ctx;
    ConfigStruct saved;
    saved.printConfig.paper = 11;
    ctx.SaveClientConfig(saved);
    const char* contents[] = {
        "",
        "not json",
        "[1,2]",
        "\xFF\xFE\x00",
        "{\"printConfig\":{\"paper\":-9999999999}}",  // the record mapping refuses it with an exception
    };
    for (const char* text : contents) {
        tmp.Write("data/Zarix Software/ZarixPrinter/Config/config.json", text);
        EXPECT_EQ(ctx.LoadClientConfig().printConfig.paper, 11) << text;
    }
}

TEST_F(SettingsFiles, SavingOnePartKeepsThePartTheOtherProgramSaved) {
    // Two contexts of one process, each holding the file as it was before
    // the other saved: one saves an account, the other a paper size, in
    // either order; both survive.
    for (bool accountFirst : {true, false}) {
        SCOPED_TRACE(accountFirst ? "account first" : "paper first");
        std::filesystem::remove(root + "Config/config.json");
        CAppContext desktop, service;
        ConfigStruct a = desktop.LoadClientConfig();
        ConfigStruct b = service.LoadClientConfig();
        a.loginAccount.account = L"13800000000";
        a.loginAccount.type = 1;
        b.printConfig.paper = 8;  // b still holds the old account, a the old paper
        if (accountFirst) {
            desktop.SaveClientConfig(a);
            service.SaveClientConfig(b);
        } else {
            service.SaveClientConfig(b);
            desktop.SaveClientConfig(a);
        }
        ConfigStruct stored = CAppContext().LoadClientConfig();
        EXPECT_EQ(stored.loginAccount.account.str(), L"13800000000");
        EXPECT_EQ(stored.loginAccount.type, 1);
        EXPECT_EQ(stored.printConfig.paper, 8);
        // The context that saved last now holds what was stored.
        const ConfigStruct last = (accountFirst ? service : desktop).GetClientConfig();
        EXPECT_EQ(last.loginAccount.type, 1);
        EXPECT_EQ(last.printConfig.paper, 8);
    }

    // The same at once, from two threads: the file lock keeps every merge.
    {
        CAppContext desktop, service;
        ConfigStruct a = desktop.LoadClientConfig();
        ConfigStruct b = service.LoadClientConfig();
        std::thread account([&] {
            for (int i = 1; i <= 20; ++i) {
                a.loginAccount.type = i;
                desktop.SaveClientConfig(a);
                a = desktop.GetClientConfig();
            }
        });
        for (int i = 1; i <= 20; ++i) {
            b.printConfig.paper = 100 + i;
            service.SaveClientConfig(b);
            b = service.GetClientConfig();
        }
        account.join();
        ConfigStruct stored = CAppContext().LoadClientConfig();
        EXPECT_EQ(stored.loginAccount.type, 20);
        EXPECT_EQ(stored.printConfig.paper, 120);
    }

    CAppContext service;
    service.LoadClientConfig();

    // A part that the caller did change is written even over a newer one.
    ConfigStruct c = service.GetClientConfig();
    c.loginAccount.type = 2;
    service.SaveClientConfig(c);
    EXPECT_EQ(CAppContext().LoadClientConfig().loginAccount.type, 2);
}

TEST_F(SettingsFiles, DeviceStatusesPerUser) {
    CAppContext ctx;
    std::map<int64_t, uint32_t> statuses{{9000000000LL, 0x400}, {12, 0}, {-5, 4294967295u}};
    ASSERT_TRUE(ctx.SaveDeviceStatuses(statuses, "1001"));
    ASSERT_TRUE(ctx.SaveDeviceStatuses({}, "1002"));
    EXPECT_EQ(ctx.LoadDeviceStatuses("1001"), statuses);
    EXPECT_TRUE(ctx.LoadDeviceStatuses("1002").empty());

    // Section: Base64 of the user id; body: Base64 of the compact array in
    // ascending ids, without a line feed; an empty map is "[]".
    std::wstring section = Utf8ToWide(Base64Encode(std::string("1001")));
    EXPECT_EQ(section, L"MTAwMQ==");
    EXPECT_EQ(StoredText(section, L"body"),
              "[{\"equipmentId\":-5,\"statue\":4294967295},{\"equipmentId\":12,\"statue\":0},"
              "{\"equipmentId\":9000000000,\"statue\":1024}]");
    EXPECT_EQ(CIniFile::GetString(Utf8ToWide(statues), L"MTAwMg==", L"body"), L"W10=");

    // Replacing one user's statuses leaves the other's alone.
    ASSERT_TRUE(ctx.SaveDeviceStatuses({{1, 1}}, "1002"));
    EXPECT_EQ(ctx.LoadDeviceStatuses("1001"), statuses);
}

TEST_F(SettingsFiles, DeviceStatusesOfAnyLengthAreStoredWhole) {
    CAppContext ctx;
    std::map<int64_t, uint32_t> many;
    for (int64_t id = 1; id <= 600; ++id) many[id * 1000003] = static_cast<uint32_t>(id);
    ASSERT_TRUE(ctx.SaveDeviceStatuses(many, "u"));
    EXPECT_GT(CIniFile::GetString(Utf8ToWide(statues), L"dQ==", L"body").size(), 10240u);
    EXPECT_EQ(ctx.LoadDeviceStatuses("u"), many);
}

TEST_F(SettingsFiles, UnreadableDeviceStatusesReadAsNone) {
    CAppContext ctx;
    std::wstring path = ctx.GetStatuesIniPath();
    struct Case {
        std::string body;
        std::map<int64_t, uint32_t> expected;
    } cases[] = {
        {"", {}},
        {"%%%%", {}},
        {Base64Encode(std::string("{\"equipmentId\":1}")), {}},
        {Base64Encode(std::string("[1]")), {}},
        {Base64Encode(std::string("[{\"equipmentId\":1,\"statue\":2},{\"equipmentId\":1,\"statue\":3}]")),
         {{1, 3}}},
    };
    for (const Case& c : cases) {
        std::string body = c.body;
        std::erase(body, '\r');
        std::erase(body, '\n');
        ASSERT_TRUE(CIniFile::WriteString(path, L"dQ==", L"body", Utf8ToWide(body)));
        EXPECT_EQ(ctx.LoadDeviceStatuses("u"), c.expected) << body;
    }
}

TEST_F(SettingsFiles, PrinterLocalOptions) {
    CAppContext ctx;
    EXPECT_TRUE(ctx.LoadPrinterLocalConfig(7, "1001").printPoster);
    ASSERT_TRUE(ctx.SavePrinterLocalConfig(7, "1001", "printPoster", "0"));
    EXPECT_EQ(StoredText(L"1001", L"7"), "{\"printPoster\":false}\n");
    EXPECT_FALSE(ctx.LoadPrinterLocalConfig(7, "1001").printPoster);
    EXPECT_TRUE(ctx.LoadPrinterLocalConfig(8, "1001").printPoster);
    EXPECT_TRUE(ctx.LoadPrinterLocalConfig(7, "1002").printPoster);

    // An unknown key stores the record unchanged.
    EXPECT_TRUE(ctx.SavePrinterLocalConfig(7, "1001", "color", "1"));
    EXPECT_EQ(StoredText(L"1001", L"7"), "{\"printPoster\":false}\n");
    ASSERT_TRUE(ctx.SavePrinterLocalConfig(7, "1001", "printPoster", "12abc"));
    EXPECT_TRUE(ctx.LoadPrinterLocalConfig(7, "1001").printPoster);

    // Stored texts that lack the option, or do not parse, give the default.
    CIniFile::WriteString(Utf8ToWide(statues), L"1001", L"9", Utf8ToWide(Base64Encode(std::string("{}"))));
    EXPECT_TRUE(ctx.LoadPrinterLocalConfig(9, "1001").printPoster);
    CIniFile::WriteString(Utf8ToWide(statues), L"1001", L"9", L"bm90IGpzb24=");
    EXPECT_TRUE(ctx.LoadPrinterLocalConfig(9, "1001").printPoster);

    ASSERT_TRUE(ctx.SavePrinterLocalConfig(7, "1001", "printPoster", "0"));
    EXPECT_TRUE(ctx.DeletePrinterLocalConfig(7, "1001"));
    EXPECT_TRUE(ctx.LoadPrinterLocalConfig(7, "1001").printPoster);
    EXPECT_FALSE(CIniFile::HasKey(Utf8ToWide(statues), L"1001", L"7"));
}

TEST_F(SettingsFiles, AnEmptyUserIdStoresNothing) {
    CAppContext ctx;
    std::string before = (ctx.GetStatuesIniPath(), ReadBytes(statues));
    EXPECT_FALSE(ctx.SaveDeviceStatuses({{1, 2}}, ""));
    EXPECT_TRUE(ctx.LoadDeviceStatuses("").empty());
    EXPECT_FALSE(ctx.SavePrinterLocalConfig(1, "", "printPoster", "0"));
    EXPECT_TRUE(ctx.LoadPrinterLocalConfig(1, "").printPoster);
    EXPECT_TRUE(ctx.DeletePrinterLocalConfig(1, ""));
    EXPECT_EQ(ReadBytes(statues), before);
}

TEST_F(SettingsFiles, PerUserInterfaceSettings) {
    CAppContext ctx;
    EXPECT_TRUE(ctx.IsShowNew());
    ctx.ClearShowNew();
    EXPECT_FALSE(ctx.IsShowNew());
    EXPECT_EQ(ReadBytes(root + "Setting/Config.ini"), "[Setting]\nShowNew=0\n");

    EXPECT_EQ(ctx.GetDownloadPath(), Utf8ToWide(root + "DownLoad/"));
    std::string mine = tmp / "my downloads/pdf";
    ctx.SetDownloadPath(Utf8ToWide(mine));
    EXPECT_EQ(CAppContext().GetDownloadPath(), Utf8ToWide(mine));
    EXPECT_TRUE(Exists(mine));
}

// ---- Two processes writing at once ----------------------------------------------

constexpr int kRounds = 120;

// Runs in a child process (started by the test below) as writer "a" or "b":
// every round, the writer replaces its user's device statuses, adds one
// printer option of its user and saves its own part of the client
// configuration.
TEST(SettingsFilesChild, DISABLED_Writer) {
    const char* role = std::getenv("ZARIX_SETTINGS_CHILD");
    if (!role) GTEST_SKIP() << "runs only as a writer process of TwoProcessesWritingAtOnceLoseNothing";
    ASSERT_TRUE(role[0] == 'a' || role[0] == 'b') << role;
    bool isA = role[0] == 'a';
    std::string user = isA ? "userA" : "userB";
    CAppContext ctx;
    ConfigStruct config = ctx.LoadClientConfig();
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(
            ctx.SaveDeviceStatuses({{1, static_cast<uint32_t>(i)}, {2, static_cast<uint32_t>(i)}}, user));
        ASSERT_TRUE(ctx.SavePrinterLocalConfig(1000 + i, user, "printPoster", "0"));
        if (isA)
            config.loginAccount.account = SOUI::SStringW(L"a-" + std::to_wstring(i));
        else
            config.printConfig.paper = i;
        ASSERT_TRUE(ctx.SaveClientConfig(config));
        config = ctx.GetClientConfig();
    }
}

// Runs in a child process: the process's context is what the local
// database opens its file under.
TEST(SettingsFilesChild, DISABLED_ProcessContext) {
    if (!std::getenv("ZARIX_SETTINGS_CHILD"))
        GTEST_SKIP() << "runs only as a child of ProcessContextPlacesTheDatabase";
    CAppContext::GetInstance();
    EXPECT_TRUE(CPushDB::GetInstance().Load());
}

// Starts this test program in a child process that runs only the named
// disabled test, with its own data folder and role.
pid_t StartChild(const char* test, const char* role, const std::string& dataHome) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("XDG_DATA_HOME=", 0) != 0 && v.rfind("ZARIX_SETTINGS_CHILD=", 0) != 0) env.push_back(v);
    }
    env.push_back("XDG_DATA_HOME=" + dataHome);
    env.push_back(std::string("ZARIX_SETTINGS_CHILD=") + role);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string all = "--gtest_also_run_disabled_tests";
    std::string filter = std::string("--gtest_filter=SettingsFilesChild.") + test;
    char* argv[] = {self.data(), all.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// True when the child ran and exited with 0.
bool Succeeded(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SettingsFiles, ProcessContextPlacesTheDatabase) {
    ASSERT_TRUE(Succeeded(StartChild("DISABLED_ProcessContext", "db", tmp / "data")));
    EXPECT_TRUE(Exists(root + "Usdb/ZarixSystemDB.db"));
}

TEST_F(SettingsFiles, TwoProcessesWritingAtOnceLoseNothing) {
    pid_t a = StartChild("DISABLED_Writer", "a", tmp / "data");
    pid_t b = StartChild("DISABLED_Writer", "b", tmp / "data");
    EXPECT_TRUE(Succeeded(a)) << "writer a failed";
    EXPECT_TRUE(Succeeded(b)) << "writer b failed";

    CAppContext ctx;
    const uint32_t last = kRounds - 1;
    for (const char* user : {"userA", "userB"}) {
        EXPECT_EQ(ctx.LoadDeviceStatuses(user), (std::map<int64_t, uint32_t>{{1, last}, {2, last}})) << user;
        std::vector<std::wstring> keys = CIniFile::GetKeyNames(Utf8ToWide(statues), Utf8ToWide(user));
        EXPECT_EQ(keys.size(), static_cast<size_t>(kRounds)) << user;
        int stored = 0;
        for (int i = 0; i < kRounds; ++i)
            stored += ctx.LoadPrinterLocalConfig(1000 + i, user).printPoster ? 0 : 1;
        EXPECT_EQ(stored, kRounds) << user;
    }
    ConfigStruct config = ctx.LoadClientConfig();
    EXPECT_EQ(config.loginAccount.account.str(), L"a-" + std::to_wstring(last));
    EXPECT_EQ(config.printConfig.paper, static_cast<int>(last));
}

}  // namespace
