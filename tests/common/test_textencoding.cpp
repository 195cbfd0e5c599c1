/*
 * Checks text conversions between wide strings and code pages, UTF-8, UTF-16 bytes, percent
 * escapes, hexadecimal and Base64, along with a few string helpers. Most tests walk a local table
 * of inputs and expected results, then add single checks for cases that do not fit it. Several
 * feed an encoder's output to its decoder, so the two directions must agree with each other as
 * well as with fixed values. Binary inputs are built with an explicit length wherever a zero byte
 * would otherwise end the literal early.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/textencoding.h"

TEST(TextEncoding, CodePages) {
    // 936 (GBK): 中文
    EXPECT_EQ(WideToCodePage(L"中文", 936), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(CodePageToWide("\xD6\xD0\xCE\xC4", 936), L"中文");
    // 28591 (Latin 1) maps every byte to the code point of the same value.
    EXPECT_EQ(CodePageToWide("\xE9\x41", 28591),
              L"\xE9"
              L"A");
    EXPECT_EQ(WideToCodePage(L"\xE9", 28591), "\xE9");
    // 0 and 65001 are UTF-8 here.
    EXPECT_EQ(WideToCodePage(L"中", 0), "\xE4\xB8\xAD");
    EXPECT_EQ(CodePageToWide("\xE4\xB8\xAD", 65001), L"中");
    // What a code page cannot hold becomes "?", one per character.
    EXPECT_EQ(WideToCodePage(L"a中b", 28591), "a?b");
    // The emoji counts as one character here, so it yields a single "?" and not one for each half
    // of a surrogate pair.
    EXPECT_EQ(WideToCodePage(L"😀x", 936), "?x");
    // Invalid input bytes become U+FFFD; zero bytes are data.
    EXPECT_EQ(CodePageToWide(std::string("a\0\xFF", 3), 936), std::wstring(L"a\0\xFFFD", 3));
    // An unknown code page gives nothing.
    EXPECT_EQ(CodePageToWide("abc", 99999), L"");
    EXPECT_EQ(WideToCodePage(L"abc", 99999), "");
    // Without the length 3 both strings would stop at "x", and the check could not show that a
    // zero survives the conversion.
    EXPECT_EQ(Utf8ToWide(std::string("x\0y", 3)), std::wstring(L"x\0y", 3));
    EXPECT_EQ(WideToUtf8(std::wstring(L"x\0y", 3)), std::string("x\0y", 3));
}

TEST(TextEncoding, Utf16BytesCarrySurrogatePairs) {
    // U+1F600 is a surrogate pair in UTF-16; both byte orders.
    std::wstring text = L"a\x1F600中";
    // U+1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the high surrogate D83D, and
    // its lower ten, 0x200, give the low one DE00. Little-endian order stores each unit low byte
    // first, hence 3D D8 00 DE.
    std::string le("a\0\x3D\xD8\x00\xDE\x2D\x4E", 8);
    std::string be("\0a\xD8\x3D\xDE\x00\x4E\x2D", 8);
    // The flag selects the byte order: true means big-endian. No byte order mark is written, as
    // the eight expected bytes are just the four units.
    EXPECT_EQ(WideToUtf16Bytes(text, false), le);
    EXPECT_EQ(WideToUtf16Bytes(text, true), be);
    EXPECT_EQ(Utf16BytesToWide(le, false), text);
    EXPECT_EQ(Utf16BytesToWide(be, true), text);
    // A lone high surrogate and a cut-off last byte decode as U+FFFD.
    EXPECT_EQ(Utf16BytesToWide(std::string("\x3D\xD8"
                                           "b\0"
                                           "c",
                                           5),
                               false),
              L"\xFFFD"
              L"b\xFFFD");
}

TEST(TextEncoding, ValidUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xD6\xD0\xCE\xC4", false},  // GBK 中文
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xE4\xB8", false},          // cut off
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
    };
    // The bytes are printed as hex on failure because many of these inputs are not readable text.
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << BytesToHex(c.bytes, true);
}

TEST(TextEncoding, PercentEncodings) {
    // `url` and `form` differ in two ways: a space becomes "%20" or "+", and the punctuation
    // !*'(), stays as it is or is escaped.
    struct Case {
        std::string in, url, form;
    } cases[] = {
        {" ", "%20", "+"},
        {"~", "%7E", "%7E"},
        {"-_.!*'(),", "-_.!*'(),", "-_.%21%2A%27%28%29%2C"},
        {"aZ09", "aZ09", "aZ09"},
        {"a+b/c%d&e=f", "a%2Bb%2Fc%25d%26e%3Df", "a%2Bb%2Fc%25d%26e%3Df"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF", "%00%7F%FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlEncode(c.in), c.url) << c.in;
        EXPECT_EQ(FormUrlEncode(c.in), c.form) << c.in;
    }
    // The wide variants escape the UTF-8 bytes of the text, so one character can become several
    // escapes: é is C3 A9 and gives "%C3%A9".
    EXPECT_EQ(UrlEncodeW(L"中"), L"%E4%B8%AD");
    EXPECT_EQ(FormUrlEncodeW(L"é x"), L"%C3%A9+x");
    EXPECT_EQ(PercentByte(0xAB), "%AB");
}

TEST(TextEncoding, UrlDecode) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a+b", "a+b"},   {"%41%42", "AB"}, {"%e4%b8%ad", "\xE4\xB8\xAD"}, {"%00x", std::string("\0x", 2)},
        {"%G1", "q"},      // "G" (0x47) gives its own bits: 0x70 | 1
        {"100%", "100%"},  // nothing to read after "%": copied as it stands
        {"%4", "%4"},
    };
    // "+" stays "+", so UrlDecode does not undo the space written by FormUrlEncode. "%4" has only
    // one digit after the sign and is copied unchanged.
    for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
    // The round trip works with a space because UrlEncode writes it as "%20", not "+".
    EXPECT_EQ(UrlDecode(UrlEncode("key=a b&c/d")), "key=a b&c/d");
}

TEST(TextEncoding, Hexadecimal) {
    EXPECT_EQ(BytesToHex("\xAB\x01", true), "AB01");
    EXPECT_EQ(BytesToHex("\xAB\x01", false), "ab01");
    struct Case {
        std::string in, out;
    } cases[] = {
        {"AB0G12", "\xAB"},   // stops at the first bad pair
        {"ABC", "\xAB\xC0"},  // an odd last digit is a high half
        {"ab01", std::string("\xAB\x01", 2)},
        {"00ff00", std::string("\x00\xFF\x00", 3)},
        {"", ""},
    };
    // In "AB0G12" the pair "0G" ends the conversion, so the valid "12" after it is never
    // converted.
    for (const auto& c : cases) EXPECT_EQ(HexToBytes(c.in), c.out) << c.in;
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // A character that is no hex digit comes back as its own code, so a result above 15 means "not
    // a digit"; there is no separate error value.
    EXPECT_EQ(HexDigitValue('g'), 'g');

    EXPECT_EQ(Int64ToHex(0), "0");
    EXPECT_EQ(Int64ToHex(255), "FF");
    EXPECT_EQ(Int64ToHex(INT64_MAX), "7FFFFFFFFFFFFFFF");
    // Negative values appear as their 64-bit two's complement, so -1 has all sixteen digits set.
    EXPECT_EQ(Int64ToHex(-1), "FFFFFFFFFFFFFFFF");

    struct Parse {
        const char* text;
        // The number of characters to read, which may be less than the text holds: "FFFF" with 2
        // gives 255.
        unsigned count;
        int64_t value;
    } parses[] = {
        {"FF", 2, 255},
        {"ff", 2, 255},
        {"1aB", 3, 0x1AB},
        {"1x2", 3, 0x102},
        {"FFFF", 2, 255},
        {"7FFFFFFFFFFFFFFF", 16, INT64_MAX},
        {"FFFFFFFFFFFFFFFF", 16, -1},
        {"", 0, 0},
    };
    for (const auto& p : parses) {
        // A preset value shows that the output is really written, even for empty text, where it
        // must become 0. In "1x2" the "x" counts as a zero digit: 1 * 256 + 0 * 16 + 2 = 0x102.
        int64_t v = 12345;
        EXPECT_EQ(HexToInt64(p.text, p.count, &v), 0);
        EXPECT_EQ(v, p.value) << p.text;
    }
    int64_t v;
    // A null text or a null output returns 2, while a conversion that went through returns 0.
    EXPECT_EQ(HexToInt64(nullptr, 2, &v), 2);
    EXPECT_EQ(HexToInt64("FF", 2, nullptr), 2);
    EXPECT_EQ(HexToInt64(Int64ToHex(-42).c_str(), 16, &v), 0);
    EXPECT_EQ(v, -42);
}

TEST(TextEncoding, Base64) {
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xFF\0", 3), "AP8A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
    }
    // A line break after every 76 characters, also when the data ends there.
    std::string b57(57, 'x'), b58(58, 'x');
    std::string e57 = Base64Encode(b57), e58 = Base64Encode(b58);
    // 57 bytes are 19 groups of three, which make 19 * 4 = 76 characters, plus two for the line
    // break.
    EXPECT_EQ(e57.size(), 78u);
    EXPECT_EQ(e57.substr(76), "\r\n");
    EXPECT_EQ(e58.substr(0, 78), e57);
    EXPECT_EQ(e58.substr(78), "eA==");
    std::string big(1000, '\0');
    // Since 7 is odd, i * 7 runs through all 256 byte values before repeating, so 1000 bytes cover
    // each of them.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    std::string encoded = Base64Encode(big);
    EXPECT_EQ(Base64Decode(encoded), big);
    // The decoder must give the same bytes with and without the line breaks the encoder inserts.
    std::string unbroken;
    for (char c : encoded)
        if (c != '\r' && c != '\n') unbroken.push_back(c);
    EXPECT_EQ(Base64Decode(unbroken), big);
    // Characters outside the alphabet between groups are skipped; a group cut
    // short by the end gives what it holds and reads nothing beyond.
    EXPECT_EQ(Base64Decode(" Zm9v\n Zg=="), "foof");
    EXPECT_EQ(Base64Decode("Zm9vYg"), "foob");
    // Two leftover characters carry 12 bits, enough for one byte, but the single "Y" carries only
    // 6 and gives nothing.
    EXPECT_EQ(Base64Decode("Zm9vY"), "foo");
    EXPECT_EQ(Base64Decode(std::string("Zm9vYmFy", 6)), "foob");
}

TEST(TextEncoding, EqualsNoCaseAndSplit) {
    EXPECT_TRUE(EqualsNoCase(std::wstring(L"AbC"), std::wstring(L"aBc")));
    EXPECT_FALSE(EqualsNoCase(std::wstring(L"abc"), std::wstring(L"abcd")));
    EXPECT_FALSE(EqualsNoCase(std::wstring(L"abc"), std::wstring(L"abd")));
    EXPECT_TRUE(EqualsNoCase(L"D41D8CD98F00B204E9800998ECF8427E", L"d41d8cd98f00b204e9800998ecf8427e"));
    // A null pointer compares equal to an empty string.
    EXPECT_TRUE(EqualsNoCase(nullptr, L""));

    struct Case {
        std::wstring text, sep;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"a;;b;", L";", {L"a", L"b"}},
        {L"a;b;;", L";", {L"a", L"b"}},
        {L"one||two||", L"||", {L"one", L"two"}},
        {L"", L";", {}},
        {L";", L";", {}},
        {L"abc", L"", {L"abc"}},
    };
    for (const auto& c : cases) {
        // The existing element must survive: SplitString appends to the vector and does not clear
        // it. Empty pieces are dropped, and an empty separator gives the whole text as one piece.
        std::vector<std::wstring> out{L"kept"};
        SplitString(c.text, c.sep, out);
        std::vector<std::wstring> expected{L"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expected) << WideToUtf8(c.text);
    }
}

TEST(TextEncoding, IsEmail) {
    struct Case {
        const wchar_t* text;
        bool ok;
    } cases[] = {
        {L"ab@cd.com", true},
        {L"first.last@mail.example.cn", true},
        {L"ab@cd.com.cn", true},
        {L"ab@cd.com  ", true},  // trailing spaces accepted
        {L"a@b.cn", false},      // six characters
        {L"ab.@cd.com", false},
        {L"a..b@cd.com", false},
        {L"_ab@cd.com", false},
        {L".ab@cd.com", false},
        {L"abcd.com", false},
        {L"ab@cd.c0m", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsEmail(c.text), c.ok) << WideToUtf8(c.text);
    // The cast gives the null a definite pointer type; the answer for it is false, as for empty
    // text.
    EXPECT_FALSE(IsEmail(static_cast<const wchar_t*>(nullptr)));
}
