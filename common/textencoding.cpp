/*
 * Converts between wide text, code-page bytes, percent-encoding, hexadecimal and Base64, and also
 * compares, trims, splits and checks text. The code-page and UTF-16 functions pass straight
 * through to the SOUI codec, while the other encodings are worked out here byte by byte. Both
 * percent-encoders share one loop and differ only in the marks they keep and in how they write a
 * space. Their wide forms go through UTF-8 first, so one character can give several percent
 * groups. The hexadecimal readers and the percent-decoder rest on HexDigitValue, and each treats
 * its non-digit results in its own way.
 */
#include "common/textencoding.h"

#include <cstring>
#include <regex>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sstrutil.h"

// The conversions are those of the one codec of the system (sconv.h).

std::wstring Utf8ToWide(const std::string& text) {
    return SOUI::Utf8ToWide(text);
}

std::string WideToUtf8(const std::wstring& text) {
    return SOUI::WideToUtf8(text);
}

std::wstring CodePageToWide(const std::string& bytes, unsigned int codePage) {
    return SOUI::CodePageToWide(bytes, codePage);
}

std::string WideToCodePage(const std::wstring& text, unsigned int codePage) {
    return SOUI::WideToCodePage(text, codePage);
}

std::wstring Latin1ToWide(const std::string& bytes) {
    return SOUI::CodePageToWide(bytes, kCodePageLatin1);
}

bool IsValidUtf8(const std::string& bytes) {
    return SOUI::IsValidUtf8(bytes);
}

std::wstring Utf16BytesToWide(const std::string& bytes, bool bigEndian) {
    return SOUI::Utf16BytesToWide(bytes, bigEndian);
}

std::string WideToUtf16Bytes(const std::wstring& text, bool bigEndian) {
    return SOUI::WideToUtf16Bytes(text, bigEndian);
}

// ---- Percent-encoding and hexadecimal text --------------------------------

namespace {

const char kUpperDigits[] = "0123456789ABCDEF";
const char kLowerDigits[] = "0123456789abcdef";

bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The keep test decides which bytes besides ASCII letters and digits pass unchanged. It is asked
// before the space rule, so a test that kept the space would switch off the "+" form. Working on
// unsigned values keeps the table index within 0 to 15: byte 0xE4 gives digits 14 and 4, hence
// "%E4".
template <class Keep>
std::string PercentEncode(const std::string& bytes, bool spaceAsPlus, Keep keep) {
    std::string out;
    // The worst case is three characters for each byte, so the loop never has to reallocate.
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(c) || keep(c)) {
            out.push_back(ch);
        } else if (spaceAsPlus && c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kUpperDigits[c >> 4]);
            out.push_back(kUpperDigits[c & 0xF]);
        }
    }
    return out;
}

bool IsUrlMark(unsigned char c) {
    // strchr also finds the terminating zero of its string. Without the first test a zero byte
    // would count as a mark and be copied raw instead of becoming "%00".
    return c != 0 && std::strchr("-_.!*'(),", c) != nullptr;
}
bool IsFormMark(unsigned char c) {
    return c == '.' || c == '-' || c == '_';
}

}  // namespace

std::string PercentByte(unsigned char byte) {
    return std::string{'%', kUpperDigits[byte >> 4], kUpperDigits[byte & 0xF]};
}

std::string UrlEncode(const std::string& bytes) {
    return PercentEncode(bytes, false, IsUrlMark);
}

// The encoded form is pure ASCII, so widening it again loses nothing. U+00E9 is C3 A9 in UTF-8 and
// comes out as "%C3%A9".
std::wstring UrlEncodeW(const std::wstring& text) {
    return Utf8ToWide(UrlEncode(WideToUtf8(text)));
}

// A literal "+" is not among the form marks and becomes "%2B", which keeps it distinct from an
// encoded space. UrlDecode does not turn "+" back into a space, so a caller reversing this form
// has to do that itself.
std::string FormUrlEncode(const std::string& bytes) {
    return PercentEncode(bytes, true, IsFormMark);
}

