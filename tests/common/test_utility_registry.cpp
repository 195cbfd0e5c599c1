// Registry helpers over temporary registry stores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>

#include "common/bufferfuncs.h"
#include "common/utility.h"
#include "tests/common/coretesthelpers.h"

namespace {

// Each test gets a fresh fixture, so keys written by one test are not seen by the next. The order
// of the members matters: dir has to exist before root points the registry at it, and on the way
// out root is destroyed first, while the folder is still there.
class RegistryHelpers : public ::testing::Test {
protected:
    coretest::TempDir dir;
    coretest::ScopedEnv root{"ZARIX_REGISTRY_ROOT", dir.path()};
};

TEST_F(RegistryHelpers, UuidBufferReadsTheMachineValue) {
    wchar_t buf[261];
    // The filler gives the empty result below its meaning: with each slot set to x, the first
    // character can be a terminator only if the call wrote one.
    std::wmemset(buf, L'x', 261);
    // A missing key or value is an empty text, and still a success.
    EXPECT_EQ(ReadRegUuidToBuffer(L"Software\\Zarix Software", nullptr, buf), kBufferOk);
    EXPECT_STREQ(buf, L"");
    EXPECT_EQ(ReadRegUuidToBuffer(nullptr, nullptr, buf), kBufferNullArg);
    EXPECT_EQ(ReadRegUuidToBuffer(L"Software", nullptr, nullptr), kBufferNullArg);

    ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, L"Software\\Zarix Software", L"UUID", L"ab+c/d"));
    EXPECT_EQ(ReadRegUuidToBuffer(L"Software\\Zarix Software", L"ignored", buf), kBufferOk);
    EXPECT_STREQ(buf, L"ab+c/d");
    // Only the machine root is read.
    ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, L"Software\\Other", L"UUID", L"user"));
    EXPECT_EQ(ReadRegString(L"Software\\Other", L"UUID"), L"");

    // 261 letters and a terminator need 262 slots, one more than buf has. The refused call must
    // leave the old text alone, so four letters and their terminator are put there first.
    ASSERT_TRUE(WriteRegString(HKEY_LOCAL_MACHINE, L"Software\\Long", L"UUID", std::wstring(261, L'u')));
    std::wmemcpy(buf, L"kept", 5);
    EXPECT_EQ(ReadRegUuidToBuffer(L"Software\\Long", nullptr, buf), kBufferTooSmall);
    EXPECT_STREQ(buf, L"kept");
}

TEST_F(RegistryHelpers, ValuesRoundTripInBothForms) {
    // The helpers take the root first or the path first. Mixing both orders shows that they reach
    // the same store. 4000000000 lies above 2147483647, so a trip through a signed number would
    // show.
    EXPECT_TRUE(CreateRegKey(HKEY_CURRENT_USER, L"Software\\A\\B"));
    EXPECT_TRUE(WriteRegString(L"Software\\A", HKEY_CURRENT_USER, L"empty", L""));
    EXPECT_TRUE(RegValueExists(L"Software\\A", HKEY_CURRENT_USER, L"empty"));
    EXPECT_TRUE(WriteRegDword(HKEY_CURRENT_USER, L"Software\\A", L"n", 4000000000u));

    uint32_t n = 7;
    EXPECT_EQ(ReadRegDword(L"Software\\A", HKEY_CURRENT_USER, L"n", &n), kBufferOk);
    EXPECT_EQ(n, 4000000000u);
    // n still holds 4000000000, so the 0 checked next was written by this call. A missing value
    // counts as success, and the result code alone does not tell it from a stored zero.
    EXPECT_EQ(ReadRegDword(L"Software\\A", HKEY_CURRENT_USER, L"missing", &n), kBufferOk);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ReadRegDword(L"Software\\A", HKEY_CURRENT_USER, L"n", nullptr), kBufferNullArg);
    // A string is no number.
    EXPECT_EQ(ReadRegDword(HKEY_CURRENT_USER, L"Software\\A", L"empty"), 0u);

    DeleteRegValue(HKEY_CURRENT_USER, L"Software\\A", L"empty");
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, L"Software\\A", L"empty"));
    EXPECT_FALSE(WriteRegString(nullptr, HKEY_CURRENT_USER, L"x", L"y"));
}

