#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slock.h"
#include "platform/soui/core/sstring.h"
#include "platform/soui/core/sstrutil.h"

using SOUI::SStringA;
using SOUI::SStringW;

TEST(SStringFormat, WideFormatTakesWideStringsForPercentS) {
    SStringW s;
    s.Format(L"%s|%S|%hs|%ls|%c|%C", L"宽", "窄", "h", L"l", L'字', 'n');
    EXPECT_EQ(s, L"宽|窄|h|l|字|n");
}

TEST(SStringFormat, NarrowFormatTakesNarrowStringsForPercentS) {
    SStringA s;
    s.Format("%s|%S|%ls|%c", "窄", L"宽", L"l", 'c');
    EXPECT_EQ(s, "窄|宽|l|c");
}

TEST(SStringFormat, NumbersWidthsAndPrecisions) {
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
    EXPECT_EQ(s.Mid(-3, 2), L"ab");
    EXPECT_EQ(s.Mid(4, 100), L"ef");
}

TEST(SString, SearchAndReplace) {
    SStringW s(L"a.b.c");
    EXPECT_EQ(s.Find(L'.'), 1);
    EXPECT_EQ(s.Find(L'.', 2), 3);
    EXPECT_EQ(s.Find(L"b.c"), 2);
    EXPECT_EQ(s.Find(L"x"), -1);
    EXPECT_EQ(s.Find(L'.', 99), -1);
    EXPECT_EQ(s.ReverseFind(L'.'), 3);
    EXPECT_EQ(s.ReverseFind(L'x'), -1);
    EXPECT_EQ(s.Replace(L".", L"::"), 2);
    EXPECT_EQ(s, L"a::b::c");
    EXPECT_EQ(s.Replace(L"", L"x"), 0);
    EXPECT_EQ(s.Replace(L':', L'-'), 4);
    EXPECT_EQ(s, L"a--b--c");
    SStringW overlap(L"aaaa");
    EXPECT_EQ(overlap.Replace(L"aa", L"a"), 2);
    EXPECT_EQ(overlap, L"aa");
}

TEST(SString, TrimCaseAndCompare) {
    SStringW s(L" \t 中 文 \r\n");
    EXPECT_EQ(s.Trim(), L"中 文");
    SStringW m(L"MiXeD");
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
    std::string withNul("a\0b", 3);
    EXPECT_EQ(SOUI::Utf8ToWide(withNul).size(), 3u);
    struct {
        std::string in;
        std::wstring out;
    } bad[] = {
        {"\xFF", L"\xFFFD"},              // never a valid byte
        {"\xC0\xAF", L"\xFFFD\xFFFD"},    // overlong lead byte
        {"\xE4\xB8", L"\xFFFD"},          // cut off at the end
        {"\xE4\xB8x", L"\xFFFDx"},        // cut off before ASCII
        {"\xED\xA0\x80", L"\xFFFD"},      // encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD"},  // above U+10FFFF
    };
    for (const auto& c : bad) EXPECT_EQ(SOUI::Utf8ToWide(c.in), c.out) << c.in;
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
                long v = counter;
                counter = v + 1;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 80000);
}

TEST(SString, PairsOfStringsOrderByTheirText) {
    // A map keyed by (name, scale): the text is compared, never the
    // addresses the conversion to a pointer would give.
    std::map<std::pair<SStringW, int>, int> m;
    m[{SStringW(L"b"), 1}] = 1;
    m[{SStringW(L"a"), 2}] = 2;
    EXPECT_EQ(m.count({SStringW(L"b"), 1}), 1u);
    EXPECT_EQ(m.begin()->second, 2);
    EXPECT_TRUE((std::pair<SStringW, int>(L"a", 9) < std::pair<SStringW, int>(L"b", 0)));
}

TEST(SString, TrimWithAChosenSet) {
    struct {
        const wchar_t* in;
        const wchar_t* set;
        const wchar_t* both;
        const wchar_t* left;
        const wchar_t* right;
    } cases[] = {
        {L"  a b  ", L" ", L"a b", L"a b  ", L"  a b"},
        {L"\t a \t", L" ", L"\t a \t", L"\t a \t", L"\t a \t"},  // spaces only: tabs stay
        {L"\t a \r\n", L" \t\r\n", L"a", L"a \r\n", L"\t a"},
        {L" \t\r\n", L" \t\r\n", L"", L"", L""},
        {L"xxaxx", L"x", L"a", L"axx", L"xxa"},
        {L"abc", L"", L"abc", L"abc", L"abc"},  // empty set trims nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SStringW(c.in).Trim(c.set), c.both) << SOUI::WideToUtf8(c.in);
        EXPECT_EQ(SStringW(c.in).TrimLeft(c.set), c.left);
        EXPECT_EQ(SStringW(c.in).TrimRight(c.set), c.right);
    }
    EXPECT_EQ(SStringW(L" a ").Trim(static_cast<const wchar_t*>(nullptr)), L" a ");
}

