// CUtility: text, numbers, URL encodings, digests and other small helpers.
#include <cerrno>
#include <cstring>
#include <random>
#include <regex>

#include "common/fileops.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "common/utility.h"

using SOUI::SStringW;

namespace {

// A uniformly drawn number from 0 to n - 1, from the system's random source
// (the passwords made from these must not be predictable).
unsigned int RandomBelow(unsigned int n) {
    // One source for each thread, so that concurrent callers do not share a random_device.
    thread_local std::random_device device;
    // Both ends are included, hence n - 1. n must be at least 1, since 0 would wrap round to the
    // largest unsigned number.
    std::uniform_int_distribution<unsigned int> pick(0, n - 1);
    return pick(device);
}

}  // namespace

// ---- Text and numbers ---------------------------------------------------------

std::vector<SStringW> CUtility::SplitString(const SStringW& text, const SStringW& separator) {
    std::vector<SStringW> pieces;
    const std::wstring& t = text.str();
    const std::wstring& sep = separator.str();
    // An empty separator would match at every position without moving on, so the text is returned
    // whole.
    if (sep.empty()) {
        pieces.emplace_back(t);
        return pieces;
    }
    size_t pos = 0;
    for (size_t hit; (hit = t.find(sep, pos)) != std::wstring::npos; pos = hit + sep.size())
        pieces.emplace_back(t.substr(pos, hit - pos));
    // The rest after the last separator is added even when empty: "a,,b" gives "a", "" and "b",
    // and an empty text gives one empty piece.
    pieces.emplace_back(t.substr(pos));
    return pieces;
}

// Each character of delimiters separates by itself, and runs of them count as one: "a,;b" with
// ",;" gives "a" and "b". Unlike SplitString, this yields no empty pieces.
std::vector<std::wstring> CUtility::SplitTokens(const std::wstring& text, const std::wstring& delimiters) {
    std::vector<std::wstring> tokens;
    if (text.empty() || delimiters.empty()) return tokens;
    size_t pos = 0;
    while ((pos = text.find_first_not_of(delimiters, pos)) != std::wstring::npos) {
        size_t end = text.find_first_of(delimiters, pos);
        tokens.push_back(text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos));
        if (end == std::wstring::npos) break;
        pos = end;
    }
    return tokens;
}

namespace {

template <class S>
S ReplaceEvery(const S& text, const S& from, const S& to) {
    // An empty search text would be found again at the same place without end.
    if (from.empty()) return text;
    S out;
    size_t pos = 0;
    // The search goes on behind each match in the original text, so replaced text is not searched
    // again: "aaa" with "aa" replaced by "a" gives "aa".
    for (size_t hit; (hit = text.find(from, pos)) != S::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos, S::npos);
    return out;
}

}  // namespace

std::wstring CUtility::ReplaceAll(const std::wstring& text, const std::wstring& from,
                                  const std::wstring& to) {
    return ReplaceEvery(text, from, to);
}

std::string CUtility::ReplaceAllA(const std::string& text, const std::string& from, const std::string& to) {
    return ReplaceEvery(text, from, to);
}

SStringW CUtility::TextAfterFirstSpace(const SStringW& text) {
    int space = text.Find(L' ');
    // Without a space, or when the first space is the last character, the text is returned
    // unchanged, not empty.
    if (space < 0 || space == text.GetLength() - 1) return text;
    return text.Mid(space + 1);
}

SStringW CUtility::FormatFileSize(uint64_t s) {
    // The two decimals are cut, not rounded: v holds hundredths.
    if (s < 1024) return SStringW(SOUI::FormatW(L"%lluB", static_cast<unsigned long long>(s)));
    // 1999 bytes make 199900 / 1024 = 195 hundredths, shown as 1.95KB.
    if (s < (uint64_t(1) << 20))
        return SStringW(SOUI::FormatW(L"%.2fKB", static_cast<double>(s * 100 / 1024) / 100));
    if (s < (uint64_t(1) << 30))
        return SStringW(SOUI::FormatW(L"%.2fM", static_cast<double>((s / 1024) * 100 / 1024) / 100));
    // Dividing by 1024 before multiplying by 100 keeps the product within 64 bits for any size.
    // 1610612736 bytes become 1572864, then 157286400, then 150 hundredths, shown as 1.50G.
    return SStringW(SOUI::FormatW(L"%.2fG", static_cast<double>((s / 1024) * 100 / (1024 * 1024)) / 100));
}