TEST_F(RegistryHelpers, EnumerationFillsSlotsOnlyWhenAllFit) {
    for (const wchar_t* k : {L"Root\\one", L"Root\\two", L"Root\\three"})
        ASSERT_TRUE(CreateRegKey(HKEY_CURRENT_USER, k));

    wchar_t* slots[2] = {static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * 4)), nullptr};
    std::wmemcpy(slots[0], L"old", 4);
    unsigned int count = 0;
    // Three names do not fit two slots: the call answers 1, still reports the 3 that are needed,
    // and leaves both slots as they were.
    EXPECT_EQ(EnumRegSubKeys(L"Root", HKEY_CURRENT_USER, slots, 2, &count), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(slots[0], L"old");
    EXPECT_EQ(slots[1], nullptr);
    FreeSplitBuffer(slots, 2);

    wchar_t* more[4] = {static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * 4)), nullptr, nullptr, nullptr};
    std::wmemcpy(more[0], L"old", 4);
    // With room for all, the old text in slot 0 is replaced. The names are sorted before comparing
    // because the test relies on no order.
    EXPECT_EQ(EnumRegSubKeys(L"Root", HKEY_CURRENT_USER, more, 4, &count), 0);
    EXPECT_EQ(count, 3u);
    std::vector<std::wstring> got(more, more + 3);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::wstring>{L"one", L"three", L"two"}));
    EXPECT_EQ(more[3], nullptr);
    FreeSplitBuffer(more, 4);

    // A missing key has no names; the list form says it could not be opened.
    EXPECT_EQ(EnumRegSubKeys(L"Nowhere", HKEY_CURRENT_USER, more, 4, &count), 0);
    EXPECT_EQ(count, 0u);
    std::vector<std::wstring> names{L"kept"};
    EXPECT_FALSE(EnumRegSubKeys(HKEY_CURRENT_USER, L"Nowhere", names));
    EXPECT_TRUE(EnumRegSubKeys(HKEY_CURRENT_USER, L"Root", names));
    EXPECT_EQ(names.size(), 4u);  // appended, not cleared

    ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, L"Root", L"s", L"t"));
    ASSERT_TRUE(WriteRegDword(HKEY_CURRENT_USER, L"Root", L"d", 1));
    uint32_t type = 0;
    std::vector<std::wstring> values;
    EXPECT_TRUE(EnumRegValueNames(HKEY_CURRENT_USER, L"Root", &type, values));
    EXPECT_EQ(values.size(), 2u);
    EXPECT_TRUE(type == REG_SZ || type == REG_DWORD);
}

TEST_F(RegistryHelpers, DeleteKeyTreeRemovesEverythingBelow) {
    // The value sits two levels below the key that is deleted. T itself survives and can still be
    // listed, now without names, and a second delete of T\a fails because the key is gone.
    ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, L"T\\a\\b\\c", L"v", L"1"));
    ASSERT_TRUE(WriteRegDword(HKEY_CURRENT_USER, L"T\\a", L"n", 2));
    ASSERT_TRUE(WriteRegString(HKEY_CURRENT_USER, L"Keep", L"v", L"1"));
    EXPECT_TRUE(DeleteRegKeyTree(HKEY_CURRENT_USER, L"T\\a"));
    EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, L"T\\a\\b\\c", L"v"));
    std::vector<std::wstring> names;
    EXPECT_TRUE(EnumRegSubKeys(HKEY_CURRENT_USER, L"T", names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(DeleteRegKeyTree(HKEY_CURRENT_USER, L"T\\a"));
    // The whole root is never wiped by an empty name.
    EXPECT_FALSE(DeleteRegKeyTree(HKEY_CURRENT_USER, L""));
    EXPECT_TRUE(RegValueExists(HKEY_CURRENT_USER, L"Keep", L"v"));
}

}  // namespace
