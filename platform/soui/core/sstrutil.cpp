/*
 * Reads numbers from text, splits it, escapes it and compares it, keeping no state between calls.
 * StrToIntEx narrows the result of StrToInt64Ex, while ParseLeadingInt scans for itself because it
 * tolerates trailing text and clamps. The parsers that answer bool write their output as the last
 * step, so a caller's preset value survives a failure.
 */
#include "platform/soui/core/sstrutil.h"

#include <charconv>
#include <climits>
#include <cwctype>

namespace SOUI {
namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool StrToInt64Ex(const SStringW& text, long long& out) {
    const std::wstring& s = text.str();
    size_t i = 0, n = s.size();
    while (i < n && IsBlank(s[i])) ++i;
    bool neg = false;
    if (i < n && (s[i] == L'+' || s[i] == L'-')) neg = s[i++] == L'-';
    int base = 10;
    // Needs a character after the 0, so a lone "0" stays decimal. A bare "0x" switches to base 16
    // and then fails for want of digits.
    if (i + 1 < n && s[i] == L'0' && (s[i + 1] == L'x' || s[i + 1] == L'X')) base = 16, i += 2;
    unsigned long long v = 0;
    size_t digits = 0;
    for (; i < n; ++i, ++digits) {
        int d;
        wchar_t c = s[i];
        if (c >= L'0' && c <= L'9') {
            d = c - L'0';
        } else if (base == 16 && c >= L'a' && c <= L'f') {
            d = c - L'a' + 10;
        } else if (base == 16 && c >= L'A' && c <= L'F') {
            d = c - L'A' + 10;
        } else {
            break;
        }
        // Tested before multiplying, since unsigned arithmetic wraps silently: v * base + d fits
        // exactly when v is at most (ULLONG_MAX - d) / base.
        if (v > (ULLONG_MAX - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (digits == 0) return false;
    while (i < n && IsBlank(s[i])) ++i;
    if (i != n) return false;
    if (neg) {
        if (v > static_cast<unsigned long long>(LLONG_MAX) + 1) return false;
        // The magnitude of LLONG_MIN, 9223372036854775808, does not fit a long long, so this case
        // is picked out rather than negated.
        out = v == static_cast<unsigned long long>(LLONG_MAX) + 1 ? LLONG_MIN : -static_cast<long long>(v);
    } else {
        if (v > static_cast<unsigned long long>(LLONG_MAX)) return false;
        out = static_cast<long long>(v);
    }
    return true;
}

bool StrToIntEx(const SStringW& text, int& out) {
    long long v;
    // v is set only when the parse succeeded, so the range tests must come after it.
    if (!StrToInt64Ex(text, v) || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

int ParseLeadingInt(const SStringW& text, int def) {
    const std::wstring& s = text.str();
    size_t i = 0, n = s.size();
    while (i < n && IsBlank(s[i])) ++i;
    bool neg = false;
    if (i < n && (s[i] == L'+' || s[i] == L'-')) neg = s[i++] == L'-';
    if (i >= n || s[i] < L'0' || s[i] > L'9') return def;
    long long v = 0;
    for (; i < n && s[i] >= L'0' && s[i] <= L'9'; ++i) {
        // Digits stop counting once v exceeds 2147483648, though the scan goes on. One more digit
        // on that value gives about 21 billion, which a long long holds and the clamps below still
        // see as out of range.
        if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (s[i] - L'0');
    }
    if (neg) v = -v;
    if (v < INT_MIN) return INT_MIN;
    if (v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

bool StrToDouble(const SStringW& text, double& out) {
    SStringW t(text);
    t.Trim(L" \t\r\n");
    if (t.IsEmpty()) return false;
    std::string narrow;
    for (wchar_t c : t.str()) {
        if (c > 0x7F) return false;
        narrow.push_back(static_cast<char>(c));
    }
    const char* b = narrow.c_str();
    if (*b == '+') ++b;  // from_chars takes no leading plus
    double v;
    // from_chars stops at the first character it cannot use, so comparing end is what rejects
    // "1.5px"; a value beyond double's range shows in ec.
    auto [end, ec] = std::from_chars(b, narrow.c_str() + narrow.size(), v);
    if (ec != std::errc() || end != narrow.c_str() + narrow.size()) return false;
    out = v;
    return true;
}

template <class S, class C>
static int SplitImpl(const S& text, C sep, std::vector<S>& out) {
    out.clear();
    const auto& s = text.str();
    size_t start = 0;
    for (;;) {
        size_t hit = s.find(sep, start);
        // For "a,,b" start moves 0, 2, 3 and gives "a", "", "b". After a trailing separator start
        // equals the size, where substr is still valid and gives the last, empty part.
        if (hit == S::std_string::npos) {
            out.emplace_back(s.substr(start));
            break;
        }
        out.emplace_back(s.substr(start, hit - start));
        start = hit + 1;
    }
    return static_cast<int>(out.size());
}

int SplitString(const SStringW& text, wchar_t sep, std::vector<SStringW>& out) {
    return SplitImpl(text, sep, out);
}
int SplitString(const SStringA& text, char sep, std::vector<SStringA>& out) {
    return SplitImpl(text, sep, out);
}

SStringW XmlEscape(const SStringW& text) {
    std::wstring out;
    out.reserve(text.str().size());
    // One pass over the input, so the ampersand of an inserted entity is not escaped again. Text
    // that is already escaped is escaped a second time.
    for (wchar_t c : text.str()) {
        switch (c) {
            case L'&':
                out += L"&amp;";
                break;
            case L'<':
                out += L"&lt;";
                break;
            case L'>':
                out += L"&gt;";
                break;
            case L'"':
                out += L"&quot;";
                break;
            case L'\'':
                out += L"&apos;";
                break;
            default:
                out += c;
        }
    }
    return SStringW(std::move(out));
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// The result points into the caller's characters, which must outlive it.
std::string_view TrimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] &&
            std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

}  // namespace SOUI
