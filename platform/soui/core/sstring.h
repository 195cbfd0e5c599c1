// The toolkit's strings: SStringW (wide, one code point per wchar_t),
// SStringA (narrow, UTF-8 bytes) and SStringT (the text type of the toolkit,
// wide).  A thin value type over std::basic_string with the toolkit's
// operations: positions are counted in characters of the string's own kind,
// searches answer -1 when nothing is found, and out-of-range arguments are
// clamped instead of throwing.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdarg>
#include <cwctype>
#include <string>
#include <string_view>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sformat.h"

namespace SOUI {

// Wraps one std::basic_string so that int positions and nullable pointers can be used without
// range checks at the call site. The cutting, searching and inserting methods pass positions
// through Clamp, search results come back through Pos, and EmptyText stands in for null text.
// Trimming, case changes and the caseless comparison rest on the private helpers IsSpace, ToLower
// and ToUpper. The conversion functions at the end hand a view of the text to the code page
// helpers and wrap the result, and the hash specialisation lets the strings be keys of unordered
// containers.
struct char_traits {};
struct wchar_traits {};

// Narrow or wide behaviour is chosen by sizeof(T) inside the helpers; Tr takes no part in it and
// only distinguishes the types.
template <class T, class Tr>
class TStringT {
public:
    using XCHAR = T;
    using std_string = std::basic_string<T>;
    using view = std::basic_string_view<T>;

    TStringT() = default;
    TStringT(const T* s) : m_str(s ? s : EmptyText()) {}
    // Takes exactly len characters, so s needs no terminator and zeros inside the range are kept.
    // A null s or a len of 0 or less gives an empty string.
    TStringT(const T* s, int len)
        : m_str(s && len > 0 ? std_string(s, static_cast<size_t>(len)) : std_string()) {}
    TStringT(T ch, int repeat = 1) : m_str(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}
    TStringT(const std_string& s) : m_str(s) {}
    TStringT(std_string&& s) : m_str(std::move(s)) {}
    TStringT(view s) : m_str(s) {}

    // The other character kind converts through UTF-8.
    template <class U = T, class = std::enable_if_t<sizeof(U) != 1>>
    explicit TStringT(const char* utf8) : m_str(Utf8ToWide(utf8 ? utf8 : "")) {}

    // The pointer belongs to this string and is good only until the text is changed or the object
    // destroyed.
    operator const T*() const { return m_str.c_str(); }
    const T* c_str() const { return m_str.c_str(); }
    const std_string& str() const { return m_str; }
    std_string& str() { return m_str; }
    view sv() const { return m_str; }

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // An index outside the text answers the zero character, so a scan may stop on 0 instead of
    // checking the length.
    T GetAt(int i) const { return (i >= 0 && i < GetLength()) ? m_str[static_cast<size_t>(i)] : T(0); }
    void SetAt(int i, T ch) {
        if (i >= 0 && i < GetLength()) m_str[static_cast<size_t>(i)] = ch;
    }
    // Answers by value; a character is changed through SetAt or str().
    T operator[](int i) const { return GetAt(i); }

    TStringT Left(int n) const { return TStringT(m_str.substr(0, Clamp(n))); }
    // Counts from the end: for "abcd", Right(3) starts at 4 - 3 = 1 and gives "bcd"; Right(9)
    // clamps to 4 and gives the whole text.
    TStringT Right(int n) const {
        size_t c = Clamp(n);
        return TStringT(m_str.substr(m_str.size() - c));
    }
    TStringT Mid(int first) const { return TStringT(m_str.substr(Clamp(first))); }
    TStringT Mid(int first, int count) const {
        // With f clamped to the length, substr cannot throw, and it cuts an overlong count itself:
        // "abc".Mid(1, 10) is "bc".
        size_t f = Clamp(first);
        return TStringT(m_str.substr(f, count > 0 ? static_cast<size_t>(count) : 0));
    }

