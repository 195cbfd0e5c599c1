#include <gtest/gtest.h>

#include "common/textencoding.h"

TEST(TextEncoding, CodePages) {
    // 936 (GBK): 中文
    EXPECT_EQ(WideToCodePage(L"中文", 936), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(CodePageToWide("\xD6\xD0\xCE\xC4", 936), L"中文");
    // 28591 (Latin 1) maps every byte to the code point of the same value.
    EXPECT_EQ(CodePageToWide("\xE9\x41", 28591), L"\xE9" L"A");
    EXPECT_EQ(WideToCodePage(L"\xE9", 28591), "\xE9");
    // 0 and 65001 are UTF-8 here.
    EXPECT_EQ(WideToCodePage(L"中", 0), "\xE4\xB8\xAD");
    EXPECT_EQ(CodePageToWide("\xE4\xB8\xAD", 65001), L"中");
    // What a code page cannot hold becomes "?", one per character.
    EXPECT_EQ(WideToCodePage(L"a中b", 28591), "a?b");
    EXPECT_EQ(WideToCodePage(L"😀x", 936), "?x");
    // Invalid input bytes become U+FFFD; zero bytes are data.
    EXPECT_EQ(CodePageToWide(std::string("a\0\xFF", 3), 936), std::wstring(L"a\0\xFFFD", 3));
    // An unknown code page gives nothing.
    EXPECT_EQ(CodePageToWide("abc", 99999), L"");
    EXPECT_EQ(WideToCodePage(L"abc", 99999), "");
    EXPECT_EQ(Utf8ToWide(std::string("x\0y", 3)), std::wstring(L"x\0y", 3));
    EXPECT_EQ(WideToUtf8(std::wstring(L"x\0y", 3)), std::string("x\0y", 3));
}
