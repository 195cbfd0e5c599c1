/*
 * Converts between UTF-16 units and wide text that holds one whole code point per wchar_t, with
 * U+FFFD in place of what is no valid character.
 */
#include "setup/utf16.h"

#include <climits>

#include "platform/soui/core/sconv.h"

std::wstring Utf16ToWide(const char16_t* text) {
    std::wstring out;
    if (!text) return out;
    for (size_t i = 0; text[i]; ++i) {
        char32_t c = text[i];
        // Reading text[i + 1] stays inside the string: at worst it is the terminating zero, which
        // is no low surrogate. Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::u16string WideToUtf16(const std::wstring& text) {
    std::u16string out;
    for (wchar_t wc : text) {
        char32_t c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            // The way back: 0x1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower
            // ten bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

int CopyUtf16Bounded(const std::wstring& text, char16_t* buffer, int size) {
    std::u16string units = WideToUtf16(text);
    if (buffer && size >= 1) {
        size_t n =
            units.size() < static_cast<size_t>(size - 1) ? units.size() : static_cast<size_t>(size - 1);
        // A high surrogate at the cut would be half a character.
        if (n > 0 && n < units.size() && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
        units.copy(buffer, n);
        buffer[n] = 0;
    }
    // An answer of size or more tells the caller that the text was cut.
    return units.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(units.size());
}

std::string WideToUtf8Path(const std::wstring& text) {
    return SOUI::WideToUtf8(text);
}