    int Find(T ch, int start = 0) const { return Pos(m_str.find(ch, Clamp(start))); }
    int Find(const T* sub, int start = 0) const {
        // Tested before clamping, because an empty sub would otherwise match at the end for any
        // larger start: on "abc", Find of an empty sub answers 3 from start 3 but -1 from start 4.
        if (!sub || start > GetLength()) return -1;
        return Pos(m_str.find(sub, Clamp(start)));
    }
    int ReverseFind(T ch) const { return Pos(m_str.rfind(ch)); }
    int FindOneOf(const T* set) const { return set ? Pos(m_str.find_first_of(set)) : -1; }

    // Replaces every occurrence; answers the number of replacements.
    int Replace(T from, T to) {
        int n = 0;
        for (auto& c : m_str)
            if (c == from) c = to, ++n;
        return n;
    }
    int Replace(const T* from, const T* to) {
        // An empty from would match at pos without moving it on, and the loop below would never
        // end.
        if (!from || !*from) return 0;
        view f(from);
        view t(to ? to : EmptyText());
        int n = 0;
        std_string out;
        size_t pos = 0;
        // Hits are searched in the unchanged text and pos skips past each one, so matches do not
        // overlap and inserted text is not searched again: replacing "aa" by "b" in "aaa" gives
        // "ba" and answers 1.
        for (size_t hit; (hit = m_str.find(f, pos)) != std_string::npos; pos = hit + f.size(), ++n) {
            out.append(m_str, pos, hit - pos);
            out.append(t);
        }
        // Without a hit m_str stays untouched; otherwise the rest after the last hit must be
        // copied before the swap.
        if (n) {
            out.append(m_str, pos, std_string::npos);
            m_str.swap(out);
        }
        return n;
    }
    int Remove(T ch) {
        auto it = std::remove(m_str.begin(), m_str.end(), ch);
        // Counted before the erase, which invalidates it.
        int n = static_cast<int>(m_str.end() - it);
        m_str.erase(it, m_str.end());
        return n;
    }
    int Insert(int index, const T* s) {
        m_str.insert(Clamp(index), s ? s : EmptyText());
        return GetLength();
    }
    int Insert(int index, T ch) {
        m_str.insert(Clamp(index), 1, ch);
        return GetLength();
    }
    int Delete(int index, int count = 1) {
        // Unlike Insert, an index outside the text is not clamped but deletes nothing. A count
        // past the end is cut: "abcd".Delete(2, 10) leaves "ab" and answers 2.
        if (index >= 0 && index < GetLength() && count > 0)
            m_str.erase(static_cast<size_t>(index), static_cast<size_t>(count));
        return GetLength();
    }

    TStringT& TrimLeft() {
        size_t i = 0;
        while (i < m_str.size() && IsSpace(m_str[i])) ++i;
        m_str.erase(0, i);
        return *this;
    }
    TStringT& TrimRight() {
        size_t n = m_str.size();
        while (n > 0 && IsSpace(m_str[n - 1])) --n;
        m_str.resize(n);
        return *this;
    }
    // Cutting the tail first leaves fewer characters to move when the front is erased.
    TStringT& Trim() { return TrimRight().TrimLeft(); }
    TStringT& TrimLeft(T ch) {
        size_t i = 0;
        while (i < m_str.size() && m_str[i] == ch) ++i;
        m_str.erase(0, i);
        return *this;
    }
    TStringT& TrimRight(T ch) {
        size_t n = m_str.size();
        while (n > 0 && m_str[n - 1] == ch) --n;
        m_str.resize(n);
        return *this;
    }
    TStringT& Trim(T ch) { return TrimRight(ch).TrimLeft(ch); }
    // Trimming of every character of a set, e.g. L" " (spaces only) or
    // L" \t\r\n" (blanks and line ends).  A null or empty set trims nothing.
    TStringT& TrimLeft(const T* set) {
        if (!set || !*set) return *this;
        size_t i = m_str.find_first_not_of(set);
        // npos means that the whole text consists of characters of the set, so all of it goes.
        m_str.erase(0, i == std_string::npos ? m_str.size() : i);
        return *this;
    }
    TStringT& TrimRight(const T* set) {
        if (!set || !*set) return *this;
        size_t i = m_str.find_last_not_of(set);
        // i is the last character kept, hence the length i + 1: for " ab  " and a set of one
        // space, i is 2 and " ab" remains.
        m_str.resize(i == std_string::npos ? 0 : i + 1);
        return *this;
    }
    TStringT& Trim(const T* set) { return TrimRight(set).TrimLeft(set); }

