// System, process and service queries: GUIDs, processes and their windows,
// the background service through a fake manager, registry texts, shortcuts,
// resources, file versions and the detached-signature check.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/namedobject/namedobject.h"
#include "platform/process/process.h"
#include "platform/process/shortcut.h"
#include "platform/service/servicemanager.h"
#include "tests/common/coretesthelpers.h"
#include "tests/support/poll.h"

using coretest::ScopedEnv;
using coretest::TempDir;
using platform::ServiceState;

namespace {

// The pattern pins the version digit 4 at the start of the third group and a variant digit (8, 9,
// A or B) at the start of the fourth. Only the three digits after the 4 may be lower-case letters.
// The length 36 is 32 digits and 4 hyphens.
TEST(SystemQueries, GuidsAreRandomWithTheThirdGroupInLowerCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string g = CUtility::NewGuidA();
        EXPECT_TRUE(std::regex_match(
            g, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9a-f]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
            << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(CUtility::NewGuid().GetLength(), 36);
}

TEST(SystemQueries, ThisSystemAnswersForItself) {
    EXPECT_EQ(CUtility::Is64BitSystem(), sizeof(void*) == 8);
    EXPECT_FALSE(CUtility::IsWindows10());
    EXPECT_FALSE(CUtility::GetOsName().IsEmpty());

    TempDir root;
    // From here on the system files are looked up below an empty folder. Without an os-release
    // file the name falls back to Linux; once the file exists, PRETTY_NAME is preferred to NAME.
    ScopedEnv env("ZARIX_HWID_ROOT", root.path());
    EXPECT_EQ(CUtility::GetOsName().str(), L"Linux");
    std::filesystem::create_directories(root / "etc");
    root.Write("etc/os-release",
               "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    EXPECT_EQ(CUtility::GetOsName().str(), L"Debian GNU/Linux 12 (bookworm)");

    // Only eth0 gets a device entry, which is what marks it as physical here. The path ../net/eth0
    // would lead to the same existing folder, yet it is refused because an adapter has to be given
    // by its plain name. The address comes back in upper case with hyphens, and docker0 is passed
    // over.
    std::filesystem::create_directories(root / "sys/class/net/eth0/device");
    std::filesystem::create_directories(root / "sys/class/net/docker0");
    root.Write("sys/class/net/eth0/address", "f4:8c:50:aa:bb:cc\n");
    root.Write("sys/class/net/docker0/address", "02:42:ac:11:00:01\n");
    EXPECT_TRUE(CUtility::IsPhysicalAdapter("eth0"));
    EXPECT_FALSE(CUtility::IsPhysicalAdapter("docker0"));
    EXPECT_FALSE(CUtility::IsPhysicalAdapter("../net/eth0"));
    EXPECT_FALSE(CUtility::IsPhysicalAdapter(""));
    EXPECT_EQ(CUtility::GetMacAddress().str(), L"F4-8C-50-AA-BB-CC");
}

TEST(SystemQueries, ProcessesByExactName) {
    std::string self = platform::SelfExecutablePath();
    // The running test program serves as the known process. Its name is what follows the last
    // slash of its own path.
    std::wstring name = Utf8ToWide(self.substr(self.rfind('/') + 1));
    EXPECT_TRUE(CUtility::IsProcessRunning(name));
    EXPECT_NE(CUtility::GetProcessIdByName(name), 0);
    std::wstring upper = name;
    for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    EXPECT_FALSE(CUtility::IsProcessRunning(upper));  // names compare with case
    EXPECT_FALSE(CUtility::IsProcessRunning(L""));
    EXPECT_EQ(CUtility::GetParentProcessId(::getpid()), ::getppid());
    EXPECT_EQ(CUtility::GetParentProcessId(0), -1);
    // This number is far above the largest process id Linux hands out, so no process can have it.
    EXPECT_EQ(CUtility::GetParentProcessId(0x3FFFFFFF), -1);
    EXPECT_EQ(CUtility::GetUmbrelExeName().str(), L"ZarixUmbrel");

    // Starting never goes through a shell: the argument is one argument.
    TempDir dir;
    // The name holds a semicolon and spaces. A shell would cut it into a touch of "made" and a
    // separate rm command, and no file with the full name would appear.
    std::string marker = dir / "made; rm -rf x";
    EXPECT_TRUE(CUtility::RunAndWait(5000, L"/usr/bin/touch", {Utf8ToWide(marker)}));
    EXPECT_TRUE(coretest::Exists(marker));
    EXPECT_FALSE(CUtility::RunAndWait(1000, Utf8ToWide(dir / "missing"), {}));
}

// Windows and named objects are looked up below a temporary runtime folder, so a desktop program
// running in the real session cannot change the answers. runtime comes first because env needs its
// path.
class WindowQueries : public ::testing::Test {
protected:
    TempDir runtime;
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime.path()};
};

// Neither half is enough alone. The window without the named object gives false, both together
// give true, and after window.reset() the object is still held but the answer is false again.
TEST_F(WindowQueries, DesktopProgramNeedsItsObjectAndItsWindow) {
    EXPECT_FALSE(CUtility::IsDesktopProgramRunning());
    auto window = platform::WindowClassHost::Register(L"ZarixPrinter_Class", L"岚柯智慧打印",
                                                      [](const platform::WindowMessage&) { return 0; });
    ASSERT_TRUE(window);
    EXPECT_FALSE(CUtility::IsDesktopProgramRunning());
    auto mutex = platform::NamedObject::Create(L"{D4B19A2C-FC3A-4A10-ABB0-58D4E6905C8F}");
    ASSERT_TRUE(mutex);
    EXPECT_TRUE(CUtility::IsDesktopProgramRunning());

    platform::WindowInfo info;
    ASSERT_TRUE(CUtility::FindProcessMainWindow(::getpid(), &info));
    EXPECT_EQ(info.className, L"ZarixPrinter_Class");
    window.reset();
    EXPECT_FALSE(CUtility::IsDesktopProgramRunning());
    EXPECT_FALSE(CUtility::FindProcessMainWindow(::getpid(), &info));
}

TEST_F(WindowQueries, KillByWindowClassEndsTheHostProcess) {
    EXPECT_FALSE(CUtility::KillProcessByWindowClass(L"Zarix_Test_Class"));
    // The window has to belong to another process, since the call under test kills its owner and
    // would otherwise end the test program itself.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto host = platform::WindowClassHost::Register(L"Zarix_Test_Class", L"",
                                                        [](const platform::WindowMessage&) { return 0; });
        // The child lives for at most 300 waits of 100 ms, about 30 seconds, so it ends by itself
        // if it is never killed.
        for (int i = 0; i < 300; ++i) ::usleep(100000);
        ::_exit(0);
    }
    // Registration happens in the child at its own pace. Without this wait the kill could run
    // before there is a window to find.
    EXPECT_TRUE(testsupport::WaitUntil([] { return platform::FindWindowOfClass(L"Zarix_Test_Class"); },
                                       std::chrono::seconds(5)));
    EXPECT_TRUE(CUtility::KillProcessByWindowClass(L"Zarix_Test_Class"));
    int status = 0;
    // Waiting collects the child and tells how it ended. A child that left through its own
    // _exit(0) would not count as signalled, so the check proves that the kill did it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The host had no chance to clean up after SIGKILL, yet its window must no longer be found.
    EXPECT_FALSE(platform::FindWindowOfClass(L"Zarix_Test_Class"));
}

