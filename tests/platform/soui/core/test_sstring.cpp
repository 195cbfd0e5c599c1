/*
 * Pins down the string layer of the toolkit core: printf-style formatting, the wide and narrow
 * string classes, conversion between code pages and wide text, the critical section, and the free
 * helpers for parsing, splitting and comparing. Many tests hold a local table of inputs with
 * expected results and run one loop over it. The formatting tables call the formatter while the
 * table is being built, so their loops only compare; the other tables call the code under test
 * inside the loop. Checks use EXPECT, so one failing row does not stop the rows after it. The
 * process locale is the one global setting changed here, and the test that changes it puts it
 * back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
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
    // In a wide format plain %s and %c take wide arguments, while the capital forms switch to
    // narrow ones. The h and l prefixes fix the width whatever the format is, so the argument
    // types must follow the directives in exactly this order.
    s.Format(L"%s|%S|%hs|%ls|%c|%C", L"宽", "窄", "h", L"l", L'字', 'n');
    EXPECT_EQ(s, L"宽|窄|h|l|字|n");
}

TEST(SStringFormat, NarrowFormatTakesNarrowStringsForPercentS) {
    SStringA s;
    // The capital form means the opposite of the format's own width, so here %S takes wide text,
    // whereas %ls is wide in both kinds of format.
    s.Format("%s|%S|%ls|%c", "窄", L"宽", L"l", 'c');
    EXPECT_EQ(s, "窄|宽|l|c");
}

TEST(SStringFormat, NumbersWidthsAndPrecisions) {
    // Short lengths cut the value before it is printed: %hd keeps the low 16 bits, 70000 - 65536 =
    // 4464, and %hhu the low 8, 300 - 256 = 44. Stars take their numbers ahead of the value: in
    // "%*d|%.*s" the 4 is a width, 7 the number printed, and 2 the precision that cuts "abcdef" to
    // "ab".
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
    // Plain narrow strings and integers, as log lines mostly hold them.
    EXPECT_EQ(
        SOUI::FormatA("%s|%d|%lld|%zu|%x|%o|%u|%s", "窄", -5, -9223372036854775807LL - 1,
                      static_cast<size_t>(12), 255u, 8u, 4294967295u, static_cast<const char*>(nullptr)),
        "窄|-5|-9223372036854775808|12|ff|10|4294967295|(null)");
    // Numbers keep the "C" conventions under a locale that writes "8,5"
    // (GTK sets LC_NUMERIC from the user's locale when it starts).
    std::string old = setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null when the locale is not installed and then changes nothing. The else
    // branch turns that into a failure, so the comma check cannot be skipped unnoticed. The old
    // name was copied into a string first, because a later setlocale call may overwrite the buffer
    // it came from.
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        char probe[16];
        // The C library's own snprintf follows LC_NUMERIC, so a comma here proves that the two
        // checks below run under a locale that would change a naive result.
        snprintf(probe, sizeof probe, "%.1f", 8.5);
        EXPECT_STREQ(probe, "8,5") << "the locale is in force";
        EXPECT_EQ(SOUI::FormatA("%.1f|%g", 8.5, 0.25), "8.5|0.25");
        EXPECT_EQ(SOUI::FormatW(L"%.3f", 96.0), L"96.000");
        // The locale belongs to the whole process; left in place, it would reach the tests that
        // run afterwards.
        setlocale(LC_NUMERIC, old.c_str());
    } else {
        ADD_FAILURE() << "de_DE.UTF-8 is missing (package locales-all)";
    }
}

// The rarer corners of a directive: argument kinds by length and case,
// '*' taken from the arguments, and what is copied rather than converted.
TEST(SStringFormat, LengthsArgumentKindsAndOddDirectives) {
    // Target for the %n row. A formatter that honoured %n would store 1 here, the count of
    // characters after "a".
    int sink = 0;
    struct Case {
        const char* label;
        std::string got;
        const char* want;
    } cases[] = {
        {"negative star width aligns left", SOUI::FormatA("[%*d]", -4, 7), "[7   ]"},
        {"long, intmax, ptrdiff",
         SOUI::FormatA("%ld %lx %jd %td", -3L, 255UL, static_cast<intmax_t>(-9), static_cast<ptrdiff_t>(-2)),
         "-3 ff -9 -2"},
        {"Windows I32 and I", SOUI::FormatA("%I32d %Iu", -6, static_cast<size_t>(9)), "-6 9"},
        {"long double", SOUI::FormatA("%.2Lf", 1.5L), "1.50"},
        {"wide text in a narrow format", SOUI::FormatA("%ls|%S|%lc|%C|%hs", L"宽", L"字", L'中', L'文', "n"),
         "宽|字|中|文|n"},
        {"unknown conversion is copied and takes nothing", SOUI::FormatA("%y %d", 5), "%y 5"},
        {"%n writes nothing and takes its pointer", SOUI::FormatA("a%nb%d", &sink, 3), "ab3"},
        {"a directive cut off by the end", SOUI::FormatA("x=%-08l"), "x=%-08l"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
    // Together with the "ab3" row this shows both halves of the rule: the pointer was consumed,
    // since %d received the 3, yet nothing was written through it.
    EXPECT_EQ(sink, 0);
    EXPECT_EQ(SOUI::FormatW(L"%hs|%C|%-3c|", "窄", 'n', L'x'), L"窄|n|x  |");
    // How a pointer is spelled is left open, so the check asks only for some text.
    EXPECT_FALSE(SOUI::FormatA("%p", static_cast<void*>(&sink)).empty());
}

TEST(SStringFormat, LongResultIsNotCut) {
    std::wstring big(100000, L'x');
    // The two extra characters are the angle brackets, so 100002 are expected. A fixed-size buffer
    // inside the formatter would show up here as a shorter result.
    EXPECT_EQ(SOUI::FormatW(L"<%s>", big.c_str()).size(), big.size() + 2);
    // The first 0 is the padding flag and 600 the width: 599 zeros and then the 1.
    EXPECT_EQ(SOUI::FormatA("%0600d", 1).size(), 600u);
}

TEST(SString, SubstringsClampOutOfRangeArguments) {
    SStringW s(L"abcdef");
    EXPECT_EQ(s.Left(2), L"ab");
    EXPECT_EQ(s.Left(100), L"abcdef");
    // A negative count is treated as zero, not as "everything".
    EXPECT_EQ(s.Left(-1), L"");
    EXPECT_EQ(s.Right(2), L"ef");
    EXPECT_EQ(s.Right(100), L"abcdef");
    EXPECT_EQ(s.Mid(4), L"ef");
    EXPECT_EQ(s.Mid(10), L"");
    EXPECT_EQ(s.Mid(1, 3), L"bcd");
    // The start is raised from -3 to 0 and the count stays 2. Were the count shortened by the
    // three places before the text, the result would be empty.
    EXPECT_EQ(s.Mid(-3, 2), L"ab");
    // Only two characters remain from index 4, so the count of 100 shrinks to 2.
    EXPECT_EQ(s.Mid(4, 100), L"ef");
}

TEST(SString, SearchAndReplace) {
    SStringW s(L"a.b.c");
    EXPECT_EQ(s.Find(L'.'), 1);
    // The search starts at index 2 and so passes over the dot at 1, but the result 3 is still
    // counted from the start of the string.
    EXPECT_EQ(s.Find(L'.', 2), 3);
    EXPECT_EQ(s.Find(L"b.c"), 2);
    EXPECT_EQ(s.Find(L"x"), -1);
    EXPECT_EQ(s.Find(L'.', 99), -1);
    EXPECT_EQ(s.ReverseFind(L'.'), 3);
    EXPECT_EQ(s.ReverseFind(L'x'), -1);
    // Replace edits the string in place and returns the number of replacements. The checks that
    // follow build on the changed text, so their order matters.
    EXPECT_EQ(s.Replace(L".", L"::"), 2);
    EXPECT_EQ(s, L"a::b::c");
    // An empty pattern matches nowhere instead of between all characters, and the string stays as
    // it was.
    EXPECT_EQ(s.Replace(L"", L"x"), 0);
    // The earlier step left "a::b::c", whose four colons are replaced one by one.
    EXPECT_EQ(s.Replace(L':', L'-'), 4);
    EXPECT_EQ(s, L"a--b--c");
    SStringW overlap(L"aaaa");
    // Matches do not overlap and the output is not scanned again: pairs at 0 and 2 each become
    // "a", giving "aa". Rescanning would shrink it further to "a".
    EXPECT_EQ(overlap.Replace(L"aa", L"a"), 2);
    EXPECT_EQ(overlap, L"aa");
}

TEST(SString, TrimCaseAndCompare) {
    SStringW s(L" \t 中 文 \r\n");
    // With no argument, Trim removes spaces, tabs and line ends at both sides; the space between
    // the two characters stays.
    EXPECT_EQ(s.Trim(), L"中 文");
    SStringW m(L"MiXeD");
    // Both conversions work on temporary copies, so m is still "MiXeD" for the comparisons below.
    EXPECT_EQ(SStringW(m).MakeLower(), L"mixed");
    EXPECT_EQ(SStringW(m).MakeUpper(), L"MIXED");
    EXPECT_EQ(m.CompareNoCase(L"mixed"), 0);
    // When one text is a prefix of the other, the shorter one orders first.
    EXPECT_LT(m.CompareNoCase(L"mixedz"), 0);
    EXPECT_GT(m.CompareNoCase(L"mix"), 0);
    EXPECT_EQ(SStringA("ABC").CompareNoCase("abc"), 0);
    EXPECT_TRUE(SStringW().IsEmpty());
    // Length counts wide characters, 2 here, not the 6 bytes the same text takes in UTF-8.
    EXPECT_EQ(SStringW(L"中文").GetLength(), 2);
    EXPECT_EQ(SOUI::S_CW2A(SStringW(L"中文")), "中文");
    EXPECT_EQ(SOUI::S_CA2W(SStringA("中文")), L"中文");
}

namespace {

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // The cast comes before the shift because char may be signed: 0xE4 would otherwise be
        // negative and index outside digits. With it, 0xE4 gives 14 and 4, printed as "E4 ".
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 0xF];
        out += ' ';
    }
    return out;
}

}  // namespace

// The one codec of the system against hostile input: every decoder reads
// undecodable bytes as U+FFFD, never yields a NUL or a separator from an
// overlong form, and never yields a lone surrogate.
TEST(TextCodec, HostileBytesDecodeByOneRule) {
    const std::wstring R(1, L'\xFFFD');
    // The number of U+FFFD is part of the rule. E0 80 AF has the shape of one three-byte form and
    // yields one, while C0 cannot start a form, so C0 80 yields one for each byte. In the UTF-16
    // rows D83D and DE00 join as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. Inputs holding zero
    // bytes are built with an explicit length, since a bare literal would end at the first zero.
    struct Case {
        std::string bytes;
        unsigned codePage;
        std::wstring text;
    } cases[] = {
        // UTF-8 (also code page 0, the "ANSI" code page here).
        {"a\xE4\xB8\xAD\xF0\x9F\x98\x80", 65001, L"a中😀"},
        {std::string("x\0y", 3), 65001, std::wstring(L"x\0y", 3)},  // zero bytes are data
        {"\xFF", 65001, R},                                         // never a valid byte
        {"\x80", 0, R},                                             // a stray continuation byte
        {"\xC0\x80", 65001, R + R},                                 // overlong NUL: no NUL comes out
        {"\xC0\xAF", 65001, R + R},                                 // overlong "/"
        {"\xE0\x80\xAF", 65001, R},                                 // overlong "/" in three bytes
        {"\xF0\x80\x80\xAF", 65001, R},                             // and in four
        {"\xED\xA0\x80", 65001, R},                                 // an encoded high surrogate
        {"\xED\xBF\xBF", 0, R},                                     // an encoded low surrogate
        {"\xF4\x90\x80\x80", 65001, R},                             // above U+10FFFF
        {"\xF5\x80", 65001, R + R},                                 // a lead byte that never starts
        {"\xE4\xB8", 65001, R},                                     // cut off at the end
        {"\xE4\xB8x", 65001, R + L"x"},                             // cut off before ASCII
        {"\xC3\x41", 65001, R + L"A"},                              // missing continuation
        // Code pages through iconv: the same replacement, one per byte.
        {"\xD6\xD0\xCE\xC4", 936, L"中文"},
        {std::string("a\0\xFF", 3), 936, std::wstring(L"a\0\xFFFD", 3)},
        {"a\xD6", 936, L"a" + R},                                         // a lead byte cut off at the end
        {"\xD6\xD0\x81\x30\x81\x30\x94\x39\xFC\x36", 54936, L"中\x80😀"},  // GB18030's four-byte forms
        {"\x81\x30", 54936, R + L"0"},
        {"\xA4\xA4", 950, L"中"},
        {"\xE9\x41", 28591, L"éA"},  // every byte is the code point of its value
        {"\x80", 20127, R},          // not ASCII
        // UTF-16: pairs are joined, a lone surrogate never comes out.
        {std::string("a\0\x3D\xD8\x00\xDE", 6), 1200, L"a😀"},
        {std::string("\xD8\x3D\0b", 4), 1201, R + L"b"},
        {std::string("\x00\xDC\x41", 3), 1200, R + R},  // lone low surrogate, cut-off byte
        // A code page nobody knows gives nothing.
        {"abc", 99999, L""},
    };
    for (const Case& c : cases) {
        std::wstring got = SOUI::CodePageToWide(c.bytes, c.codePage);
        EXPECT_EQ(got, c.text) << Hex(c.bytes) << "in " << c.codePage;
        // wchar_t holds a whole code point here, so a properly joined pair is one value above
        // 0xFFFF and anything in this range is a stray half.
        for (wchar_t w : got) EXPECT_FALSE(w >= 0xD800 && w <= 0xDFFF) << Hex(c.bytes);
        if (c.codePage == 65001) {
            EXPECT_EQ(SOUI::Utf8ToWide(c.bytes), c.text) << Hex(c.bytes);
            // Validity is derived from the expected text: no replacement character means valid
            // input. That works only while no row contains a correctly encoded U+FFFD (EF BF BD),
            // which would be valid and still decode to that character.
            EXPECT_EQ(SOUI::IsValidUtf8(c.bytes), c.text.find(L'\xFFFD') == std::wstring::npos)
                << Hex(c.bytes);
        }
    }
}

TEST(TextCodec, WideTextEncodesByOneRule) {
    // Three ways to fall outside the Unicode scalar values: a surrogate, the first number past
    // U+10FFFF, and a value with all bits set. The second needs a wchar_t wider than 16 bits.
    const wchar_t lone = static_cast<wchar_t>(0xD800);
    const wchar_t tooBig = static_cast<wchar_t>(0x110000);
    const wchar_t negative = static_cast<wchar_t>(-1);
    struct Case {
        std::wstring text;
        unsigned codePage;
        std::string bytes;
    } cases[] = {
        {L"a中😀", 65001, "a\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {std::wstring(L"x\0y", 3), 0, std::string("x\0y", 3)},
        // What is no Unicode scalar value is written as U+FFFD.
        {std::wstring{L'a', lone, tooBig, negative}, 65001, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::wstring(1, lone), 1200, "\xFD\xFF"},
        {L"😀", 1201, std::string("\xD8\x3D\xDE\x00", 4)},
        // What a code page cannot hold becomes "?", one per character.
        {L"中文", 936, "\xD6\xD0\xCE\xC4"},
        {L"😀x", 936, "?x"},
        {std::wstring(1, lone), 936, "?"},
        {L"a中é", 28591, "a?\xE9"},
        {L"中\x80😀", 54936, "\xD6\xD0\x81\x30\x81\x30\x94\x39\xFC\x36"},
        {std::wstring(1, lone), 54936, "\x84\x31\xA4\x37"},  // U+FFFD, which GB18030 can hold
        {L"abc", 99999, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SOUI::WideToCodePage(c.text, c.codePage), c.bytes) << c.codePage << " " << Hex(c.bytes);
        if (c.codePage == 65001) {
            EXPECT_EQ(SOUI::WideToUtf8(c.text), c.bytes);
        }
    }
    // GB18030 holds every scalar value: a round trip keeps a sample of each
    // plane and range.
    std::wstring sample;
    // Most samples sit at edges: 0x7F and 0x80 around the end of ASCII, 0xD7FF and 0xE000 on
    // either side of the surrogates, 0xFFFF and 0x10000 where the supplementary planes begin, and
    // 0x10FFFF as the last code point.
    for (char32_t cp :
         {0x41u, 0x7Fu, 0x80u, 0x4E2Du, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu})
        sample.push_back(static_cast<wchar_t>(cp));
    EXPECT_EQ(SOUI::CodePageToWide(SOUI::WideToCodePage(sample, 54936), 54936), sample);
}

TEST(SStringConv, CodePages) {
    EXPECT_EQ(SOUI::S_CW2A(SStringW(L"中文"), SOUI::CP_ACP), "中文");  // "ANSI" is UTF-8 here
    EXPECT_EQ(SOUI::S_CW2A(SStringW(L"中文"), 936), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(SOUI::S_CA2W(SStringA("\xD6\xD0\xCE\xC4"), 936), L"中文");
    EXPECT_EQ(SOUI::S_CA2W(SStringA("a\xFF"), 936), L"a\xFFFD");  // invalid byte
    // An unknown code page gives an empty string, not a fallback to UTF-8.
    EXPECT_EQ(SOUI::S_CW2A(SStringW(L"x"), 987654), "");          // unknown code page
}

TEST(SCriticalSection, ReentrantOnOwnerAndExclusiveAcrossThreads) {
    SOUI::SCriticalSection cs;
    {
        // Runs on one thread first: a lock that could not be entered twice by its owner would hang
        // at the inner guard. Leaving the block destroys inner and then outer, and the threads
        // below can enter only after both have let go.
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
                // The read and the write are separate steps on a plain long, so two threads inside
                // the section at once could lose an increment. 4 threads times 20000 rounds must
                // give exactly 80000.
                long v = counter;
                counter = v + 1;
            }
        });
    }
    // The threads use cs and counter by reference, so they must end before the counter is read and
    // before these locals go away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 80000);
}

TEST(SString, PairsOfStringsOrderByTheirText) {
    // A map keyed by (name, scale): the text is compared, never the
    // addresses the conversion to a pointer would give.
    std::map<std::pair<SStringW, int>, int> m;
    // The larger key goes in first, so finding the value 2 at begin() shows ordering by text and
    // not by insertion.
    m[{SStringW(L"b"), 1}] = 1;
    m[{SStringW(L"a"), 2}] = 2;
    EXPECT_EQ(m.count({SStringW(L"b"), 1}), 1u);
    EXPECT_EQ(m.begin()->second, 2);
    // The first members decide, "a" before "b", although 9 is greater than 0.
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
    // Each call gets a fresh string from c.in, so no trim sees the result of another.
    for (const auto& c : cases) {
        EXPECT_EQ(SStringW(c.in).Trim(c.set), c.both) << SOUI::WideToUtf8(c.in);
        EXPECT_EQ(SStringW(c.in).TrimLeft(c.set), c.left);
        EXPECT_EQ(SStringW(c.in).TrimRight(c.set), c.right);
    }
    // A null set trims nothing, like an empty one; it does not stand for the default whitespace
    // that Trim() without an argument removes.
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
        // Inserted text is not searched again: "A&B&&C" holds three ampersands, each is doubled
        // once, and the count is 3 even though the replacement contains the pattern.
        EXPECT_EQ(s.Replace(c.from, c.to), c.n) << SOUI::WideToUtf8(c.in);
        EXPECT_EQ(s, c.out);
    }
}

TEST(SStringUtil, NumberParsing) {
    // The entire text must be a number; only blanks around it are allowed. The smallest int is
    // written as -2147483647 - 1 because 2147483648 does not fit an int before the minus applies.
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
        // The starting value 12345 shows that a failed parse leaves the output alone. The value
        // column of failing rows is therefore not used.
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
    // Here trailing text is ignored and -1 is the fallback when no digits lead. Numbers out of
    // range stop at the nearest int limit, whereas StrToIntEx rejects them.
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
        // As with the integers, -99 must survive a failed parse. A decimal comma and a full-width
        // digit are among the failures.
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
    // There is one part more than there are separators, so "x," gives "x" and an empty part, and
    // empty text gives a single empty part. The vector is new for each row, so nothing here
    // settles whether SplitString clears or appends.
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

// Protocol words fold only A-Z, so that bytes of other letters (and pairs
// such as '[' and '{', 0x20 apart like upper and lower case) never match.
TEST(SStringUtil, EqualsNoCaseAsciiFoldsOnlyAsciiLetters) {
    struct {
        const char* label;
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"header names", "Content-Length", "content-LENGTH", true},
        {"empty", "", "", true},
        {"prefix only", "Upgrade", "Upgrades", false},
        {"different letter", "host", "hosT2", false},
        {"brackets are not letters", "[::1]", "{::1}", false},
        {"at sign is not a letter", "@", "`", false},
        {"utf-8 bytes stay exact", "\xC3\x84", "\xC3\xA4", false},
        {"embedded zero", std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
    };
    // The near misses differ by exactly 0x20, as letter cases do: '[' 0x5B and '{' 0x7B, '@' 0x40
    // and '`' 0x60, and the last UTF-8 bytes 0x84 and 0xA4. Setting that bit without first
    // checking for a letter would make them equal.
    for (const auto& c : cases) EXPECT_EQ(SOUI::EqualsNoCaseAscii(c.a, c.b), c.equal) << c.label;
    EXPECT_EQ(SOUI::ToLowerAscii("Max-Age=5; Domain=EXAMPLE.org \xC3\x84"),
              "max-age=5; domain=example.org \xC3\x84");
}

TEST(SStringUtil, WideEqualsNoCaseComparesEveryCodePoint) {
    struct {
        const char* label;
        std::wstring_view a, b;
        bool equal;
    } cases[] = {
        {"key names", L"HKEY_Current_User", L"hkey_current_user", true},
        {"same text", L"宽字", L"宽字", true},
        {"longer", L"Software", L"Software\\", false},
        {"last differs", L"abc", L"abd", false},
        {"first differs", L"xbc", L"abc", false},
    };
    // Differences at the first character, at the last and in length each have a row, so a loop
    // that skips either end is caught.
    for (const auto& c : cases) EXPECT_EQ(SOUI::EqualsNoCase(c.a, c.b), c.equal) << c.label;
}

TEST(SStringUtil, TrimSpacesAndTabsLeavesLineEndsAndInnerBlanks) {
    EXPECT_EQ(SOUI::TrimSpacesAndTabs(" \tmax-age = 5\t "), "max-age = 5");
    // Line ends stay even at the edges, and they also shield what lies inside them, unlike
    // SString's Trim() without an argument.
    EXPECT_EQ(SOUI::TrimSpacesAndTabs("\r\nx\r\n"), "\r\nx\r\n");
    EXPECT_EQ(SOUI::TrimSpacesAndTabs(" \t "), "");
    EXPECT_EQ(SOUI::TrimSpacesAndTabs(""), "");
}
