#include "platform/soui/core/sformat.h"

#include <locale.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/soui/core/sconv.h"

namespace SOUI {
namespace {

template <class C>
bool IsDigit(C c) {
    return c >= C('0') && c <= C('9');
}

// Output helpers: narrow output keeps bytes, wide output decodes UTF-8.
void AppendNarrow(std::string& out, std::string_view s) {
    out.append(s);
}
void AppendNarrow(std::wstring& out, std::string_view s) {
    out.append(Utf8ToWide(s));
}
void AppendWide(std::string& out, std::wstring_view s) {
    out.append(WideToUtf8(s));
}
void AppendWide(std::wstring& out, std::wstring_view s) {
    out.append(s);
}

// The text of a string argument, cut to the precision (counted in
// characters of the argument's own kind) and padded to the width (counted in
// characters of the output).
template <class Out, class ArgChar>
void AppendString(Out& out, const ArgChar* s, bool left, int width, int precision) {
    using OutChar = typename Out::value_type;
    // A narrow string into narrow output with neither width nor precision
    // (most log arguments) is its bytes as they stand: no copies needed.
    if constexpr (sizeof(ArgChar) == 1 && sizeof(OutChar) == 1) {
        if (width <= 0 && precision < 0) {
            out.append(s ? s : "(null)");
            return;
        }
    }
    std::basic_string<ArgChar> text;
    if (!s) {
        for (const char* n = "(null)"; *n; ++n) text.push_back(static_cast<ArgChar>(*n));
    } else {
        size_t len = 0;
        while (s[len] && (precision < 0 || len < static_cast<size_t>(precision))) ++len;
        text.assign(s, len);
    }
    Out piece;
    if constexpr (sizeof(ArgChar) == 1) {
        AppendNarrow(piece, text);
    } else {
        AppendWide(piece, text);
    }
    size_t shown = piece.size();
    if constexpr (sizeof(OutChar) == 1) {
        // Width counts characters, not bytes, of UTF-8 output.
        shown = 0;
        for (unsigned char c : piece)
            if ((c & 0xC0) != 0x80) ++shown;
    }
    size_t pad = (width > 0 && static_cast<size_t>(width) > shown) ? width - shown : 0;
    if (!left) out.append(pad, OutChar(' '));
    out.append(piece);
    if (left) out.append(pad, OutChar(' '));
}

// Numbers are written in the "C" conventions ("8.5", never "8,5") whatever
// the process locale says: GTK sets LC_NUMERIC from the user's locale when
// it starts, and formatted numbers end up in files, URLs and command lines.
// The locale is switched for the calling thread only.
class CNumericLocale {
public:
    CNumericLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
        if (c) m_old = uselocale(c);
    }
    ~CNumericLocale() {
        if (m_old) uselocale(m_old);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t m_old{};
};

// Length modifiers, with the Windows I64/I32/I forms folded into them.
enum class ELength { None, HH, H, L, LL, J, Z, T, BigL };

// One conversion directive ("%-08.3lld"), its '*' width and precision
// already taken from the arguments.
template <class C>
struct TSpec {
    std::string flags;   // of "-+ #0", in their order
    int width = -1;      // -1 for none
    int precision = -1;  // -1 for none
    ELength length = ELength::None;
    C conv = 0;  // the conversion character; 0 when the format ended first