TEST(ServiceControl, RequestsAreSentOnlyFromTheirState) {
    TempDir dir;
    platform::FakeServiceManager fake(dir.path());
    // The manager is installed for the whole process as a plain pointer to a local object. It is
    // set back to null at the end, before fake and unreachable go out of scope.
    platform::SetServiceManager(&fake);
    // What IsServiceRunning answers and writes to standard output.
    auto running = [](bool* answer) {
        // The printed text is the return value of the helper, so the answer of the call travels
        // through the pointer.
        testing::internal::CaptureStdout();
        *answer = CUtility::IsServiceRunning();
        return testing::internal::GetCapturedStdout();
    };
    // Starting from true, the false expected below can only come from the call.
    bool answer = true;
    // Not installed: nothing can be asked.
    EXPECT_EQ(running(&answer), "OpenService failed (2)\n");
    EXPECT_FALSE(answer);
    EXPECT_FALSE(CUtility::StartServiceIfStopped());
    platform::ServiceConfig config;
    config.name = "ZarixPrinterService";
    config.program = "/opt/zarix/ZarixPrinterService";
    ASSERT_TRUE(fake.Install(config));

    // Start and stop both succeed from Stopped and Running, because the goal is either reached
    // already or can be asked for. A request goes out only where it changes something: start from
    // Stopped, stop from Running. From the pending and paused states both fail and send nothing.
    // Running is answered for each state except Stopped and StopPending.
    const struct {
        ServiceState state;
        bool running, start, startSent, stop, stopSent;
    } cases[] = {
        {ServiceState::Stopped, false, true, true, true, false},
        {ServiceState::Running, true, true, false, true, true},
        {ServiceState::StartPending, true, false, false, false, false},
        {ServiceState::StopPending, false, false, false, false, false},
        {ServiceState::Paused, true, false, false, false, false},
        {ServiceState::PausePending, true, false, false, false, false},
        {ServiceState::ContinuePending, true, false, false, false, false},
    };
    auto count = [&](const std::string& call) {
        int n = 0;
        // rfind with position 0 can match only at the start, so this is a prefix test; its result
        // adds 0 or 1.
        for (const auto& c : fake.Calls("ZarixPrinterService")) n += c.rfind(call, 0) == 0;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ServiceStateName(c.state));
        ASSERT_TRUE(fake.SetState("ZarixPrinterService", c.state));
        EXPECT_EQ(running(&answer), "Service status: ");
        EXPECT_EQ(answer, c.running);
        // The fake keeps its list of calls from case to case, so only the growth since this point
        // is compared.
        int starts = count("start"), stops = count("stop");
        EXPECT_EQ(CUtility::StartServiceIfStopped(), c.start);
        EXPECT_EQ(count("start") - starts, c.startSent ? 1 : 0);
        // The start request may have moved the service out of the state of this case, so the state
        // is set again before stop is tried.
        ASSERT_TRUE(fake.SetState("ZarixPrinterService", c.state));
        EXPECT_EQ(CUtility::StopServiceIfRunning(), c.stop);
        EXPECT_EQ(count("stop") - stops, c.stopSent ? 1 : 0);
    }
    // A state that cannot be read.
    std::ofstream(dir / "ZarixPrinterService.state") << "sideways";
    // The state file was overwritten with a word that names no state. The failure is printed after
    // the usual prefix, on the same line, because the prefix is written before the query's outcome
    // is known to be bad.
    EXPECT_EQ(running(&answer), "Service status: QueryServiceStatusEx failed (5)\n");
    EXPECT_FALSE(answer);
    // No manager to ask.
    struct Unreachable : platform::FakeServiceManager {
        using FakeServiceManager::FakeServiceManager;
        // Only the query differs from the fake. It reports that the failure came at the manager,
        // before any service was opened, which selects another message than the missing service
        // above.
        platform::ServiceQuery Query(const std::string&) override {
            platform::ServiceQuery q;
            q.failedAt = platform::ServiceQuery::Manager;
            q.error = 1;
            return q;
        }
    } unreachable(dir.path());
    platform::SetServiceManager(&unreachable);
    EXPECT_EQ(running(&answer), "OpenSCManager failed (1)\n");
    EXPECT_FALSE(answer);
    platform::SetServiceManager(nullptr);
}