SStringW CUtility::FormatThousands(uint64_t value) {
    std::wstring digits = std::to_wstring(value);
    std::wstring out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the number of digits left is a multiple of three: in "1234567" before
        // the 2 and the 5. The test for i > 0 keeps "123" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(L',');
        out.push_back(digits[i]);
    }
    return SStringW(out);
}

// Keeps the digits, the first dot and at most two digits after it, and drops the rest without an
// error: "12.345.6" becomes "12.34".
std::wstring CUtility::FilterDecimalText(const std::wstring& text) {
    std::wstring out;
    bool dot = false;
    int decimals = 0;
    for (wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            if (!dot) {
                out.push_back(c);
            } else if (decimals < 2) {
                out.push_back(c);
                ++decimals;
            }
        } else if (c == L'.' && !dot) {
            out.push_back(c);
            dot = true;
        }
    }
    return out;
}

COLORREF CUtility::HexToColor(const std::wstring& input) {
    // Text that is not exactly six characters long, such as one with a leading "#", gives black.
    std::wstring text = input.size() == 6 ? input : L"000000";
    // Each pair is read as far as it holds hexadecimal digits.
    auto pair = [&](size_t i) {
        uint32_t v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            wchar_t c = text[k];
            // Characters beyond ASCII are sorted out before the cast, which would cut them down to
            // a byte that might look like a digit.
            int d = c < 0x80 ? HexDigitValue(static_cast<unsigned char>(c)) : 16;
            if (d > 15) break;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        return v & 0xFF;
    };
    // COLORREF keeps red in the lowest byte, so "FF8000" becomes 0x0080FF.
    return pair(0) | (pair(2) << 8) | (pair(4) << 16);
}

bool CUtility::IsPageCountBelow(int startPage, int pageCount) {
    // A count of zero or less gives false. With 5 pages, start page 6 gives true and start page 5
    // gives false.
    return pageCount > 0 && pageCount < startPage;
}

int CUtility::CompareVersion(const SStringW& a, const SStringW& b) {
    std::vector<SStringW> pa = SplitString(a, L".");
    std::vector<SStringW> pb = SplitString(b, L".");
    // A different number of parts gives 2, which is neither order: "1.0" and "1.0.0" are not
    // comparable. Callers must not take any positive result for "newer".
    if (pa.size() != pb.size()) return 2;
    // Leading zeros do not count ("02" is "2"), but a part of zeros is "0".
    auto trim = [](SStringW part) {
        if (part.GetLength() > 1) {
            part.TrimLeft(L'0');
            if (part.IsEmpty()) part = L"0";
        }
        return part.str();
    };
    for (size_t i = 0; i < pa.size(); ++i) {
        int c = trim(pa[i]).compare(trim(pb[i]));
        if (c != 0) return c > 0 ? 1 : -1;
    }
    return 0;
}

// ---- URL encodings and digests ------------------------------------------------

SStringW CUtility::UrlEncode(const SStringW& text) {
    return SStringW(FormUrlEncodeW(text.str()));
}

std::string CUtility::UrlEncodeA(const std::string& bytes) {
    return FormUrlEncode(bytes);
}

std::string CUtility::PercentHex(unsigned char byte) {
    return PercentByte(byte);
}

SStringW CUtility::EscapeUrl(const SStringW& text) {
    static const char kKept[] = "\"`!'()*-./:<>?\\_|~";
    std::string out;
    for (char ch : WideToUtf8(text.str())) {
        auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr(kKept, c))) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out += PercentByte(c);
        }
    }
    return SStringW(Utf8ToWide(out));
}

SStringW CUtility::GetStringMd5(const SStringW& text) {
    // An empty text gives an empty result instead of the digest of no bytes.
    if (text.IsEmpty()) return SStringW();
    return SStringW(Md5HexW(text.str()));
}

SStringW CUtility::GetFileMd5(const SStringW& path) {
    return SStringW(FileMd5(path.str()));
}

// Has a side effect: a file whose digest differs is deleted. One that is missing or cannot be read
// gives false and is not deleted. Letter case in the expected digest does not matter.
bool CUtility::VerifyFileMd5(const SStringW& path, const SStringW& expectedMd5) {
    if (!IsPathExist(path.c_str())) return false;
    std::wstring actual = FileMd5(path.str());
    if (actual.empty()) return false;  // unreadable: nothing to judge by
    if (EqualsNoCase(actual, expectedMd5.str())) return true;
    ::DeletePath(path.c_str());
    return false;
}

// ---- Other helpers ------------------------------------------------------------------