TEST(SString, ReplaceTable) {
    struct {
        const wchar_t* in;
        const wchar_t* from;
        const wchar_t* to;
        const wchar_t* out;
        int n;
    } cases[] = {
        {L"A&B&&C", L"&", L"&&", L"A&&B&&&&C", 3},  // names in list rows
        {L"line\\nnext", L"\\n", L"\n", L"line\nnext", 1},
        {L"C:/a/b", L"/", L"\\", L"C:\\a\\b", 2},
        {L"none", L"x", L"y", L"none", 0},
        {L"aaa", L"a", L"", L"", 3},
        {L"", L"a", L"b", L"", 0},
    };
    for (const auto& c : cases) {
        SStringW s(c.in);
        EXPECT_EQ(s.Replace(c.from, c.to), c.n) << SOUI::WideToUtf8(c.in);
        EXPECT_EQ(s, c.out);
    }
}

TEST(SStringUtil, NumberParsing) {
    struct {
        const wchar_t* text;
        bool ok;
        int value;
    } whole[] = {
        {L"42", true, 42},
        {L" -7 ", true, -7},
        {L"+3", true, 3},
        {L"0x1F", true, 31},
        {L"0X1f", true, 31},
        {L"-0x10", true, -16},
        {L"2147483647", true, 2147483647},
        {L"-2147483648", true, -2147483647 - 1},
        {L"2147483648", false, 0},
        {L"99999999999999999999999", false, 0},
        {L"16dp", false, 0},
        {L"0x", false, 0},
        {L"", false, 0},
        {L"-", false, 0},
        {L"1 2", false, 0},
    };
    for (const auto& c : whole) {
        int v = 12345;
        EXPECT_EQ(SOUI::StrToIntEx(c.text, v), c.ok) << SOUI::WideToUtf8(c.text);
        EXPECT_EQ(v, c.ok ? c.value : 12345) << SOUI::WideToUtf8(c.text);
    }
    struct {
        const wchar_t* text;
        int value;
    } leading[] = {
        {L"16dp", 16},
        {L" -3px", -3},
        {L"+5", 5},
        {L"dp", -1},
        {L"", -1},
        {L"99999999999", 2147483647},
        {L"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : leading)
        EXPECT_EQ(SOUI::ParseLeadingInt(c.text, -1), c.value) << SOUI::WideToUtf8(c.text);
    struct {
        const wchar_t* text;
        bool ok;
        double value;
    } floats[] = {
        {L"1.5", true, 1.5},  {L" -0.5 ", true, -0.5}, {L"+2", true, 2},
        {L"1e3", true, 1000}, {L"0,5", false, 0},      {L"", false, 0},
        {L"abc", false, 0},   {L"1.5x", false, 0},     {L"１", false, 0},
    };
    for (const auto& c : floats) {
        double v = -99;
        EXPECT_EQ(SOUI::StrToDouble(c.text, v), c.ok) << SOUI::WideToUtf8(c.text);
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -99);
    }
}

TEST(SStringUtil, SplitKeepsEmptyParts) {
    struct {
        const wchar_t* text;
        wchar_t sep;
        std::vector<std::wstring> parts;
    } cases[] = {
        {L"300,200", L',', {L"300", L"200"}},
        {L"a,,b", L',', {L"a", L"", L"b"}},
        {L"", L',', {L""}},
        {L"3/12", L'/', {L"3", L"12"}},
        {L"LAYOUT:XML:X", L':', {L"LAYOUT", L"XML", L"X"}},
        {L"x,", L',', {L"x", L""}},
    };
    for (const auto& c : cases) {
        std::vector<SStringW> out;
        EXPECT_EQ(SOUI::SplitString(c.text, c.sep, out), static_cast<int>(c.parts.size()));
        std::vector<std::wstring> got;
        for (auto& p : out) got.push_back(p.str());
        EXPECT_EQ(got, c.parts) << SOUI::WideToUtf8(c.text);
    }
    std::vector<SStringA> narrow;
    EXPECT_EQ(SOUI::SplitString(SStringA("a b"), ' ', narrow), 2);
}

TEST(SStringConv, CodePages) {
    EXPECT_EQ(SOUI::S_CW2A(SStringW(L"中文"), SOUI::CP_ACP), "中文");  // "ANSI" is UTF-8 here
    EXPECT_EQ(SOUI::S_CW2A(SStringW(L"中文"), 936), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(SOUI::S_CA2W(SStringA("\xD6\xD0\xCE\xC4"), 936), L"中文");
    EXPECT_EQ(SOUI::S_CW2A(SStringW(L"a中é"), 28591), "a?\xE9");  // not in Latin-1: "?"
    EXPECT_EQ(SOUI::S_CA2W(SStringA("\xE9"), 28591), L"é");
    EXPECT_EQ(SOUI::S_CA2W(SStringA("a\xFF"), 936), L"a?");  // invalid byte
    EXPECT_EQ(SOUI::S_CW2A(SStringW(L"x"), 987654), "");     // unknown code page
}
