#include "platform/namedobject/namedobject.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/namedobject/runtimedir.h"
#include "tests/platform/process/testenv.h"

using namespace platform;

namespace {

const std::wstring kStartEvent = L"Global\\ZarixPrinterStartEvent";

class NamedObjectTest : public ::testing::Test {
protected:
    testenv::TempDir tmp;
    testenv::ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.path()};
};

TEST_F(NamedObjectTest, HeldWhileTheObjectLivesAndFreeAfterwards) {
    EXPECT_FALSE(NamedObjectExists(kStartEvent));
    NamedObjectStatus st;
    auto obj = NamedObject::Create(kStartEvent, &st);
    ASSERT_TRUE(obj);
    EXPECT_EQ(st, NamedObjectStatus::Created);
    EXPECT_TRUE(NamedObjectExists(kStartEvent));
    EXPECT_FALSE(NamedObjectExists(L"Global\\ZarixPrinterServiceMutex"));

    // A second holder of the same name, even in this process, is refused.
    EXPECT_FALSE(NamedObject::Create(kStartEvent, &st));
    EXPECT_EQ(st, NamedObjectStatus::AlreadyExists);

    obj.reset();
    EXPECT_FALSE(NamedObjectExists(kStartEvent));
    EXPECT_TRUE(NamedObject::Create(kStartEvent, &st));
    EXPECT_EQ(st, NamedObjectStatus::Created);
}

// A second start asks whether the program runs before it hands its
// documents over: a held object answers at once, not after the time that
// Create gives probes to go away (100 ms).
TEST_F(NamedObjectTest, AHeldObjectIsReportedWithoutWaitingForProbes) {
    auto holder = NamedObject::Create(kStartEvent);
    ASSERT_TRUE(holder);
    for (int i = 0; i < 5; ++i) {
        NamedObjectStatus st;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(NamedObject::Create(kStartEvent, &st));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(st, NamedObjectStatus::AlreadyExists);
        EXPECT_LT(took.count(), 60) << "round " << i;
    }
}

TEST_F(NamedObjectTest, ProbesNeverMakeACreateFail) {
    // Exists takes a shared lock for a moment; a Create racing with probes
    // must still get the object rather than report a holder that is not there.
    std::atomic<bool> stop{false};
    std::thread prober([&] {
        while (!stop) NamedObjectExists(kStartEvent);
    });
    int created = 0;
    for (int i = 0; i < 200; ++i) {
        NamedObjectStatus st;
        auto obj = NamedObject::Create(kStartEvent, &st);
        if (obj)
            ++created;
        else
            ADD_FAILURE() << "Create failed on round " << i << " with status " << static_cast<int>(st);
    }
    stop = true;
    prober.join();
    EXPECT_EQ(created, 200);
}

TEST_F(NamedObjectTest, LockFilesLieInAPrivateFolder) {
    auto obj = NamedObject::Create(kStartEvent);
    ASSERT_TRUE(obj);
    std::string dir = tmp / "zarixprinter";
    EXPECT_EQ(testenv::FileMode(dir), 0700u);
    EXPECT_EQ(NamedObjectPath(kStartEvent), dir + "/ZarixPrinterStartEvent.lock");
    EXPECT_EQ(testenv::FileMode(dir + "/ZarixPrinterStartEvent.lock"), 0600u);
}

TEST_F(NamedObjectTest, AWideFolderIsNarrowedAndALinkIsRefused) {
    std::string dir = tmp / "zarixprinter";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    EXPECT_EQ(PrivateRuntimeDir(), dir);
    EXPECT_EQ(testenv::FileMode(dir), 0700u);

    testenv::TempDir other;
    testenv::ScopedEnv env("XDG_RUNTIME_DIR", other.path());
    ASSERT_EQ(symlink(dir.c_str(), (other / "zarixprinter").c_str()), 0);
    EXPECT_EQ(PrivateRuntimeDir(), "");
    NamedObjectStatus st;
    EXPECT_FALSE(NamedObject::Create(kStartEvent, &st));
    EXPECT_EQ(st, NamedObjectStatus::Failed);
    EXPECT_FALSE(NamedObjectExists(kStartEvent));
}

TEST_F(NamedObjectTest, AFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    std::string dir = tmp / "zarixprinter";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(PrivateRuntimeDir(), "");
    EXPECT_FALSE(NamedObject::Create(kStartEvent));
}

TEST_F(NamedObjectTest, WithoutXdgRuntimeDirTheUsersTmpFolderIsUsed) {
    testenv::ScopedEnv env("XDG_RUNTIME_DIR", std::nullopt);
    std::string dir = PrivateRuntimeDir();
    EXPECT_EQ(dir, "/tmp/zarixprinter-" + std::to_string(geteuid()));
    EXPECT_EQ(testenv::FileMode(dir), 0700u);
}

TEST(ObjectNameToStem, MapsNamesToSafeFileNames) {
    const struct {
        std::wstring name;
        std::string stem;
    } cases[] = {
        {L"Global\\ZarixPrinterStartEvent", "ZarixPrinterStartEvent"},
        {L"Local\\ZarixPrinterStartEvent", "ZarixPrinterStartEvent"},
        {L"{D4B19A2C-FC3A-4A10-ABB0-58D4E6905C8F}", "{D4B19A2C-FC3A-4A10-ABB0-58D4E6905C8F}"},
        {L"a/b", "a%2Fb"},
        {L"..", "%2E."},
        {L"Global\\..\\x", "%2E.%5Cx"},
        {L"a b", "a%20b"},
        {L"打", "%E6%89%93"},
        {L"", ""},
        {L"Global\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ObjectNameToStem(c.name), c.stem) << c.stem;
}

}  // namespace