    TStringT& MakeLower() {
        for (auto& c : m_str) c = ToLower(c);
        return *this;
    }
    TStringT& MakeUpper() {
        for (auto& c : m_str) c = ToUpper(c);
        return *this;
    }

    // Sign reduces the library's result to -1, 0 or 1, so callers may test for these exact values.
    int Compare(const T* s) const { return Sign(m_str.compare(s ? s : EmptyText())); }
    int CompareNoCase(const T* s) const {
        view a(m_str), b(s ? s : EmptyText());
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            auto x = ToLower(a[i]), y = ToLower(b[i]);
            // The first difference decides, compared as unsigned: where char is signed, a UTF-8
            // byte such as 0xC3 would otherwise be negative and sort before the ASCII letters.
            if (x != y)
                return static_cast<std::make_unsigned_t<T>>(x) < static_cast<std::make_unsigned_t<T>>(y) ? -1
                                                                                                         : 1;
        }
        // One text is the beginning of the other here, so the shorter one sorts first.
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }

    // printf-style formatting; see sformat.h for the meaning of %s and %S.
    void Format(const T* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        // The text is formatted before m_str is assigned, so an argument may point into this
        // string's own buffer.
        m_str = FormatV(fmt, ap);
        va_end(ap);
    }
    void AppendFormat(const T* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        m_str += FormatV(fmt, ap);
        va_end(ap);
    }

    TStringT& operator=(const T* s) {
        m_str = s ? s : EmptyText();
        return *this;
    }
    TStringT& operator=(const std_string& s) {
        m_str = s;
        return *this;
    }
    TStringT& operator+=(const TStringT& s) {
        m_str += s.m_str;
        return *this;
    }
    TStringT& operator+=(const T* s) {
        if (s) m_str += s;
        return *this;
    }
    TStringT& operator+=(T ch) {
        m_str += ch;
        return *this;
    }
    TStringT& Append(const T* s, int len) {
        // Reads len characters from s without looking for a terminator, so s must hold at least
        // that many.
        if (s && len > 0) m_str.append(s, static_cast<size_t>(len));
        return *this;
    }