std::wstring FormUrlEncodeW(const std::wstring& text) {
    return Utf8ToWide(FormUrlEncode(WideToUtf8(text)));
}

std::string UrlDecode(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        // Both digits must lie inside the input: "%41" is decoded to "A", while a final "%4" is
        // copied as two plain characters.
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            int hi = HexDigitValue(static_cast<unsigned char>(bytes[i + 1]));
            int lo = HexDigitValue(static_cast<unsigned char>(bytes[i + 2]));
            // The masks cut a non-digit's value down to its low four bits. In "%G1", "G" is 0x47,
            // which leaves 0x70 as the high half, and the result is 0x71.
            out.push_back(static_cast<char>(((hi << 4) & 0xFF) | (lo & 0x0F)));
            i += 3;
        } else {
            out.push_back(bytes[i]);
            ++i;
        }
    }
    return out;
}

int HexDigitValue(unsigned char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return byte;
}

std::string BytesToHex(const std::string& bytes, bool upperCase) {
    const char* digits = upperCase ? kUpperDigits : kLowerDigits;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xF]);
    }
    return out;
}

std::string HexToBytes(const std::string& hex) {
    std::string out;
    out.reserve(hex.size() / 2 + 1);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigitValue(static_cast<unsigned char>(hex[i]));
        // A missing second digit counts as 0, so "ABC" gives the bytes AB and C0.
        int lo = i + 1 < hex.size() ? HexDigitValue(static_cast<unsigned char>(hex[i + 1])) : 0;
        if (hi > 15 || lo > 15) break;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

std::string Int64ToHex(int64_t value) {
    // The shift must work on an unsigned value: it then brings in zeros and the loop ends, with -1
    // giving sixteen "F" digits.
    auto v = static_cast<uint64_t>(value);
    // The loop below writes nothing for zero, so zero needs its own answer.
    if (v == 0) return "0";
    std::string out;
    for (; v != 0; v >>= 4) out.insert(out.begin(), kUpperDigits[v & 0xF]);
    return out;
}

int HexToInt64(const char* text, unsigned int count, int64_t* out) {
    if (!text || !out) return 2;
    // Integer arithmetic throughout: the sum is exact for every 64-bit value.
    uint64_t sum = 0;
    for (unsigned int i = 0; i < count; ++i) {
        int d = HexDigitValue(static_cast<unsigned char>(text[i]));
        // Each digit moves the sum up four bits, so with more than 16 digits the earliest ones
        // fall off the top. A non-digit still takes up a place: "1G2" reads as 0x102.
        sum = (sum << 4) | static_cast<uint64_t>(d > 15 ? 0 : d);
    }
    *out = static_cast<int64_t>(sum);
    return 0;
}

// ---- Base64 -----------------------------------------------------------------

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of an alphabet character, or -1.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string Base64Encode(const unsigned char* bytes, size_t count) {
    std::string out;
    if (!bytes || count == 0) return out;
    // 57 input bytes fill one line of 76 characters, so count / 57 * 2 makes room for the line
    // breaks.
    out.reserve((count + 2) / 3 * 4 + count / 57 * 2 + 4);
    size_t i = 0;
    int line = 0;
    // Three bytes form a 24-bit number that is cut into four 6-bit indexes, high bits first: "Man"
    // becomes "TWFu".
    for (; i + 3 <= count; i += 3) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(kBase64Alphabet[(v >> 6) & 63]);
        out.push_back(kBase64Alphabet[v & 63]);
        line += 4;
        if (line == 76) {
            out += "\r\n";
            line = 0;
        }
    }
    size_t rest = count - i;
    // One byte left over needs two characters and two bytes need three; "=" fills the group to
    // four. "M" gives "TQ==" and "Ma" gives "TWE=".
    if (rest == 1) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(kBase64Alphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string Base64Encode(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Base64Decode(const char* text, size_t length) {
    std::string out;
    if (!text) return out;
    out.reserve(length / 4 * 3 + 3);
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // A group character outside the alphabet counts as 0.
    auto value = [&](size_t i) {
        int v = Base64Value(at(i));
        return static_cast<uint32_t>(v < 0 ? 0 : v);
    };
    size_t i = 0;
    while (i < length) {
        // This skipping happens only where a group would start. The breaks written by Base64Encode
        // fall there, since 76 characters are exactly 19 groups. "=" has no value either, so stray
        // padding between groups is passed over too.
        if (Base64Value(at(i)) < 0) {
            ++i;
            continue;
        }
        size_t have = length - i < 4 ? length - i : 4;  // never read past the input
        // This test must come before value(i + 1), which would otherwise read past the end of the
        // input.
        if (have < 2) break;                            // one character holds no whole byte
        uint32_t v = value(i) << 18 | value(i + 1) << 12;
        out.push_back(static_cast<char>((v >> 16) & 0xFF));
        // Padding in third place ends the group after one byte, and the fourth character is then
        // not looked at. "TQ==" gives the single byte "M".
        if (have >= 3 && at(i + 2) != '=') {
            v |= value(i + 2) << 6;
            out.push_back(static_cast<char>((v >> 8) & 0xFF));
            if (have >= 4 && at(i + 3) != '=') {
                v |= value(i + 3);
                out.push_back(static_cast<char>(v & 0xFF));
            }
        }
        i += have;
    }
    return out;
}

std::string Base64Decode(const std::string& text) {
    return Base64Decode(text.data(), text.size());
}

// ---- Comparison, splitting and checks ---------------------------------------

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    return SOUI::EqualsNoCase(std::wstring_view(a), std::wstring_view(b));
}

bool EqualsNoCase(const wchar_t* a, const wchar_t* b) {
    // A wstring_view must not be built from a null pointer, so null is replaced by empty text
    // first.
    return SOUI::EqualsNoCase(std::wstring_view(a ? a : L""), std::wstring_view(b ? b : L""));
}

std::wstring Trim(const std::wstring& text, const wchar_t* set) {
    if (!set || !*set) return text;
    const size_t first = text.find_first_not_of(set);
    // Text made up wholly of set characters ends here, because substr would throw for a start of
    // npos. Past this point at least one character stays, so the last search succeeds: " a b "
    // gives first 1, last 3 and length 3.
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

namespace {

template <class List>
void SplitInto(const std::wstring& input, const std::wstring& separator, List& out) {
    std::wstring text = input;
    // The ";" is dropped whatever the separator is, and only one of them: "a,b;" cut at "," gives
    // "a" and "b".
    if (!text.empty() && text.back() == L';') text.pop_back();
    if (separator.empty()) {
        if (!text.empty()) out.push_back(text);
        return;
    }
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(separator, pos);
        std::wstring piece = text.substr(pos, hit == std::wstring::npos ? std::wstring::npos : hit - pos);
        if (!piece.empty()) out.push_back(piece);
        if (hit == std::wstring::npos) break;
        // After a separator at the very end, pos equals the text's length. substr accepts that and
        // returns an empty piece, which is not appended, and the loop then ends.
        pos = hit + separator.size();
    }
}

}  // namespace

void SplitString(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out) {
    SplitInto(text, separator, out);
}

void SplitString(const std::wstring& text, const std::wstring& separator, std::list<std::wstring>& out) {
    SplitInto(text, separator, out);
}

bool IsEmail(const std::wstring& text) {
    if (text.empty() || text[0] == L'_' || text[0] == L'.') return false;
    if (text.find(L".@") != std::wstring::npos || text.find(L"..") != std::wstring::npos) return false;
    if (text.size() < 7) return false;
    static const std::wregex pattern(
        L"([0-9A-Za-z\\-_\\.]+)@(([0-9A-Za-z\\-_]+\\.)+[a-zA-Z]{2,8}(\\.[a-zA-Z]{2})?( +)?)",
        std::regex::ECMAScript);
    return std::regex_match(text, pattern);
}

bool IsEmail(const wchar_t* text) {
    return text && IsEmail(std::wstring(text));
}
