/*
 * Checks the string classes, the printf-style formatter, the UTF-8 conversions and the critical
 * section, none of which needs a window or fixture. The formatting tests compare whole results,
 * covering argument width, padding and long output. The string tests run edge arguments through
 * searching, cutting and replacing, where some steps work on the text left by the step before. The
 * conversion tests feed malformed bytes and expect replacement characters, and the last test has
 * four threads contend for one lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/soui/sconv.h"
#include "platform/soui/slock.h"
#include "platform/soui/sstring.h"

using SOUI::SStringA;
using SOUI::SStringW;

TEST(SStringFormat, WideFormatTakesWideStringsForPercentS) {
    SStringW s;
    // Plain %s and %c follow the width of the format string, here wide, and %S and %C take the
    // opposite one. The h and l prefixes fix the width whatever the format is.
    s.Format(L"%s|%S|%hs|%ls|%c|%C", L"宽", "窄", "h", L"l", L'字', 'n');
    EXPECT_EQ(s, L"宽|窄|h|l|字|n");
}

TEST(SStringFormat, NarrowFormatTakesNarrowStringsForPercentS) {
    SStringA s;
    s.Format("%s|%S|%ls|%c", "窄", L"宽", L"l", 'c');
    EXPECT_EQ(s, "窄|宽|l|c");
}

TEST(SStringFormat, NumbersWidthsAndPrecisions) {
    // Formatting happens while the table is built; the loop only compares. In the last row the
    // length modifiers cut the values down: 70000 - 65536 = 4464 for %hd and 300 - 256 = 44 for
    // %hhu. A null string prints as (null).
    struct Case {
        std::wstring got;
        const wchar_t* want;
    } cases[] = {
        {SOUI::FormatW(L"%d %i %u", -5, 7, 4294967295u), L"-5 7 4294967295"},
        {SOUI::FormatW(L"%lld %I64d %llu", -9223372036854775807LL - 1, 42LL, 18446744073709551615ULL),
         L"-9223372036854775808 42 18446744073709551615"},
        {SOUI::FormatW(L"%05d|%-5d|%+d|%x|%X|%#o", 42, 42, 42, 255, 255, 8), L"00042|42   |+42|ff|FF|010"},
        {SOUI::FormatW(L"%.2f|%8.3f|%e|%g", 3.14159, 2.5, 1.5, 0.0001), L"3.14|   2.500|1.500000e+00|0.0001"},
        {SOUI::FormatW(L"%*d|%.*s", 4, 7, 2, L"abcdef"), L"   7|ab"},
        {SOUI::FormatW(L"%5s|%-5s|%.1s", L"中文", L"ab", L"中文"), L"   中文|ab   |中"},
        {SOUI::FormatW(L"100%% %s", static_cast<const wchar_t*>(nullptr)), L"100% (null)"},
        {SOUI::FormatW(L"%zu %hd %hhu", static_cast<size_t>(12), 70000, 300), L"12 4464 44"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    // Width in a narrow format counts characters, not UTF-8 bytes.
    EXPECT_EQ(SOUI::FormatA("[%4s]", "中文"), "[  中文]");
}

TEST(SStringFormat, LongResultIsNotCut) {
    std::wstring big(100000, L'x');
    EXPECT_EQ(SOUI::FormatW(L"<%s>", big.c_str()).size(), big.size() + 2);
    EXPECT_EQ(SOUI::FormatA("%0600d", 1).size(), 600u);
}

TEST(SString, SubstringsClampOutOfRangeArguments) {
    SStringW s(L"abcdef");
    EXPECT_EQ(s.Left(2), L"ab");
    EXPECT_EQ(s.Left(100), L"abcdef");
    EXPECT_EQ(s.Left(-1), L"");
    EXPECT_EQ(s.Right(2), L"ef");
    EXPECT_EQ(s.Right(100), L"abcdef");
    EXPECT_EQ(s.Mid(4), L"ef");
    EXPECT_EQ(s.Mid(10), L"");
    EXPECT_EQ(s.Mid(1, 3), L"bcd");
    // A negative start moves to 0 while the count stays 2, giving "ab" rather than an empty
    // string.
    EXPECT_EQ(s.Mid(-3, 2), L"ab");
    EXPECT_EQ(s.Mid(4, 100), L"ef");
}

TEST(SString, SearchAndReplace) {
    SStringW s(L"a.b.c");
    EXPECT_EQ(s.Find(L'.'), 1);
    // The search starts at index 2, but the result still counts from the beginning of the string,
    // hence 3.
    EXPECT_EQ(s.Find(L'.', 2), 3);
    EXPECT_EQ(s.Find(L"b.c"), 2);
    EXPECT_EQ(s.Find(L"x"), -1);
    EXPECT_EQ(s.Find(L'.', 99), -1);
    EXPECT_EQ(s.ReverseFind(L'.'), 3);
    EXPECT_EQ(s.ReverseFind(L'x'), -1);
    // Replace edits the string in place and returns the number of replacements. The four colons it
    // leaves here are what the later call counts.
    EXPECT_EQ(s.Replace(L".", L"::"), 2);
    EXPECT_EQ(s, L"a::b::c");
    // An empty pattern matches nothing, so the call returns 0 and leaves the text alone.
    EXPECT_EQ(s.Replace(L"", L"x"), 0);
    EXPECT_EQ(s.Replace(L':', L'-'), 4);
    EXPECT_EQ(s, L"a--b--c");
    SStringW overlap(L"aaaa");
    // Matches do not overlap and the output is not searched again: "aaaa" holds two pairs, which
    // become "aa" and not "a".
    EXPECT_EQ(overlap.Replace(L"aa", L"a"), 2);
    EXPECT_EQ(overlap, L"aa");
}

TEST(SString, TrimCaseAndCompare) {
    SStringW s(L" \t 中 文 \r\n");
    EXPECT_EQ(s.Trim(), L"中 文");
    SStringW m(L"MiXeD");
    // Working on copies keeps m in mixed case for the comparisons that follow.
    EXPECT_EQ(SStringW(m).MakeLower(), L"mixed");
    EXPECT_EQ(SStringW(m).MakeUpper(), L"MIXED");
    EXPECT_EQ(m.CompareNoCase(L"mixed"), 0);
    EXPECT_LT(m.CompareNoCase(L"mixedz"), 0);
    EXPECT_GT(m.CompareNoCase(L"mix"), 0);
    EXPECT_EQ(SStringA("ABC").CompareNoCase("abc"), 0);
    EXPECT_TRUE(SStringW().IsEmpty());
    EXPECT_EQ(SStringW(L"中文").GetLength(), 2);
    EXPECT_EQ(SOUI::S_CW2A(SStringW(L"中文")), "中文");
    EXPECT_EQ(SOUI::S_CA2W(SStringA("中文")), L"中文");
}

TEST(Utf8, ConversionsRoundTripAndReplaceInvalidInput) {
    EXPECT_EQ(SOUI::WideToUtf8(L"a中😀"), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(SOUI::Utf8ToWide("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), L"a中😀");
    // The explicit length 3 keeps the embedded NUL; built from the bare literal, the string would
    // end after "a".
    std::string withNul("a\0b", 3);
    EXPECT_EQ(SOUI::Utf8ToWide(withNul).size(), 3u);
    // How many U+FFFD come out depends on the fault: C0 AF gives two, whereas a truncated
    // sequence, an encoded surrogate or a value that is too large gives one for all its bytes.
    struct {
        std::string in;
        std::wstring out;
    } bad[] = {
        {"\xFF", L"\xFFFD"},                  // never a valid byte
        {"\xC0\xAF", L"\xFFFD\xFFFD"},        // overlong lead byte
        {"\xE4\xB8", L"\xFFFD"},              // cut off at the end
        {"\xE4\xB8x", L"\xFFFDx"},            // cut off before ASCII
        {"\xED\xA0\x80", L"\xFFFD"},          // encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD"},      // above U+10FFFF
    };
    for (const auto& c : bad) EXPECT_EQ(SOUI::Utf8ToWide(c.in), c.out) << c.in;
    // A lone surrogate has no UTF-8 form, so it becomes EF BF BD, the encoding of U+FFFD.
    EXPECT_EQ(SOUI::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(SCriticalSection, ReentrantOnOwnerAndExclusiveAcrossThreads) {
    SOUI::SCriticalSection cs;
    {
        SOUI::SAutoLock outer(cs);
        SOUI::SAutoLock inner(cs);  // the owning thread enters again
    }
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                SOUI::SAutoLock lock(cs);
                SOUI::SAutoLock again(cs);
                // Reading and writing in separate steps makes lost updates likely if the lock
                // fails to exclude; the total would then fall short of 4 * 20000 = 80000.
                long v = counter;
                counter = v + 1;
            }
        });
    }
    // The counter is a plain long, so every thread must be joined before it is read without the
    // lock.
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 80000);
}
