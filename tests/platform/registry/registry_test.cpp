/*
 * Tests a registry kept in JSON files, one for each root used here, by writing through the static
 * Registry calls and reading back through others, or by looking at the file itself. The fixture
 * points ZARIX_REGISTRY_ROOT at a new temporary folder before each test body, so its tests start
 * without keys and leave the machine's own files alone. The last test does without the fixture: it
 * removes that variable to see the default paths, and has to undo by hand what it sets in
 * Registry.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/platform/process/testenv.h"

using namespace platform;

namespace {

const RegRoot CU = RegRoot::CurrentUser;
const RegRoot LM = RegRoot::LocalMachine;
const std::wstring kZarix = L"Software\\Zarix Software";

class RegistryTest : public ::testing::Test {
protected:
    // The order of these two members matters: tmp must exist before root takes its path, and as
    // members are destroyed in reverse, the variable is dealt with before the folder.
    testenv::TempDir tmp;
    testenv::ScopedEnv root{"ZARIX_REGISTRY_ROOT", tmp.path()};
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes) {
    ASSERT_TRUE(Registry::WriteString(LM, kZarix, L"UUID", L"ab+c/d e"));
    ASSERT_TRUE(Registry::WriteDword(CU, L"Software\\Zarix Software\\UserSystem", L"Count", 0xFFFFFFFFu));
    ASSERT_TRUE(Registry::WriteString(CU, kZarix, L"Empty", L""));

    std::wstring text;
    uint32_t number = 0;
    ASSERT_TRUE(Registry::ReadString(LM, kZarix, L"UUID", &text));
    EXPECT_EQ(text, L"ab+c/d e");
    ASSERT_TRUE(Registry::ReadDword(CU, L"Software\\Zarix Software\\UserSystem", L"Count", &number));
    EXPECT_EQ(number, 0xFFFFFFFFu);
    // text still holds the value read before, so this also shows that reading an empty string
    // overwrites the output.
    ASSERT_TRUE(Registry::ReadString(CU, kZarix, L"Empty", &text));
    EXPECT_EQ(text, L"");
    EXPECT_TRUE(Registry::ValueExists(CU, kZarix, L"Empty"));

    // Hives are separate; types are kept.
    EXPECT_FALSE(Registry::ReadString(CU, kZarix, L"UUID", &text));
    // Reading under another type fails; a string is not converted to a number, nor a number to a
    // string.
    EXPECT_FALSE(Registry::ReadDword(LM, kZarix, L"UUID", &number));
    EXPECT_FALSE(Registry::ReadString(CU, L"Software\\Zarix Software\\UserSystem", L"Count", &text));
    EXPECT_FALSE(Registry::ReadString(LM, L"Software\\Missing", L"UUID", &text));
    EXPECT_FALSE(Registry::ValueExists(LM, kZarix, L"Missing"));
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndPathsIgnoreEmptyParts) {
    ASSERT_TRUE(Registry::WriteString(CU, L"Software\\Zarix Software\\Info", L"TGCBinary", L"v1"));
    std::wstring text;
    // Leading, doubled and trailing backslashes make empty parts, which are skipped.
    ASSERT_TRUE(Registry::ReadString(CU, L"\\SOFTWARE\\zarix software\\\\INFO\\", L"tgcbinary", &text));
    EXPECT_EQ(text, L"v1");
    // Rewriting under another case replaces the value, not a second one.
    ASSERT_TRUE(Registry::WriteDword(CU, L"software\\ZARIX SOFTWARE\\info", L"TGCBINARY", 7));
    std::vector<std::wstring> names;
    std::vector<RegType> types;
    ASSERT_TRUE(Registry::EnumValueNames(CU, L"Software\\Zarix Software\\Info", &names, &types));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], L"TGCBINARY");
    EXPECT_EQ(types[0], RegType::Dword);
    std::vector<std::wstring> keys;
    ASSERT_TRUE(Registry::EnumSubKeys(CU, L"Software", &keys));
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"Zarix Software"}));  // the case it was created with
}

TEST_F(RegistryTest, EnumerationAppendsAndTellsAMissingKey) {
    ASSERT_TRUE(Registry::CreateKey(CU, kZarix + L"\\B"));
    ASSERT_TRUE(Registry::CreateKey(CU, kZarix + L"\\A"));
    ASSERT_TRUE(Registry::CreateKey(CU, kZarix + L"\\A"));  // opened, not doubled
    ASSERT_TRUE(Registry::WriteString(CU, kZarix + L"\\打印", L"x", L"y"));
    std::vector<std::wstring> keys = {L"kept"};
    ASSERT_TRUE(Registry::EnumSubKeys(CU, kZarix, &keys));
    // "kept" shows that the call appends to the vector. A comes before B although B was created
    // first, so the order is not that of creation.
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"kept", L"A", L"B", L"打印"}));
    std::vector<std::wstring> none;
    EXPECT_FALSE(Registry::EnumSubKeys(CU, L"Software\\Nothing", &none));
    EXPECT_FALSE(Registry::EnumValueNames(CU, L"Software\\Nothing", &none));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(Registry::KeyExists(CU, kZarix + L"\\A"));
    EXPECT_FALSE(Registry::KeyExists(CU, kZarix + L"\\C"));
}

TEST_F(RegistryTest, DeletingTreesAndValues) {
    ASSERT_TRUE(Registry::WriteString(CU, kZarix + L"\\T\\A\\Deep", L"v", L"1"));
    ASSERT_TRUE(Registry::WriteDword(CU, kZarix + L"\\T", L"n", 1));
    ASSERT_TRUE(Registry::WriteDword(CU, kZarix, L"keep", 2));

    // The lower-case name removes the key written as T, with its value and everything below it.
    EXPECT_TRUE(Registry::DeleteKeyTree(CU, kZarix + L"\\t"));
    EXPECT_FALSE(Registry::KeyExists(CU, kZarix + L"\\T\\A\\Deep"));
    EXPECT_FALSE(Registry::KeyExists(CU, kZarix + L"\\T"));
    EXPECT_TRUE(Registry::ValueExists(CU, kZarix, L"keep"));
    EXPECT_FALSE(Registry::DeleteKeyTree(CU, kZarix + L"\\T"));

    // The root itself is never wiped by an empty key name.
    EXPECT_FALSE(Registry::DeleteKeyTree(CU, L""));
    // A lone backslash has only empty parts, so it amounts to the empty key name above.
    EXPECT_FALSE(Registry::DeleteKeyTree(CU, L"\\"));
    EXPECT_TRUE(Registry::ValueExists(CU, kZarix, L"keep"));

    EXPECT_TRUE(Registry::DeleteValue(CU, kZarix, L"KEEP"));
    EXPECT_FALSE(Registry::DeleteValue(CU, kZarix, L"keep"));
    // The key outlives its last value.
    EXPECT_TRUE(Registry::KeyExists(CU, kZarix));
}

TEST_F(RegistryTest, RawDataAtFullSize) {
    RegValue bin;
    bin.type = RegType::Binary;
    // The cast keeps the low eight bits, so the 1000 bytes run through all 256 values several
    // times, including zero and bytes that are not valid UTF-8.
    for (int i = 0; i < 1000; ++i) bin.bytes.push_back(static_cast<char>(i));
    ASSERT_TRUE(Registry::WriteValue(CU, L"Software\\Zarix Software\\UserSystem\\Info", L"TGCBinary", bin));
    std::string data;
    ASSERT_TRUE(Registry::ReadData(CU, L"Software\\Zarix Software\\UserSystem\\Info", L"TGCBinary", &data));
    EXPECT_EQ(data, bin.bytes);
    ASSERT_TRUE(Registry::WriteDword(CU, kZarix, L"n", 0x01020304));
    ASSERT_TRUE(Registry::ReadData(CU, kZarix, L"n", &data));
    // The number's raw data is its four bytes with the lowest first: 0x01020304 gives 04 03 02 01.
    EXPECT_EQ(data, std::string("\x04\x03\x02\x01", 4));
    std::wstring longText(5000, L'u');
    ASSERT_TRUE(Registry::WriteString(LM, kZarix, L"UUID", longText));
    std::wstring text;
    ASSERT_TRUE(Registry::ReadString(LM, kZarix, L"UUID", &text));
    EXPECT_EQ(text, longText);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            // Each thread has its own range of names, 0 to 11, 100 to 111 and so on, so 4 times 12
            // gives 48 different values. They share one hive, and a writer that overwrote
            // another's change would lower the count.
            for (int i = 0; i < 12; ++i)
                Registry::WriteDword(CU, L"Software\\Zarix Software\\W", L"v" + std::to_wstring(t * 100 + i),
                                     i);
        });
    }
    for (auto& w : writers) w.join();
    std::vector<std::wstring> names;
    ASSERT_TRUE(Registry::EnumValueNames(CU, L"Software\\Zarix Software\\W", &names));
    EXPECT_EQ(names.size(), 48u);
}

TEST_F(RegistryTest, FilesArePrivateForTheUserAndReadableForTheMachine) {
    ASSERT_TRUE(Registry::WriteDword(CU, kZarix, L"n", 1));
    ASSERT_TRUE(Registry::WriteDword(LM, kZarix, L"n", 1));
    // The user's hive is for its owner alone; the machine's can be read by other users too, but
    // written only by its owner.
    EXPECT_EQ(testenv::FileMode(Registry::HiveFile(CU)), 0600u);
    EXPECT_EQ(testenv::FileMode(Registry::HiveFile(LM)), 0644u);
}

TEST_F(RegistryTest, ADamagedHiveIsNeitherReadNorOverwritten) {
    std::string file = Registry::HiveFile(CU);
    // The JSON breaks off in the middle. Writing must fail as well, as saving a new hive over it
    // would lose whatever could still be recovered.
    testenv::WriteFile(file, "{\"keys\": {\"Software\": ", 0600);
    std::wstring text;
    EXPECT_FALSE(Registry::ReadString(CU, kZarix, L"x", &text));
    EXPECT_FALSE(Registry::WriteString(CU, kZarix, L"x", L"y"));
    EXPECT_FALSE(Registry::CreateKey(CU, kZarix));
    EXPECT_EQ(testenv::ReadFile(file), "{\"keys\": {\"Software\": ");

    // A key entry that is not an object counts as missing, without a crash.
    testenv::WriteFile(file, "{\"keys\": {\"Software\": 5}}", 0600);
    EXPECT_FALSE(Registry::KeyExists(CU, kZarix));
    // This file parses, but a number stands where the key should be, and the write does not
    // replace it.
    EXPECT_FALSE(Registry::WriteString(CU, kZarix, L"x", L"y"));
}

TEST(RegistryRoots, NamesAndDefaultFiles) {
    testenv::ScopedEnv root("ZARIX_REGISTRY_ROOT", std::nullopt);
    testenv::ScopedEnv config("XDG_CONFIG_HOME", "/home/u/.cfg");
    EXPECT_EQ(Registry::HiveFile(RegRoot::CurrentUser), "/home/u/.cfg/zarixprinter/registry.json");
    EXPECT_EQ(Registry::HiveFile(RegRoot::LocalMachine), "/etc/zarixprinter/registry.json");
    // Users has no default file, so its path is empty and writing fails until SetHiveFile gives it
    // one.
    EXPECT_EQ(Registry::HiveFile(RegRoot::Users), "");
    EXPECT_FALSE(Registry::WriteDword(RegRoot::Users, L"x", L"y", 1));
    Registry::SetHiveFile(RegRoot::Users, "/tmp/zx-users.json");
    EXPECT_EQ(Registry::HiveFile(RegRoot::Users), "/tmp/zx-users.json");
    // The path is set on Registry, not on an object of this test, so it would otherwise stay in
    // force for tests that run later.
    Registry::SetHiveFile(RegRoot::Users, "");
    EXPECT_EQ(Registry::HiveFile(RegRoot::Users), "");

    const struct {
        const wchar_t* name;
        bool ok;
        RegRoot root;
    } cases[] = {
        {L"HKEY_CLASSES_ROOT", true, RegRoot::ClassesRoot},
        {L"HKEY_CURRENT_USER", true, RegRoot::CurrentUser},
        {L"HKEY_LOCAL_MACHINE", true, RegRoot::LocalMachine},
        {L"HKEY_USERS", true, RegRoot::Users},
        {L"HKEY_CURRENT_CONFIG", true, RegRoot::CurrentConfig},
        {L"HKLM", false, RegRoot::Users},
        {L"hkey_current_user", false, RegRoot::Users},
    };
    // Names must match in full and in case. r starts as Users, which the failing rows expect back:
    // a name that is not known leaves the output as it was.
    for (const auto& c : cases) {
        RegRoot r = RegRoot::Users;
        EXPECT_EQ(Registry::RootFromName(c.name, &r), c.ok) << c.name;
        EXPECT_EQ(r, c.root);
    }
}

}  // namespace