namespace {

// The system's text of an error number; empty when it has none.
std::string ErrorText(int code) {
    char buf[256];
    const char* text = ::strerror_r(code, buf, sizeof buf);
    // The GNU form of strerror_r may return a fixed text instead of filling buf, so the pointer it
    // returns is used. Copying into the result also detaches it from buf.
    if (!text || std::strncmp(text, "Unknown error", 13) == 0) return std::string();
    return text;
}

}  // namespace

SStringW CUtility::GetErrorMessage(int code) {
    // Here -1 asks for the current errno, while GetErrorMessageA uses 0 for that. An unknown
    // number gives an empty text here and a message with the number there.
    if (code == -1) code = errno;
    return SStringW(SOUI::FormatW(L"%s", Utf8ToWide(ErrorText(code)).c_str()));
}

SStringW CUtility::GetErrorMessageA(int code) {
    if (code == 0) code = errno;
    std::string text = ErrorText(code);
    if (text.empty()) return SStringW(SOUI::FormatW(L"出现错误:%d", code));
    text = ReplaceAllA(text, "\r\n", "");
    return SStringW(Utf8ToWide(text));
}

bool CUtility::IsPhoneNumber(const SStringW& text) {
    static const std::regex pattern("1\\d{10}", std::regex::ECMAScript);
    // regex_match has to cover the whole text, so exactly eleven digits starting with 1 pass,
    // without spaces or a country prefix.
    return std::regex_match(WideToCodePage(text.str(), kCodePageAnsi), pattern);
}

bool CUtility::IsEmailAddress(const SStringW& text) {
    static const std::regex pattern(
        R"([\w!#$%&'*+/=?^_`{|}~-]+(?:\.[\w!#$%&'*+/=?^_`{|}~-]+)*@(?:[\w](?:[\w-]*[\w])?\.)+[\w](?:[\w-]*[\w])?)",
        std::regex::ECMAScript);
    return std::regex_match(WideToCodePage(text.str(), kCodePageAnsi), pattern);
}

std::string CUtility::ShiftLetters(const std::string& text, int n) {
    // Text of 102400 bytes or more is refused with an empty result, so a caller should not mistake
    // that for an empty input.
    if (text.empty() || text.size() >= 102400) return std::string();
    // Brings any n into 0 to 25, negative ones too: -3 becomes 23. Shifting by -n therefore undoes
    // a shift by n.
    int shift = ((n % 26) + 26) % 26;
    if (shift == 0) return text;
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>('A' + (c - 'A' + shift) % 26);
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>('a' + (c - 'a' + shift) % 26);
    }
    return out;
}

SStringW CUtility::GenerateRandomPassword() {
    static const wchar_t kLower[] = L"abcdefghijklmnopqrstuvwxyz";
    static const wchar_t kUpper[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const wchar_t kDigits[] = L"0123456789";
    static const wchar_t kSpecials[] = L"!@#$%&";
    int lower = 0, upper = 0, digits = 0, specials = 0;
    std::wstring out;
    while (out.size() < 16) {
        unsigned int c = RandomBelow(5);
        // A draw of 0 counts as a lower-case letter, which makes that class twice as likely as
        // each of the others.
        if (c == 0) c = 1;
        if (out.empty()) {
            c %= 3;  // the first character is a letter
            if (c == 0) c = 1;
        }
        // Each class is held back at its minimum until the others have
        // reached theirs, so that every class is represented.
        int index = RandomLetterIndex();
        switch (c) {
            case 1:
                // Here continue goes back to the while loop and draws anew. The minimums are two
                // lower, two upper, one digit and one special, so the first six characters
                // accepted are exactly these, and the other ten are free of the limits.
                if (lower == 2 && !(digits >= 1 && upper >= 2 && specials >= 1)) continue;
                out.push_back(kLower[index]);
                ++lower;
                break;
            case 2:
                if (upper == 2 && !(digits >= 1 && lower >= 2 && specials >= 1)) continue;
                out.push_back(kUpper[index]);
                ++upper;
                break;
            case 3:
                if (digits == 1 && !(lower >= 2 && upper >= 2 && specials >= 1)) continue;
                // index runs from 0 to 25, so the remainder brings it into the ten digits, and
                // below into the six special characters.
                out.push_back(kDigits[index % 10]);
                ++digits;
                break;
            default:
                if (specials == 1 && !(lower >= 2 && upper >= 2 && digits >= 1)) continue;
                out.push_back(kSpecials[index % 6]);
                ++specials;
                break;
        }
    }
    return SStringW(out);
}

int CUtility::RandomLetterIndex() {
    return static_cast<int>(RandomBelow(26));
}
