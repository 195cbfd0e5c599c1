/*
 * Pure conversions between hexadecimal text, COLORREF values and hue, saturation and value, with
 * no state kept between calls. Text puts red first while a COLORREF keeps red in its lowest byte,
 * so parsing and printing each reverse the order once.
 */
#include "desktop/template/colorpickrules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// On failure *color is left untouched, so the caller's default survives.
bool ParseColorText(const std::wstring& text, SOUI::COLORREF* color) {
    std::wstring digits = text;
    if (!digits.empty() && digits[0] == L'#') digits.erase(0, 1);
    if (digits.size() != 6) return false;
    unsigned value = 0;
    for (wchar_t c : digits) {
        unsigned d = 0;
        if (c >= L'0' && c <= L'9')
            d = static_cast<unsigned>(c - L'0');
        else if (c >= L'a' && c <= L'f')
            d = static_cast<unsigned>(c - L'a' + 10);
        else if (c >= L'A' && c <= L'F')
            d = static_cast<unsigned>(c - L'A' + 10);
        else
            return false;
        value = value * 16 + d;
    }
    // "FF8000" gives value 0xFF8000 and the colour 0x000080FF: red moves from the top byte to the
    // lowest.
    const unsigned red = (value >> 16) & 0xFF, green = (value >> 8) & 0xFF, blue = value & 0xFF;
    *color = static_cast<SOUI::COLORREF>(red | (green << 8) | (blue << 16));
    return true;
}

std::wstring ColorServiceText(SOUI::COLORREF color) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", static_cast<unsigned>(color & 0xFF),
                  static_cast<unsigned>((color >> 8) & 0xFF), static_cast<unsigned>((color >> 16) & 0xFF));
    return std::wstring(text, text + 6);
}

std::wstring ColorLabel(SOUI::COLORREF color) {
    return L"#" + ColorServiceText(color);
}

SOUI::COLORREF OpaqueColor(SOUI::COLORREF color) {
    return (color & 0x00FFFFFFu) | 0xFF000000u;
}

int HueOf(SOUI::COLORREF color) {
    const int r = static_cast<int>(color & 0xFF), g = static_cast<int>((color >> 8) & 0xFF),
              b = static_cast<int>((color >> 16) & 0xFF);
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    const int span = hi - lo;
    if (span == 0) return 0;
    // Sixths of the circle, 60 degrees each, rounded to the nearest degree.
    double hue = 0;
    // Red 255, green 128, blue 0: the span is 255 and 60 * 128 / 255 = 30.1, so the hue is 30.
    if (hi == r)
        hue = 60.0 * (g - b) / span;
    else if (hi == g)
        hue = 120.0 + 60.0 * (b - r) / span;
    else
        hue = 240.0 + 60.0 * (r - g) / span;
    // With red highest and blue above green the hue is negative: red 255, blue 128 gives -30,
    // which becomes 330. The remainder brings 0 + 360 back to 0.
    return (static_cast<int>(std::lround(hue)) + 360) % 360;
}

void SaturationValueOf(SOUI::COLORREF color, double* saturation, double* value) {
    const int r = static_cast<int>(color & 0xFF), g = static_cast<int>((color >> 8) & 0xFF),
              b = static_cast<int>((color >> 16) & 0xFF);
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    *value = hi / 255.0;
    *saturation = hi == 0 ? 0 : static_cast<double>(hi - lo) / hi;
}
