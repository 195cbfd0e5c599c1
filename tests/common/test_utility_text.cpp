/*
 * Checks the text helpers of CUtility, from formatting, splitting and number texts to URL escapes,
 * digests, input checks, random passwords and error messages. Most tests walk a table of inputs
 * and expected results and print the failing input as UTF-8. The tests share no state and can run
 * in any order. Only the digest test touches the disk, in a temporary folder of its own, and the
 * error test sets errno right before the calls that read it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "coretesthelpers.h"

using SOUI::SStringW;

TEST(UtilityText, FormatSplitReplace) {
    // %s takes wide text and %S narrow text, and string objects can be passed as they are, without
    // c_str().
    EXPECT_EQ(CUtility::FormatString(L"%s/%d/%S", std::wstring(L"路径"), 42, std::string("narrow")),
              L"路径/42/narrow");
    EXPECT_EQ(CUtility::FormatString(L"%s-%s", SStringW(L"a"), L"b"), L"a-b");
    EXPECT_EQ(CUtility::FormatString(L"%.2f", 1.005f * 2), L"2.01");
    EXPECT_EQ(CUtility::FormatString(L""), L"");
    std::wstring longText(20000, L'x');
    EXPECT_EQ(CUtility::FormatString(L"<%s>", longText).size(), 20002u);  // no cut

    // The separator counts as a whole, so "::" cuts once. Empty pieces are kept: "a,,b" gives
    // three, and an empty text gives one empty piece. An empty separator cuts nothing.
    struct Split {
        const wchar_t* text;
        const wchar_t* sep;
        std::vector<std::wstring> pieces;
    } splits[] = {
        {L"a,,b", L",", {L"a", L"", L"b"}}, {L"", L",", {L""}},
        {L"a,", L",", {L"a", L""}},         {L"1.2.3", L".", {L"1", L"2", L"3"}},
        {L"x::y", L"::", {L"x", L"y"}},     {L"abc", L"", {L"abc"}},
    };
    for (const auto& s : splits) {
        auto pieces = CUtility::SplitString(s.text, s.sep);
        std::vector<std::wstring> got;
        for (const auto& p : pieces) got.push_back(p.str());
        EXPECT_EQ(got, s.pieces) << WideToUtf8(s.text);
    }
    EXPECT_EQ(CUtility::SplitTokens(L"3|2", L"|"), (std::vector<std::wstring>{L"3", L"2"}));
    // Here each character of the second argument is a separator of its own, and empty pieces are
    // dropped. Without separators the result is empty, unlike SplitString, which returns the whole
    // text.
    EXPECT_EQ(CUtility::SplitTokens(L"||a|,b,,", L"|,"), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(CUtility::SplitTokens(L"", L"|").empty());
    EXPECT_TRUE(CUtility::SplitTokens(L"abc", L"").empty());

    EXPECT_EQ(CUtility::ReplaceAll(L"aaa", L"a", L"aa"), L"aaaaaa");  // goes on after the inserted text
    EXPECT_EQ(CUtility::ReplaceAll(L"abc", L"", L"x"), L"abc");
    EXPECT_EQ(CUtility::ReplaceAllA("a+b+c", "+", "pl_"), "apl_bpl_c");
    EXPECT_EQ(CUtility::TextAfterFirstSpace(L"cmd -hide -x"), L"-hide -x");
    EXPECT_EQ(CUtility::TextAfterFirstSpace(L"single"), L"single");
    // With nothing after the space the whole text comes back, the space included, just as for a
    // text without a space.
    EXPECT_EQ(CUtility::TextAfterFirstSpace(L"end "), L"end ");
}

TEST(UtilityText, Numbers) {
    // Units step by 1024 and the two decimals are cut, not rounded: 1535 / 1024 is 1.499, shown as
    // 1.49.
    struct Size {
        uint64_t bytes;
        const wchar_t* text;
    } sizes[] = {
        {0, L"0B"},
        {1023, L"1023B"},
        {1024, L"1.00KB"},
        {1535, L"1.49KB"},
        {1536, L"1.50KB"},
        {5242880, L"5.00M"},
        {(uint64_t(1) << 30) * 5 / 2, L"2.50G"},
        {uint64_t(6) << 30, L"6.00G"},  // beyond 32 bits
    };
    for (const auto& s : sizes) EXPECT_EQ(CUtility::FormatFileSize(s.bytes), s.text) << s.bytes;
    EXPECT_EQ(CUtility::FormatThousands(1234567), L"1,234,567");
    EXPECT_EQ(CUtility::FormatThousands(123), L"123");
    EXPECT_EQ(CUtility::FormatThousands(1000), L"1,000");
    EXPECT_EQ(CUtility::FormatThousands(0), L"0");

    // Digits, the first dot and at most two digits after it are kept. For "12.345.6x" the result
    // is full at 12.34, and the rest is dropped.
    struct Filter {
        const wchar_t* in;
        const wchar_t* out;
    } filters[] = {
        {L"12.345.6x", L"12.34"}, {L"", L""}, {L"a1b2", L"12"}, {L".5", L".5"}, {L"3..", L"3."},
    };
    for (const auto& f : filters) EXPECT_EQ(CUtility::FilterDecimalText(f.in), f.out) << WideToUtf8(f.in);

    // The text is in red, green, blue order, while a COLORREF holds red in its lowest byte, so
    // 123456 becomes 0x563412. A text that is not six digits long gives 0, which is also black.
    struct Color {
        const wchar_t* text;
        COLORREF color;
    } colors[] = {
        {L"FF0000", 0x0000FF}, {L"00ff00", 0x00FF00}, {L"0000FF", 0xFF0000},
        {L"123456", 0x563412}, {L"F00", 0},           {L"", 0},
        {L"FF00000", 0},
    };
    for (const auto& c : colors) EXPECT_EQ(CUtility::HexToColor(c.text), c.color) << WideToUtf8(c.text);

    EXPECT_TRUE(CUtility::IsPageCountBelow(5, 3));
    EXPECT_FALSE(CUtility::IsPageCountBelow(5, 5));
    // Zero is below 5 but does not count as below.
    EXPECT_FALSE(CUtility::IsPageCountBelow(5, 0));

    // Besides -1, 0 and 1 there is the result 2, for versions with a different number of parts.
    // Leading zeros are ignored, so 02 equals 2.
    struct Version {
        const wchar_t* a;
        const wchar_t* b;
        int result;
    } versions[] = {
        {L"1.02.3", L"1.2.3", 0}, {L"1.2", L"1.2.0", 2},         {L"2.0", L"1.9", 1},
        {L"1.9", L"2.0", -1},     {L"1.0.0.12", L"1.0.0.9", -1},  // parts compare as text: "12" before "9"
        {L"0", L"00", 0},
    };
    for (const auto& v : versions)
        EXPECT_EQ(CUtility::CompareVersion(v.a, v.b), v.result) << WideToUtf8(v.a) << " " << WideToUtf8(v.b);
}

TEST(UtilityText, UrlsAndDigests) {
    EXPECT_EQ(CUtility::UrlEncode(L" "), L"+");
    EXPECT_EQ(CUtility::UrlEncode(L"é"), L"%C3%A9");
    EXPECT_EQ(CUtility::UrlEncode(L"a.b-c_d~e"), L"a.b-c_d%7Ee");
    EXPECT_EQ(CUtility::UrlEncodeA("x y/z"), "x+y%2Fz");
    EXPECT_EQ(CUtility::PercentHex(0x0A), "%0A");
    // Unlike UrlEncode, this keeps the characters that shape an address, such as the colon, slash
    // and question mark. The signs =, & and # are still escaped, and a space becomes a plus.
    EXPECT_EQ(CUtility::EscapeUrl(L"https://h.example/p?a=1&b=2 c#f"),
              L"https://h.example/p?a%3D1%26b%3D2+c%23f");
    EXPECT_EQ(CUtility::EscapeUrl(L"\"`!'()*-./:<>?\\_|~"), L"\"`!'()*-./:<>?\\_|~");
    EXPECT_EQ(CUtility::EscapeUrl(L"$%+,;@[]^{}中"), L"%24%25%2B%2C%3B%40%5B%5D%5E%7B%7D%E4%B8%AD");
    // Each & turns into the three characters %26, so 5000 of them give 15000.
    std::wstring longUrl(5000, L'&');
    EXPECT_EQ(CUtility::EscapeUrl(longUrl).GetLength(), 15000);  // no cut

    EXPECT_EQ(CUtility::GetStringMd5(L"abc"), L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CUtility::GetStringMd5(L""), L"");

    coretest::TempDir dir;
    std::wstring file = Utf8ToWide(dir.Write("setup.bin", "abc"));
    EXPECT_EQ(CUtility::GetFileMd5(file), L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CUtility::GetFileMd5(dir.W("missing")), L"");
    // The matching digest has to be tried first, because the mismatch below removes the file.
    EXPECT_TRUE(CUtility::VerifyFileMd5(file, L"900150983CD24FB0D6963F7D28E17F72"));  // case ignored
    EXPECT_TRUE(IsPathExist(file.c_str()));
    EXPECT_FALSE(CUtility::VerifyFileMd5(file, L"d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_FALSE(IsPathExist(file.c_str()));  // a mismatch deletes the file
    EXPECT_FALSE(CUtility::VerifyFileMd5(dir.W("missing"), L"x"));
    // A folder cannot be read: no verdict, and nothing is deleted.
    EXPECT_FALSE(CUtility::VerifyFileMd5(dir.W(), L"x"));
    EXPECT_TRUE(IsDirectory(dir.W().c_str()));
}

TEST(UtilityText, ChecksAndShifts) {
    struct Phone {
        const wchar_t* text;
        bool ok;
    } phones[] = {
        {L"13812345678", true}, {L"138123456789", false}, {L"23812345678", false}, {L"1381234567a", false},
        {L"", false},           {L" 13812345678", false},
    };
    for (const auto& p : phones) EXPECT_EQ(CUtility::IsPhoneNumber(p.text), p.ok) << WideToUtf8(p.text);
    // The refused addresses lack a dot in the domain, start a domain label with a hyphen, double a
    // dot, have nothing before the @, or contain a space.
    struct Mail {
        const wchar_t* text;
        bool ok;
    } mails[] = {
        {L"a@b.co", true},      {L"first.last+tag@sub.example.com", true},
        {L"a@b", false},        {L"a@-b.com", false},
        {L"a..b@c.com", false}, {L"@c.com", false},
        {L"a b@c.com", false},
    };
    for (const auto& m : mails) EXPECT_EQ(CUtility::IsEmailAddress(m.text), m.ok) << WideToUtf8(m.text);

    EXPECT_EQ(CUtility::ShiftLetters("abz-XYZ 9", 1), "bca-YZA 9");
    EXPECT_EQ(CUtility::ShiftLetters("abc", -1), "zab");
    // Shifts wrap within 26 letters, so 52 changes nothing and 27 acts like 1. Case is kept and
    // other characters pass through.
    EXPECT_EQ(CUtility::ShiftLetters("abc", 52), "abc");
    EXPECT_EQ(CUtility::ShiftLetters("Hello", 27), CUtility::ShiftLetters("Hello", 1));
    EXPECT_EQ(CUtility::ShiftLetters("", 3), "");
    // 102400 characters are already too many and give an empty result; 102399 is the longest text
    // accepted.
    EXPECT_EQ(CUtility::ShiftLetters(std::string(102400, 'a'), 1), "");
    EXPECT_EQ(CUtility::ShiftLetters(std::string(102399, 'a'), 1), std::string(102399, 'b'));
}

TEST(UtilityText, RandomPasswordsFollowTheClassRules) {
    std::set<std::wstring> seen;
    // The passwords are random, so the rules are checked on 300 samples. The minimums cover 6 of
    // the 16 characters; the others may come from any class.
    for (int i = 0; i < 300; ++i) {
        std::wstring p = CUtility::GenerateRandomPassword().str();
        ASSERT_EQ(p.size(), 16u);
        EXPECT_TRUE(std::iswalpha(p[0])) << WideToUtf8(p);
        int lower = 0, upper = 0, digits = 0, specials = 0;
        for (wchar_t c : p) {
            if (c >= L'a' && c <= L'z')
                ++lower;
            else if (c >= L'A' && c <= L'Z')
                ++upper;
            else if (c >= L'0' && c <= L'9')
                ++digits;
            else if (std::wstring(L"!@#$%&").find(c) != std::wstring::npos)
                ++specials;
            else
                ADD_FAILURE() << "unexpected character in " << WideToUtf8(p);
        }
        EXPECT_GE(lower, 2);
        EXPECT_GE(upper, 2);
        EXPECT_GE(digits, 1);
        EXPECT_GE(specials, 1);
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 300u);
    std::set<int> indexes;
    // With 2000 even draws, the chance of missing one of the 26 letters is negligible, so the full
    // count of 26 is a stable check.
    for (int i = 0; i < 2000; ++i) {
        int n = CUtility::RandomLetterIndex();
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 25);
        indexes.insert(n);
    }
    EXPECT_EQ(indexes.size(), 26u);
}

TEST(UtilityText, ErrorMessages) {
    EXPECT_EQ(CUtility::GetErrorMessage(ENOENT), L"No such file or directory");
    // The codes -1 and 0 stand for the current errno, so it is set directly before each call.
    // Another call in between could change it.
    errno = EACCES;
    EXPECT_EQ(CUtility::GetErrorMessage(-1), L"Permission denied");
    errno = ENOENT;
    EXPECT_EQ(CUtility::GetErrorMessageA(0), L"No such file or directory");
    // A number unknown to the system gets a text of the program's own that carries the number.
    EXPECT_EQ(CUtility::GetErrorMessageA(987654), L"出现错误:987654");
}