    friend TStringT operator+(const TStringT& a, const TStringT& b) { return TStringT(a.m_str + b.m_str); }
    friend TStringT operator+(const TStringT& a, const T* b) {
        return TStringT(a.m_str + (b ? b : EmptyText()));
    }
    friend TStringT operator+(const T* a, const TStringT& b) {
        return TStringT((a ? a : EmptyText()) + b.m_str);
    }
    friend TStringT operator+(const TStringT& a, T b) { return TStringT(a.m_str + b); }
    friend bool operator==(const TStringT& a, const TStringT& b) { return a.m_str == b.m_str; }
    // A null pointer compares equal to an empty string, as in Compare.
    friend bool operator==(const TStringT& a, const T* b) { return a.m_str == (b ? b : EmptyText()); }
    friend bool operator==(const T* a, const TStringT& b) { return b == a; }
    friend bool operator!=(const TStringT& a, const TStringT& b) { return !(a == b); }
    friend bool operator!=(const TStringT& a, const T* b) { return !(a == b); }
    friend bool operator!=(const T* a, const TStringT& b) { return !(b == a); }
    friend bool operator<(const TStringT& a, const TStringT& b) { return a.m_str < b.m_str; }
    // Ordinal ordering of the text.  Declared so that std::pair and other
    // three-way comparisons compare the text and never the pointers the
    // implicit conversion would give.
    friend std::strong_ordering operator<=>(const TStringT& a, const TStringT& b) {
        return a.m_str <=> b.m_str;
    }

private:
    static const T* EmptyText() {
        // Static, so the pointer stays valid after the return; an array of T serves both character
        // kinds where a literal would fit only one.
        static const T empty[1] = {T(0)};
        return empty;
    }
    size_t Clamp(int n) const {
        // Must come before the cast: -1 as size_t is a huge number and would clamp to the end
        // instead of the start. For "abc", Clamp(-1) is 0 and Clamp(9) is 3.
        if (n <= 0) return 0;
        return std::min(static_cast<size_t>(n), m_str.size());
    }
    static int Pos(size_t p) { return p == std_string::npos ? -1 : static_cast<int>(p); }
    static int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }
    static bool IsSpace(T c) {
        if constexpr (sizeof(T) == 1) {
            // Space and the range tab to carriage return (9 to 13). Bytes of multi-byte UTF-8
            // characters never match, so trimming cannot split one.
            return c == ' ' || (c >= '\t' && c <= '\r');
        } else {
            return std::iswspace(static_cast<wint_t>(c)) != 0;
        }
    }
    static T ToLower(T c) {
        if constexpr (sizeof(T) == 1) {
            // Only A to Z change ('A' 65 becomes 'a' 97); other bytes pass through, which keeps
            // UTF-8 sequences intact but leaves accented letters case-sensitive.
            return (c >= 'A' && c <= 'Z') ? static_cast<T>(c + 32) : c;
        } else {
            // Maps one character to one, so the length never changes; the result follows the C
            // locale in force.
            return static_cast<T>(std::towlower(static_cast<wint_t>(c)));
        }
    }
    static T ToUpper(T c) {
        if constexpr (sizeof(T) == 1) {
            return (c >= 'a' && c <= 'z') ? static_cast<T>(c - 32) : c;
        } else {
            return static_cast<T>(std::towupper(static_cast<wint_t>(c)));
        }
    }

    // May hold zeros inside the text: GetLength and string-to-string comparison count them, while
    // code reading through c_str() stops at the first.
    std_string m_str;
};

using SStringA = TStringT<char, char_traits>;
using SStringW = TStringT<wchar_t, wchar_traits>;
using SStringT = SStringW;

// Conversions between the two kinds.  Narrow text is UTF-8 unless a code
// page is named: CP_ACP (the "ANSI" code page, UTF-8 on this system) and
// CP_UTF8 need no conversion library; others (936, 28591, ...) go through
// iconv, and a character the code page cannot hold becomes "?".
inline SStringA S_CW2A(const SStringW& s, unsigned codePage = CP_UTF8) {
    // The result does not record its encoding, so reading it back with S_CA2W needs the same
    // codePage.
    return SStringA(codePage == CP_ACP || codePage == CP_UTF8 ? WideToUtf8(s.sv())
                                                              : WideToCodePage(s.sv(), codePage));
}
inline SStringW S_CA2W(const SStringA& s, unsigned codePage = CP_UTF8) {
    return SStringW(codePage == CP_ACP || codePage == CP_UTF8 ? Utf8ToWide(s.sv())
                                                              : CodePageToWide(s.sv(), codePage));
}

}  // namespace SOUI

template <class T, class Tr>
struct std::hash<SOUI::TStringT<T, Tr>> {
    size_t operator()(const SOUI::TStringT<T, Tr>& s) const noexcept {
        // Hashes the same text that operator== compares, so equal strings get equal hashes; case
        // matters.
        return std::hash<std::basic_string<T>>()(s.str());
    }
};