// Program folder and registry both live in temporary folders for these tests. The program folder
// is process-wide state, so TearDown resets it; that runs before the members are destroyed, and no
// later test is left with a deleted path.
class ProgramFolder : public ::testing::Test {
protected:
    TempDir program;
    TempDir registry;
    ScopedEnv reg{"ZARIX_REGISTRY_ROOT", registry.path()};
    void SetUp() override { CUtility::SetProgramDirForTest(program.W()); }
    void TearDown() override { CUtility::SetProgramDirForTest(L""); }
};

TEST_F(ProgramFolder, RegistryTextsAndJsonPaths) {
    // The second argument is the fallback for a name that is not recognised. The short form HKCU
    // is such a name, so the fallback comes back.
    EXPECT_EQ(CUtility::RegRootFromName(L"HKEY_CURRENT_USER", HKEY_LOCAL_MACHINE), HKEY_CURRENT_USER);
    EXPECT_EQ(CUtility::RegRootFromName(L"HKCU", HKEY_LOCAL_MACHINE), HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, L"Software\\Tools", L"Path", L"/opt/tools"));
    ASSERT_TRUE(WriteRegDword(HKEY_LOCAL_MACHINE, L"Software\\Tools", L"Build", 42));
    EXPECT_EQ(CUtility::ReadRegText(HKEY_LOCAL_MACHINE, L"Software\\Tools", L"Path").str(), L"/opt/tools");
    // A number is returned as decimal text, so callers can treat both kinds of value alike.
    EXPECT_EQ(CUtility::ReadRegText(HKEY_LOCAL_MACHINE, L"Software\\Tools", L"Build").str(), L"42");
    EXPECT_EQ(CUtility::ReadRegText(HKEY_LOCAL_MACHINE, L"Software\\None", L"Path").str(), L"");

    // Each object in the data array adds one piece, either a registry value or its mainName, and
    // the pieces are joined with a single slash: "a/" and "b" give a/b. The element 7 is no object
    // and is skipped. Anything but an array under data gives an empty path. In the raw strings,
    // the doubled backslash is the JSON escape for one.
    const struct {
        const char* json;
        const wchar_t* path;
    } cases[] = {
        {R"({"data":[{"hKey":"HKEY_LOCAL_MACHINE","subKey":"Software\\Tools","valueName":"Path"},{"mainName":"app"}]})",
         L"/opt/tools/app"},
        {R"({"data":[{"mainName":"a/"},{"mainName":"b"},7,{"mainName":"c"}]})", L"a/b/c"},
        {R"({"data":{"mainName":"a"}})", L""},
        {R"([1,2])", L""},
        {"not json", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(CUtility::ResolvePathFromJson(c.json).str(), c.path) << c.json;

    EXPECT_EQ(CUtility::GetMinVersion(R"({"minVersion":"1.2.3"})").str(), L"1.2.3");
    EXPECT_EQ(CUtility::GetMinVersion(R"({"minVersion":5})").str(), L"");
    EXPECT_EQ(CUtility::GetMinVersion("[]").str(), L"");

    EXPECT_EQ(CUtility::ReadTgcBinary(), "");
    platform::RegValue tgc;
    tgc.type = platform::RegType::Binary;
    // The explicit length 4 keeps the bytes after the embedded zero. Built from the literal alone,
    // the text would end after t.
    tgc.bytes = std::string("t\0g\xFF", 4);
    ASSERT_TRUE(platform::Registry::WriteValue(
        HKEY_CURRENT_USER, L"Software\\Zarix Software\\UserSystem\\Info", L"TGCBinary", tgc));
    EXPECT_EQ(CUtility::ReadTgcBinary(), tgc.bytes);
}

TEST_F(ProgramFolder, ShortcutsResourcesAndVersions) {
    TempDir home;
    // The user's desktop and the common shortcut folder are both temporary, so nothing lands on a
    // real desktop.
    ScopedEnv h("HOME", home.path()), x("XDG_CONFIG_HOME", std::nullopt);
    TempDir common;
    ScopedEnv c("ZARIX_COMMON_SHORTCUT_DIR", common.path());
    std::filesystem::create_directories(home / "Desktop");

    EXPECT_FALSE(CUtility::IsDesktopShortcutPresent());
    EXPECT_TRUE(CUtility::CreateLedgemarkShortcut());
    EXPECT_EQ(platform::ShortcutTarget(home / "Desktop", "岚柯文档卫士"), program / "ZarixLedgemark");
    // The shortcut is removed so that its absence further down proves that the second call wrote
    // none.
    std::filesystem::remove(platform::ShortcutPath(home / "Desktop", "岚柯文档卫士"));
    // With the desktop program's own shortcut there, nothing is written.
    platform::Shortcut own{"岚柯智慧打印", "/opt/zarix/ZarixPrinter", {}, "", ""};
    ASSERT_TRUE(platform::CreateShortcut(common.path(), own));
    EXPECT_TRUE(CUtility::IsDesktopShortcutPresent());
    // Success here means that a shortcut is in place, not that one was made.
    EXPECT_TRUE(CUtility::CreateLedgemarkShortcut());
    EXPECT_FALSE(platform::ShortcutExists(home / "Desktop", "岚柯文档卫士"));

    // A resource is a file found by its type as folder and its number as name. The type must be a
    // plain name, so ".." is refused, and an empty file counts as a failure just like a missing
    // one.
    std::filesystem::create_directories(program / "resources/PDF");
    program.Write("resources/PDF/101.pdf", "%PDF-1.7 sample");
    program.Write("resources/PDF/102.pdf", "");
    std::wstring out = program.W("out.pdf");
    EXPECT_TRUE(CUtility::ExtractResourceToFile(out, L"PDF", 101));
    EXPECT_EQ(coretest::ReadBytes(program / "out.pdf"), "%PDF-1.7 sample");
    EXPECT_FALSE(CUtility::ExtractResourceToFile(out, L"PDF", 102));  // empty
    EXPECT_FALSE(CUtility::ExtractResourceToFile(out, L"PDF", 103));  // missing
    EXPECT_FALSE(CUtility::ExtractResourceToFile(out, L"..", 101));

    // The file holds a single x, so the version cannot come from its content: it is the version of
    // this build. The PDF below resources exists too, but has no version text.
    program.Write("ZarixPrinter", "x");
    EXPECT_EQ(CUtility::GetFileVersionText(SOUI::SStringW(program.W("ZarixPrinter"))).str(),
              Utf8ToWide(ZARIX_FILE_VERSION));
    EXPECT_EQ(CUtility::GetFileVersionText(SOUI::SStringW(program.W("missing"))).str(), L"");
    EXPECT_EQ(CUtility::GetFileVersionText(SOUI::SStringW(home.W("x"))).str(), L"");
    EXPECT_EQ(CUtility::GetFileVersionText(SOUI::SStringW(program.W("resources/PDF/101.pdf"))).str(), L"");
}

// ---- Detached signatures ---------------------------------------------------

struct Key {
    // Owned by this struct. Freeing a null key is allowed, so a Key whose generation failed can be
    // destroyed as well.
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
    std::string PublicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, pkey);
        char* data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        // The data pointer leads into memory of the BIO, so the text has to be copied before
        // BIO_free.
        std::string pem(data, static_cast<size_t>(n));
        BIO_free(bio);
        return pem;
    }
    // Returns the signature bytes, or an empty string if signing cannot be set up. With digest
    // false no hash is named, as Ed25519 requires, because it hashes the message itself.
    std::string Sign(const std::string& bytes, bool digest) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t n = 0;
        std::string sig;
        if (EVP_DigestSignInit(ctx, nullptr, digest ? EVP_sha256() : nullptr, nullptr, pkey) == 1 &&
            EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size()) == 1) {
            // The first call only gave an upper bound. An ECDSA signature varies in length, so the
            // second call sets n to the bytes really written and the string is cut to that.
            sig.resize(n);
            EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                           reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            sig.resize(n);
        }
        EVP_MD_CTX_free(ctx);
        return sig;
    }
};