    bool Left() const { return flags.find('-') != std::string::npos; }
    // The directive for snprintf up to the length modifier: "%-8.3".
    std::string PrintfPrefix() const {
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) {
            // Appended in two steps: "." + to_string trips a false -Wrestrict
            // of GCC 12 at -O3.
            spec += '.';
            spec += std::to_string(precision);
        }
        return spec;
    }
};

template <class C>
int ReadNumber(const C*& p) {
    int n = 0;
    while (IsDigit(*p)) n = n * 10 + (*p++ - C('0'));
    return n;
}

template <class C>
ELength ReadLength(const C*& p) {
    switch (*p) {
        case C('h'):
            ++p;
            if (*p != C('h')) return ELength::H;
            ++p;
            return ELength::HH;
        case C('l'):
            ++p;
            if (*p != C('l')) return ELength::L;
            ++p;
            return ELength::LL;
        case C('j'):
            ++p;
            return ELength::J;
        case C('z'):
            ++p;
            return ELength::Z;
        case C('t'):
            ++p;
            return ELength::T;
        case C('L'):
            ++p;
            return ELength::BigL;
        case C('w'):
            ++p;
            return ELength::L;
        case C('I'):
            if (p[1] == C('6') && p[2] == C('4')) {
                p += 3;
                return ELength::LL;
            }
            if (p[1] == C('3') && p[2] == C('2')) {
                p += 3;
                return ELength::None;
            }
            ++p;
            return ELength::Z;
        default:
            return ELength::None;
    }
}

// Reads a directive from just after its '%'; p ends after the
// conversion character (or at the format's end).  A negative '*' width
// means left alignment, as in printf.
template <class C>
TSpec<C> ReadSpec(const C*& p, va_list* ap) {
    TSpec<C> spec;
    while (*p == C('-') || *p == C('+') || *p == C(' ') || *p == C('#') || *p == C('0')) {
        spec.flags.push_back(static_cast<char>(*p));
        ++p;
    }
    if (*p == C('*')) {
        spec.width = va_arg(*ap, int);
        if (spec.width < 0) {
            spec.flags.push_back('-');
            spec.width = -spec.width;
        }
        ++p;
    } else if (IsDigit(*p)) {
        spec.width = ReadNumber(p);
    }
    if (*p == C('.')) {
        ++p;
        if (*p == C('*')) {
            spec.precision = va_arg(*ap, int);
            ++p;
        } else {
            spec.precision = ReadNumber(p);
        }
    }
    spec.length = ReadLength(p);
    spec.conv = *p;
    if (spec.conv) ++p;
    return spec;
}

// Writes one value with snprintf under spec and lengthText ("ll", "" ...).
// An integer with no flag, width or precision in decimal, octal or
// lower-case hexadecimal is written by to_chars, which gives the same digits
// as printf in the "C" conventions without building a format for it.
template <class Out, class C, class T>
void AppendPrintf(Out& out, const TSpec<C>& spec, const char* lengthText, T value) {
    if constexpr (std::is_integral_v<T>) {
        const int base = spec.conv == C('x') ? 16 : spec.conv == C('o') ? 8 : 10;
        if (spec.flags.empty() && spec.width < 0 && spec.precision < 0 && spec.conv != C('X')) {
            char digits[32];
            const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, base);
            if (ec == std::errc()) {
                AppendNarrow(out, std::string_view(digits, static_cast<size_t>(end - digits)));
                return;
            }
        }
    }
    const std::string s = spec.PrintfPrefix() + lengthText + static_cast<char>(spec.conv);
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, s.c_str(), value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buf) {
        AppendNarrow(out, std::string_view(buf, n));
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), s.c_str(), value);
        big.resize(n);
        AppendNarrow(out, big);
    }
}

// %d and %i: the argument is read at its promoted type and narrowed as the
// length says; %zd is read as ptrdiff_t, its signed counterpart.
template <class Out, class C>
void AppendSigned(Out& out, const TSpec<C>& spec, va_list* ap) {
    switch (spec.length) {
        case ELength::LL:
            return AppendPrintf(out, spec, "ll", va_arg(*ap, long long));
        case ELength::L:
            return AppendPrintf(out, spec, "l", va_arg(*ap, long));
        case ELength::J:
            return AppendPrintf(out, spec, "j", va_arg(*ap, intmax_t));
        case ELength::Z:
        case ELength::T:
            return AppendPrintf(out, spec, "t", va_arg(*ap, ptrdiff_t));
        case ELength::H:
            return AppendPrintf(out, spec, "", static_cast<int>(static_cast<short>(va_arg(*ap, int))));
        case ELength::HH:
            return AppendPrintf(out, spec, "", static_cast<int>(static_cast<signed char>(va_arg(*ap, int))));
        default:
            return AppendPrintf(out, spec, "", va_arg(*ap, int));
    }
}

// %u, %o, %x and %X; %td is read as size_t, its unsigned counterpart.
template <class Out, class C>
void AppendUnsigned(Out& out, const TSpec<C>& spec, va_list* ap) {
    switch (spec.length) {
        case ELength::LL:
            return AppendPrintf(out, spec, "ll", va_arg(*ap, unsigned long long));
        case ELength::L:
            return AppendPrintf(out, spec, "l", va_arg(*ap, unsigned long));
        case ELength::J:
            return AppendPrintf(out, spec, "j", va_arg(*ap, uintmax_t));
        case ELength::Z:
        case ELength::T:
            return AppendPrintf(out, spec, "z", va_arg(*ap, size_t));
        case ELength::H:
            return AppendPrintf(out, spec, "",
                                static_cast<unsigned>(static_cast<unsigned short>(va_arg(*ap, unsigned))));
        case ELength::HH:
            return AppendPrintf(out, spec, "",
                                static_cast<unsigned>(static_cast<unsigned char>(va_arg(*ap, unsigned))));
        default:
            return AppendPrintf(out, spec, "", va_arg(*ap, unsigned));
    }
}

