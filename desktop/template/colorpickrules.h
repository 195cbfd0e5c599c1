// The colour texts of the template editors and the colour picker: six
// hexadecimal digits (red, green, blue) without "#" on the service, "#" and
// six upper-case digits on the picker's label.  Colours in memory are the
// toolkit's COLORREF everywhere (red in the lowest byte), the picker's
// field and its event included, so no byte order is swapped anywhere.
#pragma once

#include <string>

#include "platform/soui/core/sdef.h"

// Parses six hexadecimal digits (an optional leading "#") into a COLORREF
// without alpha.  False for anything else: the text is then not a colour.
bool ParseColorText(const std::wstring& text, SOUI::COLORREF* color);
// "#RRGGBB", upper case, of a COLORREF (its alpha ignored).
std::wstring ColorLabel(SOUI::COLORREF color);
// "RRGGBB", as the service keeps it.
std::wstring ColorServiceText(SOUI::COLORREF color);
// The picked colour as the editors take it back: the COLORREF with full
// alpha.
SOUI::COLORREF OpaqueColor(SOUI::COLORREF color);
// The hue of a colour in whole degrees, 0 (red) to 359, as the picker's
// hue slider runs; 0 for greys, which have none.
int HueOf(SOUI::COLORREF color);
// The saturation and value of a colour, each 0 to 1, as the picker's field
// lays them out (black: value 0; greys: saturation 0).
void SaturationValueOf(SOUI::COLORREF color, double* saturation, double* value);
