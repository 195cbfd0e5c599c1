#include "platform/soui/core/sconv.h"

#include <iconv.h>

#include <cerrno>
#include <type_traits>

namespace SOUI {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

bool IsScalarValue(char32_t cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

char32_t CodePoint(wchar_t c) {
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(c));
}

// Decodes the UTF-8 sequence at p.  Answers the number of bytes it takes
// and sets *cp, or answers 0 when the sequence is invalid and sets *bad to
// the number of bytes that one U+FFFD replaces: the lead byte with the
// continuation bytes that follow it (at most as many as the lead byte
// announces), or 1 for a byte that cannot start a sequence.
size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t* cp, size_t* bad) {
    unsigned char b = *p;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    int need;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1, *cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2, *cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3, *cp = b & 0x07, min = 0x10000;
    } else {
        // A continuation byte, C0/C1 (only ever overlong) or F5..FF.
        *bad = 1;
        return 0;
    }
    const unsigned char* q = p + 1;
    int got = 0;
    while (got < need && q < end && (*q & 0xC0) == 0x80) {
        *cp = (*cp << 6) | (*q & 0x3F);
        ++q;
        ++got;
    }
    if (got < need || *cp < min || !IsScalarValue(*cp)) {
        // Decoding resumes at the first byte that was not consumed.
        *bad = static_cast<size_t>(q - p);
        return 0;
    }
    return static_cast<size_t>(q - p);
}

// The iconv name of a code page; empty for those converted here.
std::string IconvName(unsigned codePage) {
    switch (codePage) {
        case CP_GBK:
            return "GBK";
        case CP_GB18030:
            return "GB18030";
        case CP_LATIN1:
            return "ISO-8859-1";
        case 950:
            return "BIG5";
        case 20127:
            return "ASCII";
        default:
            return "CP" + std::to_string(codePage);
    }
}

// Converts in with iconv from one encoding to another.  A unit of the input
// that cannot be converted (or that is cut off at the end) is replaced by
// `replacement` and skipped: one byte of a code page, or one whole UTF-8
// sequence when the input is UTF-8.  False when iconv knows neither name.
bool Iconv(const std::string& to, const std::string& from, std::string_view in, bool utf8Input,
           std::string_view replacement, std::string& out) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    out.reserve(in.size() * 2);
    // iconv's interface takes a non-const input pointer; it never writes
    // through it.
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ or EINVAL: the unit at src cannot be converted.
        size_t skip = 1;
        if (utf8Input) {
            char32_t cp;
            size_t bad = 1;
            size_t n = DecodeUtf8(reinterpret_cast<const unsigned char*>(src),
                                  reinterpret_cast<const unsigned char*>(src + left), &cp, &bad);
            skip = n ? n : bad;
        }
        if (skip > left) skip = left;
        src += skip;
        left -= skip;
        out.append(replacement);
    }
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    iconv_close(cd);
    return true;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if (!IsScalarValue(cp)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) AppendUtf8(out, CodePoint(c));
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(static_cast<wchar_t>(*p++));
            continue;
        }
        char32_t cp = 0;
        size_t bad = 0;
        size_t n = DecodeUtf8(p, end, &cp, &bad);
        if (n == 0) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            p += bad;
        } else {
            out.push_back(static_cast<wchar_t>(cp));
            p += n;
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t cp = 0;
        size_t bad = 0;
        size_t n = DecodeUtf8(p, end, &cp, &bad);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::wstring Utf16BytesToWide(std::string_view bytes, bool bigEndian) {
    std::wstring out;
    out.reserve(bytes.size() / 2 + 1);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) -> char32_t {
        char32_t a = p[2 * i], b = p[2 * i + 1];
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (size_t i = 0; i < units; ++i) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char32_t lo = unit(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                ++i;
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>(IsScalarValue(u) ? u : kReplacement));
    }
    if (bytes.size() % 2) out.push_back(static_cast<wchar_t>(kReplacement));
    return out;
}

std::string WideToUtf16Bytes(std::wstring_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](char32_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    };
    for (wchar_t wc : text) {
        char32_t cp = CodePoint(wc);
        if (!IsScalarValue(cp)) cp = kReplacement;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

std::string WideToCodePage(std::wstring_view text, unsigned codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_UTF8:
            return WideToUtf8(text);
        case CP_UTF16LE:
            return WideToUtf16Bytes(text, false);
        case CP_UTF16BE:
            return WideToUtf16Bytes(text, true);
        default:
            break;
    }
    // Through UTF-8; a character the code page cannot hold is replaced whole.
    std::string out;
    if (!Iconv(IconvName(codePage), "UTF-8", WideToUtf8(text), true, "?", out)) return std::string();
    return out;
}

std::wstring CodePageToWide(std::string_view bytes, unsigned codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_UTF8:
            return Utf8ToWide(bytes);
        case CP_UTF16LE:
            return Utf16BytesToWide(bytes, false);
        case CP_UTF16BE:
            return Utf16BytesToWide(bytes, true);
        case CP_LATIN1: {
            // Every byte is the code point of the same value.
            std::wstring out(bytes.size(), L'\0');
            for (size_t i = 0; i < bytes.size(); ++i)
                out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
            return out;
        }
        default:
            break;
    }
    // iconv's UTF-8 passes through the one UTF-8 decoder, so whatever a
    // conversion table yields obeys the same rules as direct UTF-8 input.
    std::string utf8;
    if (!Iconv("UTF-8", IconvName(codePage), bytes, false, kReplacementUtf8, utf8)) return std::wstring();
    return Utf8ToWide(utf8);
}

}  // namespace SOUI