class Signatures : public ::testing::Test {
protected:
    TempDir dir;
    // Empty until UseKey is called, which lets a test check the built-in key first.
    std::optional<ScopedEnv> settings;

    void UseKey(const std::string& pem) {
        std::string escaped;
        // A JSON string may not contain raw line breaks, so those of the PEM text become the two
        // characters \n. The rest of a PEM text needs no escape.
        for (char c : pem) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        dir.Write("settings.json", "{\"signingPublicKey\":\"" + escaped + "\"}");
        // A second call destroys the earlier override before the new one is made, so overrides do
        // not stack. Reload has to come last, when both the file and the variable are in place.
        settings.emplace("ZARIX_SETTINGS", dir / "settings.json");
        BuildSettings::Reload();
    }
    void TearDown() override {
        // The override must be gone before Reload, or the test's key would be read again and stay
        // in force for later tests.
        settings.reset();
        BuildSettings::Reload();
    }
};

TEST_F(Signatures, OnlyAValidSignatureByTheConfiguredKeyPasses) {
    Key maker, other;
    maker.pkey = EVP_EC_gen("P-256");
    other.pkey = EVP_EC_gen("P-256");
    ASSERT_TRUE(maker.pkey && other.pkey);
    std::string body(200000, 'z');
    std::wstring file = Utf8ToWide(dir.Write("setup.bin", body));

    // The built-in key signed nothing here.
    dir.Write("setup.bin.sig", maker.Sign(body, true));
    EXPECT_FALSE(CUtility::IsSignedByMaker(file));

    UseKey(maker.PublicPem());
    EXPECT_TRUE(CUtility::IsSignedByMaker(file));
    dir.Write("setup.bin", body + "!");
    EXPECT_FALSE(CUtility::IsSignedByMaker(file));  // changed after signing
    // The content is restored before the signature is swapped, so each refusal has one cause.
    dir.Write("setup.bin", body);
    dir.Write("setup.bin.sig", other.Sign(body, true));
    EXPECT_FALSE(CUtility::IsSignedByMaker(file));  // someone else's key
    std::filesystem::remove(dir / "setup.bin.sig");
    EXPECT_FALSE(CUtility::IsSignedByMaker(file));                  // no signature
    EXPECT_FALSE(CUtility::IsSignedByMaker(dir.W("missing.bin")));  // fails closed
    // This signature is valid for empty content. A check that took an unreadable file for an empty
    // one would accept it.
    dir.Write("missing.bin.sig", maker.Sign("", true));
    EXPECT_FALSE(CUtility::IsSignedByMaker(dir.W("missing.bin")));

    Key ed;
    ed.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_TRUE(ed.pkey);
    UseKey(ed.PublicPem());
    dir.Write("setup.bin.sig", ed.Sign(body, false));
    EXPECT_TRUE(CUtility::IsSignedByMaker(file));
    // The signature beside the file passed a moment ago, so only the unusable key can cause the
    // refusal.
    UseKey("not a key");
    EXPECT_FALSE(CUtility::IsSignedByMaker(file));
}

