#include "platform/soui/core/sconv.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace SOUI {

void AppendUtf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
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
    for (wchar_t c : text)
        AppendUtf8(out, static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(c)));
    return out;
}

namespace {

// Decodes the UTF-8 sequence at p.  Answers the number of bytes it takes
// and sets *cp, or answers 0 when the sequence is invalid and sets *bad to
// the length of its maximal invalid prefix (at least 1).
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
    if (got < need || *cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) {
        // One replacement for the maximal invalid prefix; decoding resumes
        // at the first byte that was not consumed.
        *bad = (got == 0) ? 1 : static_cast<size_t>(q - p);
        return 0;
    }
    return static_cast<size_t>(q - p);
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t cp = 0;
        size_t bad = 0;
        size_t n = DecodeUtf8(p, end, &cp, &bad);
        if (n == 0) {
            out.push_back(L'\xFFFD');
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
        char32_t cp = 0;
        size_t bad = 0;
        size_t n = DecodeUtf8(p, end, &cp, &bad);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

}  // namespace SOUI

namespace SOUI {
namespace {

std::string CodePageName(unsigned codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_UTF8:
            return "UTF-8";
        case 936:
            return "GBK";
        case 28591:
            return "ISO-8859-1";
        case 1200:
            return "UTF-16LE";
        default:
            return "CP" + std::to_string(codePage);
    }
}

// Converts in with iconv; an input sequence that cannot be converted is
// skipped (unitSize bytes at a time) and replaced by replacement.
bool Iconv(const char* to, const char* from, std::string_view in, size_t unitSize,
           std::string_view replacement, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[1024];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (cut off at the end): skip one unit.
            size_t skip = std::min(unitSize, left);
            src += skip;
            left -= skip;
            out.append(replacement);
        }
    }
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    iconv_close(cd);
    return true;
}

}  // namespace

std::string WideToCodePage(std::wstring_view text, unsigned codePage) {
    std::string out;
    std::string name = CodePageName(codePage);
    if (name == "UTF-8") return WideToUtf8(text);
    // Convert one character at a time through UTF-8 so that a character the
    // code page cannot hold is replaced whole.
    std::string result;
    for (wchar_t c : text) {
        std::string one = WideToUtf8(std::wstring_view(&c, 1));
        if (!Iconv(name.c_str(), "UTF-8", one, one.size(), "?", out)) return std::string();
        result += out;
    }
    return result;
}

std::wstring CodePageToWide(std::string_view bytes, unsigned codePage) {
    std::string name = CodePageName(codePage);
    if (name == "UTF-8") return Utf8ToWide(bytes);
    std::string utf8;
    if (!Iconv("UTF-8", name.c_str(), bytes, 1, "?", utf8)) return std::wstring();
    return Utf8ToWide(utf8);
}

}  // namespace SOUI
