// The toolkit's colours: 32-bit values with red in the low byte, then green,
// blue and alpha in the high byte.  CR_INVALID (0x00FFFFFF, transparent
// white) means "not set" in colour members of controls.
#pragma once

#include <functional>

#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sstring.h"

namespace SOUI {

constexpr COLORREF CR_INVALID = 0x00FFFFFF;

constexpr COLORREF RGBA(BYTE r, BYTE g, BYTE b, BYTE a) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16) |
           (static_cast<COLORREF>(a) << 24);
}
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return RGBA(r, g, b, 0xFF);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}
constexpr BYTE GetAValue(COLORREF c) {
    return static_cast<BYTE>((c >> 24) & 0xFF);
}

// Reads a colour written as "#rrggbb" (opaque) or "#rrggbbaa" (alpha last,
// so "#ffffff00" is fully transparent white), hex digits in either case,
// blanks around it allowed.  Any other text is looked up with named (when
// given): a leading "@color/" is removed before the lookup.  False, with out
// unchanged, when the text is neither.
bool ParseColor(const SStringW& text, COLORREF& out,
                const std::function<bool(const SStringW& name, COLORREF& out)>& named = nullptr);

// "#rrggbbaa" in lower case.
SStringW ColorToString(COLORREF c);

}  // namespace SOUI