// A signature file far larger than any signature of the key is refused
// without being read into memory.
TEST_F(Signatures, AHugeSignatureFileIsRefusedUnread) {
    Key maker;
    maker.pkey = EVP_EC_gen("P-256");
    ASSERT_TRUE(maker.pkey);
    UseKey(maker.PublicPem());
    const std::string body(1000, 'z');
    const std::wstring file = Utf8ToWide(dir.Write("setup.bin", body));
    // A valid signature and then 256 MiB of holes (no disk used).
    const std::string sig = dir.Write("setup.bin.sig", maker.Sign(body, true));
    // Passing first shows that key, content and signature fit, which leaves the size as the reason
    // for the refusal below.
    ASSERT_TRUE(CUtility::IsSignedByMaker(file));
    // Growing the file to 268435456 bytes leaves the valid signature at its start, so reading just
    // the beginning would not reveal the change.
    ASSERT_EQ(::truncate(sig.c_str(), 256L << 20), 0);
    struct rusage before {
    }, after{};
    ::getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(CUtility::IsSignedByMaker(file));
    ::getrusage(RUSAGE_SELF, &after);
    // Linux counts ru_maxrss in KiB, so the limit is 32768 KiB, or 32 MiB. Loading the 256 MiB
    // file would go far beyond it.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32L << 10) << "peak grew by KiB";
}

// Threads left running when the program returns from main (a task blocked in
// a transfer) still read the settings while the process is taken down.
TEST(BuildSettingsAtExit, StayReadableWhileTheProcessEnds) {
    // In this style the child runs the test program afresh instead of carrying on from a fork of a
    // process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            BuildSettings::Reload();
            for (int i = 0; i < 2; ++i) {
                // The threads are detached and never stop, so they are still reading while exit(0)
                // runs the static destructors. The short sleep lets them get going first.
                std::thread([] {
                    for (;;) {
                        // An empty host means the settings were already torn down. _exit ends the
                        // process at once with code 3, which the expected code 0 exposes, as it
                        // would a crash.
                        if (BuildSettings::Get("apiHost").empty()) _exit(3);
                        BuildSettings::GetList("connectTo");
                    }
                }).detach();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