// %c, %C, %s and %S.  The argument is wide for %lc/%ls, narrow for
// %hc/%hs; otherwise %c and %s take the format's own kind and %C and %S the
// other kind (the Windows convention).
template <class Out, class C>
void AppendText(Out& out, const TSpec<C>& spec, va_list* ap) {
    constexpr bool kWide = sizeof(C) != 1;
    const bool upper = spec.conv == C('C') || spec.conv == C('S');
    const bool wideArg = upper                       ? !kWide
                         : spec.length == ELength::L ? true
                         : spec.length == ELength::H ? false
                                                     : kWide;
    if (spec.conv == C('c') || spec.conv == C('C')) {
        const int v = va_arg(*ap, int);
        if (wideArg) {
            const wchar_t w[2] = {static_cast<wchar_t>(v), 0};
            AppendString(out, w, spec.Left(), spec.width, -1);
        } else {
            const char c[2] = {static_cast<char>(v), 0};
            AppendString(out, c, spec.Left(), spec.width, -1);
        }
    } else if (wideArg) {
        AppendString(out, va_arg(*ap, const wchar_t*), spec.Left(), spec.width, spec.precision);
    } else {
        AppendString(out, va_arg(*ap, const char*), spec.Left(), spec.width, spec.precision);
    }
}

// Writes one conversion; false for an unknown conversion character, which
// consumes no argument.
template <class Out, class C>
bool AppendConversion(Out& out, const TSpec<C>& spec, va_list* ap) {
    switch (spec.conv) {
        case C('d'):
        case C('i'):
            AppendSigned(out, spec, ap);
            return true;
        case C('u'):
        case C('o'):
        case C('x'):
        case C('X'):
            AppendUnsigned(out, spec, ap);
            return true;
        case C('f'):
        case C('F'):
        case C('e'):
        case C('E'):
        case C('g'):
        case C('G'):
        case C('a'):
        case C('A'):
            if (spec.length == ELength::BigL) {
                AppendPrintf(out, spec, "L", va_arg(*ap, long double));
            } else {
                AppendPrintf(out, spec, "", va_arg(*ap, double));
            }
            return true;
        case C('p'):
            AppendPrintf(out, spec, "", va_arg(*ap, void*));
            return true;
        case C('n'):
            (void)va_arg(*ap, void*);  // never written through
            return true;
        case C('c'):
        case C('C'):
        case C('s'):
        case C('S'):
            AppendText(out, spec, ap);
            return true;
        default:
            return false;
    }
}

// printf-style formatting of a narrow or wide format (see sformat.h); ap is
// a pointer so that the helpers may take arguments from the caller's list.
template <class C>
std::basic_string<C> FormatImpl(const C* fmt, va_list* ap) {
    CNumericLocale numbers;
    std::basic_string<C> out;
    if (!fmt) return out;
    const C* p = fmt;
    while (*p) {
        if (*p != C('%')) {
            const C* start = p;
            while (*p && *p != C('%')) ++p;
            out.append(start, p);
            continue;
        }
        const C* specStart = p++;
        if (*p == C('%')) {
            out.push_back(C('%'));
            ++p;
            continue;
        }
        const TSpec<C> spec = ReadSpec(p, ap);
        if (!spec.conv) {
            out.append(specStart, p);  // a directive cut off by the end
            break;
        }
        // An unknown conversion is copied as it stands.
        if (!AppendConversion(out, spec, ap)) out.append(specStart, p);
    }
    return out;
}

}  // namespace

std::string FormatV(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    std::string out = FormatImpl(fmt, &copy);
    va_end(copy);
    return out;
}

std::wstring FormatV(const wchar_t* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    std::wstring out = FormatImpl(fmt, &copy);
    va_end(copy);
    return out;
}

std::string FormatA(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = FormatV(fmt, ap);
    va_end(ap);
    return out;
}

std::wstring FormatW(const wchar_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::wstring out = FormatV(fmt, ap);
    va_end(ap);
    return out;
}

}  // namespace SOUI
