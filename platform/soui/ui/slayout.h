// The layout grammar: sizes with units, the "pos" forms, scale
// normalisation and the rectangle maths the host windows use.
//
// A layout size is a number with a unit: "44dp" (device-independent, scaled
// with the window), "12sp" (as dp), "50" or "50px" (pixels, never scaled),
// or "@dim/name" (a named dimension of the UI definition).  A size
// attribute may also be "full" (-2: match the parent) or "wrap" (-1: wrap
// the content).
//
// "pos" holds two or four items separated by ",":
//   N     from the near edge (left or top) of the parent's layout area
//   -N    from the far edge ("-0" is the far edge itself)
//   |N    from the centre ("|" alone is the centre)
//   @N    (third and fourth items only) a size: right = left + N
// With two items the window's size comes from width/height (or wraps its
// content); "offset" then moves it by fractions of its own size
// ("-0.5,-0.5" centres it on the point).
#pragma once

#include "platform/soui/core/sgeometry.h"
#include "platform/soui/core/sstring.h"

namespace SOUI {

constexpr int SIZE_WRAP_CONTENT = -1;
constexpr int SIZE_MATCH_PARENT = -2;

struct SLayoutSize {
    enum Unit { px, dp, sp };
    static constexpr float kInvalid = -3.0f;

    float fSize = 0;
    Unit unit = px;

    SLayoutSize() = default;
    SLayoutSize(float size, Unit u) : fSize(size), unit(u) {}

    // False (and the invalid value -3) for text that is no size.  Named
    // dimensions are looked up in the application's table.
    bool parse(const SStringW& text);
    // Also accepts "full"/"-2" and "wrap"/"-1".
    bool parseSizeAttr(const SStringW& text);
    bool isValid() const { return fSize != kInvalid; }
    bool isMatchParent() const { return fSize == SIZE_MATCH_PARENT && unit == px; }
    bool isWrapContent() const { return fSize == SIZE_WRAP_CONTENT && unit == px; }
    bool isFixed() const { return fSize >= 0; }
    // Pixels at a scale in percent: dp and sp are multiplied by scale/100
    // and rounded half away from zero; px stays.
    int toPixelSize(int scale) const;
    SStringW toString() const;
};

struct SPosItem {
    enum Ref { Near, Far, Center, Size };
    Ref ref = Near;
    SLayoutSize value;
};

struct SPosItems {
    int count = 0;  // 0, 2 or 4
    SPosItem items[4];
    // False, with count 0, for another number of items or a malformed
    // item.
    bool parse(const SStringW& text);
};

// One coordinate of an item: near + v, far - v or centre + v.
int ResolvePosItem(const SPosItem& item, int nearEdge, int farEdge, int scale);

class SDpiScale {
public:
    // Rounds a raw percentage down onto 100, 125, 150, 200, 250, 300.
    static int NormalizeScale(int scale);
};

// A window rectangle grown (or shrunk) by scale percent around its centre:
// with W = width * scale and H = height * scale, left = cx - W/200, right =
// left + W/100 (and the same vertically); divisions truncate toward zero.
CRect ScaleRectAroundCenter(const CRect& rc, int scale);

// A rectangle of the size sz centred on the point (halves truncated).
CRect CenterRectOnPoint(const SIZE& sz, POINT pt);
// A rectangle of the size sz centred in rcRef, then moved into rcBound
// (when given and large enough).
CRect CenterRectInRect(const SIZE& sz, const RECT& rcRef, const RECT* rcBound = nullptr);

}  // namespace SOUI
