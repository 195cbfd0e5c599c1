#include "platform/soui/core/sformat.h"

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string_view>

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

template <class C>
std::basic_string<C> FormatImpl(const C* fmt, va_list ap) {
    CNumericLocale numbers;
    std::basic_string<C> out;
    if (!fmt) return out;
    constexpr bool kWide = sizeof(C) != 1;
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
        std::string flags;
        while (*p == C('-') || *p == C('+') || *p == C(' ') || *p == C('#') || *p == C('0')) {
            flags.push_back(static_cast<char>(*p));
            ++p;
        }
        int width = -1;
        if (*p == C('*')) {
            width = va_arg(ap, int);
            if (width < 0) {
                flags.push_back('-');
                width = -width;
            }
            ++p;
        } else if (IsDigit(*p)) {
            width = 0;
            while (IsDigit(*p)) width = width * 10 + (*p++ - C('0'));
        }
        int precision = -1;
        if (*p == C('.')) {
            ++p;
            precision = 0;
            if (*p == C('*')) {
                precision = va_arg(ap, int);
                ++p;
            } else {
                while (IsDigit(*p)) precision = precision * 10 + (*p++ - C('0'));
            }
        }
        // Length modifiers, with the Windows I64/I32/I forms.
        enum { kNone, kHH, kH, kL, kLL, kJ, kZ, kT, kBigL } len = kNone;
        if (*p == C('h')) {
            ++p;
            len = kH;
            if (*p == C('h')) ++p, len = kHH;
        } else if (*p == C('l')) {
            ++p;
            len = kL;
            if (*p == C('l')) ++p, len = kLL;
        } else if (*p == C('j')) {
            ++p, len = kJ;
        } else if (*p == C('z')) {
            ++p, len = kZ;
        } else if (*p == C('t')) {
            ++p, len = kT;
        } else if (*p == C('L')) {
            ++p, len = kBigL;
        } else if (*p == C('w')) {
            ++p, len = kL;
        } else if (*p == C('I')) {
            if (p[1] == C('6') && p[2] == C('4')) {
                p += 3, len = kLL;
            } else if (p[1] == C('3') && p[2] == C('2')) {
                p += 3;
            } else {
                ++p, len = kZ;
            }
        }
        C conv = *p;
        if (!conv) {
            out.append(specStart, p);
            break;
        }
        ++p;
        bool left = flags.find('-') != std::string::npos;
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) {
            // Appended in two steps: "." + to_string trips a false -Wrestrict
            // of GCC 12 at -O3.
            spec += '.';
            spec += std::to_string(precision);
        }
        char buf[512];
        auto emit = [&](auto value, const char* lenText) {
            std::string s = spec + lenText + static_cast<char>(conv);
            int n = std::snprintf(buf, sizeof buf, s.c_str(), value);
            if (n < 0) return;
            if (static_cast<size_t>(n) < sizeof buf) {
                AppendNarrow(out, std::string_view(buf, n));
            } else {
                std::string big(static_cast<size_t>(n) + 1, '\0');
                std::snprintf(big.data(), big.size(), s.c_str(), value);
                big.resize(n);
                AppendNarrow(out, big);
            }
        };
        switch (conv) {
            case C('d'):
            case C('i'):
                switch (len) {
                    case kLL:
                        emit(va_arg(ap, long long), "ll");
                        break;
                    case kL:
                        emit(va_arg(ap, long), "l");
                        break;
                    case kJ:
                        emit(va_arg(ap, intmax_t), "j");
                        break;
                    case kZ:
                    case kT:
                        emit(va_arg(ap, ptrdiff_t), "t");
                        break;
                    case kH:
                        emit(static_cast<int>(static_cast<short>(va_arg(ap, int))), "");
                        break;
                    case kHH:
                        emit(static_cast<int>(static_cast<signed char>(va_arg(ap, int))), "");
                        break;
                    default:
                        emit(va_arg(ap, int), "");
                        break;
                }
                break;
            case C('u'):
            case C('o'):
            case C('x'):
            case C('X'):
                switch (len) {
                    case kLL:
                        emit(va_arg(ap, unsigned long long), "ll");
                        break;
                    case kL:
                        emit(va_arg(ap, unsigned long), "l");
                        break;
                    case kJ:
                        emit(va_arg(ap, uintmax_t), "j");
                        break;
                    case kZ:
                    case kT:
                        emit(va_arg(ap, size_t), "z");
                        break;
                    case kH:
                        emit(static_cast<unsigned>(static_cast<unsigned short>(va_arg(ap, unsigned))), "");
                        break;
                    case kHH:
                        emit(static_cast<unsigned>(static_cast<unsigned char>(va_arg(ap, unsigned))), "");
                        break;
                    default:
                        emit(va_arg(ap, unsigned), "");
                        break;
                }
                break;
            case C('f'):
            case C('F'):
            case C('e'):
            case C('E'):
            case C('g'):
            case C('G'):
            case C('a'):
            case C('A'):
                if (len == kBigL) {
                    emit(va_arg(ap, long double), "L");
                } else {
                    emit(va_arg(ap, double), "");
                }
                break;
            case C('p'):
                emit(va_arg(ap, void*), "");
                break;
            case C('n'):
                (void)va_arg(ap, void*);
                break;
            case C('c'):
            case C('C'): {
                bool wideArg = (conv == C('C')) ? !kWide : (len == kL ? true : len == kH ? false : kWide);
                int v = va_arg(ap, int);
                if (wideArg) {
                    wchar_t w[2] = {static_cast<wchar_t>(v), 0};
                    AppendString(out, w, left, width, -1);
                } else {
                    char c[2] = {static_cast<char>(v), 0};
                    AppendString(out, c, left, width, -1);
                }
                break;
            }
            case C('s'):
            case C('S'): {
                bool wideArg = (conv == C('S')) ? !kWide : (len == kL ? true : len == kH ? false : kWide);
                if (wideArg) {
                    AppendString(out, va_arg(ap, const wchar_t*), left, width, precision);
                } else {
                    AppendString(out, va_arg(ap, const char*), left, width, precision);
                }
                break;
            }
            default:
                // Unknown conversion: copied as it stands, consuming nothing.
                out.append(specStart, p);
                break;
        }
    }
    return out;
}

}  // namespace

std::string FormatV(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    std::string out = FormatImpl(fmt, copy);
    va_end(copy);
    return out;
}

std::wstring FormatV(const wchar_t* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    std::wstring out = FormatImpl(fmt, copy);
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
