/*
 * Converts colours between text and the packed 32-bit value, parsing hex itself and leaving other
 * text to the caller's lookup.
 */
#include "platform/soui/core/scolor.h"

namespace SOUI {
namespace {

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

bool ParseColor(const SStringW& text, COLORREF& out,
                const std::function<bool(const SStringW&, COLORREF&)>& named) {
    SStringW t(text);
    t.Trim();
    if (t.IsEmpty()) return false;
    // Malformed text after # fails here and never falls through to named.
    if (t[0] == L'#') {
        int len = t.GetLength() - 1;
        if (len != 6 && len != 8) return false;
        // Alpha starts opaque and six digits never reach it: "#ff8000" gives 255, 128, 0 and keeps
        // 255.
        BYTE part[4] = {0, 0, 0, 0xFF};
        for (int i = 0; i < len / 2; ++i) {
            int hi = HexDigit(t[1 + 2 * i]), lo = HexDigit(t[2 + 2 * i]);
            if (hi < 0 || lo < 0) return false;
            part[i] = static_cast<BYTE>(hi * 16 + lo);
        }
        out = RGBA(part[0], part[1], part[2], part[3]);
        return true;
    }
    if (!named) return false;
    if (t.Left(7).CompareNoCase(L"@color/") == 0) t = t.Mid(7);
    // A local takes the result, so a lookup that writes and then fails leaves out unchanged.
    COLORREF c;
    if (t.IsEmpty() || !named(t, c)) return false;
    out = c;
    return true;
}

SStringW ColorToString(COLORREF c) {
    return SStringW(FormatW(L"#%02x%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c), GetAValue(c)));
}

}  // namespace SOUI
