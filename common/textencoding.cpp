#include "common/textencoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/soui/sconv.h"

namespace {

constexpr unsigned int kCpAcp = 0;
constexpr unsigned int kCpUtf8 = 65001;

std::string IconvName(unsigned int codePage) {
    switch (codePage) {
        case 28591: return "ISO-8859-1";
        case 936: return "GBK";
        case 54936: return "GB18030";
        case 950: return "BIG5";
        case 20127: return "ASCII";
        case 1200: return "UTF-16LE";
        case 1201: return "UTF-16BE";
        default: return "CP" + std::to_string(codePage);
    }
}

// Converts with iconv, replacing what cannot be converted by `bad` in the
// output encoding and skipping one input unit (unit bytes, or with 0 one
// UTF-8 sequence).
std::string Convert(const char* to, const char* from, const char* in, size_t inLen, size_t unit,
                    const std::string& bad, bool* ok) {
    *ok = false;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    *ok = true;
    std::string out;
    char buf[4096];
    char* src = const_cast<char*>(in);
    size_t left = inLen;
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: one unit cannot be converted (or is cut off).
            out.append(bad);
            size_t step = unit;
            if (step == 0) {  // UTF-8 input: skip the whole sequence
                unsigned char lead = static_cast<unsigned char>(*src);
                step = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            }
            size_t skip = left < step ? left : step;
            src += skip;
            left -= skip;
        }
    }
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    iconv_close(cd);
    return out;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) { return SOUI::Utf8ToWide(text); }

std::string WideToUtf8(const std::wstring& text) { return SOUI::WideToUtf8(text); }

std::wstring CodePageToWide(const std::string& bytes, unsigned int codePage) {
    if (codePage == kCpAcp || codePage == kCpUtf8) return SOUI::Utf8ToWide(bytes);
    if (bytes.empty()) return std::wstring();
    bool ok;
    std::string utf8 = Convert("UTF-8", IconvName(codePage).c_str(), bytes.data(), bytes.size(), 1, "\xEF\xBF\xBD", &ok);
    return ok ? SOUI::Utf8ToWide(utf8) : std::wstring();
}

std::string WideToCodePage(const std::wstring& text, unsigned int codePage) {
    if (codePage == kCpAcp || codePage == kCpUtf8) return SOUI::WideToUtf8(text);
    if (text.empty()) return std::string();
    // Through UTF-8, one code point at a time on failure.
    std::string utf8 = SOUI::WideToUtf8(text);
    bool ok;
    std::string out = Convert(IconvName(codePage).c_str(), "UTF-8", utf8.data(), utf8.size(), 0, "?", &ok);
    return ok ? out : std::string();
}
