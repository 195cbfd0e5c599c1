/*
 * Turns layout text into numbers with units, and those into pixels and rectangles. A parsed size
 * keeps its unit, and the scale is applied only when pixels are asked for, so one parsed value can
 * be resolved again at another scale. Position lists parse each item through the size parser and
 * are resolved one coordinate at a time against a near and a far edge. The rectangle helpers work
 * on whole pixels and keep the requested width and height exact.
 */
#include "platform/soui/ui/slayout.h"

#include <cmath>
#include <vector>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sstrutil.h"

namespace SOUI {

bool SLayoutSize::parse(const SStringW& textIn) {
    SStringW text(textIn);
    text.Trim();
    fSize = kInvalid, unit = px;
    if (text.IsEmpty()) return false;
    if (text.GetAt(0) == L'@') {
        SApplication* app = SApplication::getSingletonPtr();
        SStringW named;
        if (!app || !app->GetDimension(text, named) || named.GetAt(0) == L'@') return false;
        return parse(named);
    }
    Unit u = px;
    SStringW num = text;
    static const struct {
        const wchar_t* suffix;
        Unit unit;
    } kUnits[] = {{L"dp", dp}, {L"dip", dp}, {L"sp", sp}, {L"px", px}};
    // The text must be longer than the suffix, so "dp" alone stays whole and fails as a number.
    // "44dp" leaves "44" with unit dp; without a suffix the unit is px.
    for (const auto& k : kUnits) {
        int n = static_cast<int>(std::wcslen(k.suffix));
        if (text.GetLength() > n && text.Right(n).CompareNoCase(k.suffix) == 0) {
            num = text.Left(text.GetLength() - n);
            u = k.unit;
            break;
        }
    }
    double v;
    // The limit keeps later pixel maths within int: 1e6 at scale 300 is 3,000,000.
    if (!StrToDouble(num, v) || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
    fSize = static_cast<float>(v), unit = u;
    return true;
}

bool SLayoutSize::parseSizeAttr(const SStringW& textIn) {
    SStringW text(textIn);
    text.Trim();
    if (text.CompareNoCase(L"full") == 0 || text == L"-2" || text.CompareNoCase(L"matchParent") == 0) {
        fSize = SIZE_MATCH_PARENT, unit = px;
        return true;
    }
    if (text.CompareNoCase(L"wrap") == 0 || text == L"-1" || text.CompareNoCase(L"wrapContent") == 0) {
        fSize = SIZE_WRAP_CONTENT, unit = px;
        return true;
    }
    // parse accepts negative numbers, but here -1 and -2 are reserved for the keywords above, so
    // "-5" or "-1dp" is refused.
    return parse(text) && fSize >= 0 ? true : (fSize = kInvalid, false);
}

int SLayoutSize::toPixelSize(int scale) const {
    if (unit == px) return static_cast<int>(std::lround(fSize));
    return static_cast<int>(std::lround(static_cast<double>(fSize) * scale / 100.0));
}

SStringW SLayoutSize::toString() const {
    SStringW s;
    s.Format(L"%g%s", static_cast<double>(fSize), unit == dp ? L"dp" : unit == sp ? L"sp" : L"");
    return s;
}

bool SPosItems::parse(const SStringW& text) {
    count = 0;
    std::vector<SStringW> parts;
    SplitString(text, L',', parts);
    if (parts.size() != 2 && parts.size() != 4) return false;
    // Items are built in a temporary array, so a malformed one leaves the old items untouched,
    // with count 0. "10,|-5,-10,@30" gives Near 10, Center -5, Far 10 and Size 30.
    SPosItem tmp[4];
    for (size_t i = 0; i < parts.size(); ++i) {
        SStringW p = parts[i];
        p.Trim();
        SPosItem& it = tmp[i];
        if (p.GetAt(0) == L'|') {
            it.ref = SPosItem::Center;
            p = p.Mid(1);
            if (p.Trim().IsEmpty()) p = L"0";
        } else if (p.GetAt(0) == L'@') {
            // A size counts from the left or top edge, so it makes no sense for the items that
            // define those edges.
            if (i < 2) return false;
            it.ref = SPosItem::Size;
            p = p.Mid(1);
        } else if (p.GetAt(0) == L'-') {
            it.ref = SPosItem::Far;
            p = p.Mid(1);
        } else {
            it.ref = SPosItem::Near;
        }
        if (!it.value.parse(p)) return false;
        if (it.ref == SPosItem::Size && it.value.fSize < 0) return false;
    }
    for (size_t i = 0; i < parts.size(); ++i) items[i] = tmp[i];
    count = static_cast<int>(parts.size());
    return true;
}

// Size shares the default branch: for right = left + N the caller passes the resolved left as
// nearEdge.
int ResolvePosItem(const SPosItem& item, int nearEdge, int farEdge, int scale) {
    int v = item.value.toPixelSize(scale);
    switch (item.ref) {
        case SPosItem::Far:
            return farEdge - v;
        case SPosItem::Center:
            return (nearEdge + farEdge) / 2 + v;
        default:
            return nearEdge + v;
    }
}

// Anything under 125 becomes 100, even 80; 175 becomes 150 and 400 becomes 300.
int SDpiScale::NormalizeScale(int scale) {
    if (scale >= 300) return 300;
    if (scale >= 250) return 250;
    if (scale >= 200) return 200;
    if (scale >= 150) return 150;
    if (scale >= 125) return 125;
    return 100;
}

CRect ScaleRectAroundCenter(const CRect& rc, int scale) {
    // For (0,0,100,50) at 150 the result is (-25,-12,125,63): 7500/200 truncates to 37, yet the
    // height stays exactly 75 because bottom is counted from top.
    long long w = static_cast<long long>(rc.Width()) * scale, h = static_cast<long long>(rc.Height()) * scale;
    int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
    int left = static_cast<int>(cx - w / 200), top = static_cast<int>(cy - h / 200);
    return CRect(left, top, static_cast<int>(left + w / 100), static_cast<int>(top + h / 100));
}

CRect CenterRectOnPoint(const SIZE& sz, POINT pt) {
    return CRect(pt.x - sz.cx / 2, pt.y - sz.cy / 2, pt.x - sz.cx / 2 + sz.cx, pt.y - sz.cy / 2 + sz.cy);
}

CRect CenterRectInRect(const SIZE& sz, const RECT& ref, const RECT* bound) {
    CRect r = CenterRectOnPoint(sz, CRect(ref).CenterPoint());
    if (bound) {
        // Left and top are corrected last, so a rectangle larger than the bound keeps its top left
        // corner inside and sticks out at the right or bottom.
        CRect b(*bound);
        if (r.right > b.right) r.OffsetRect(b.right - r.right, 0);
        if (r.bottom > b.bottom) r.OffsetRect(0, b.bottom - r.bottom);
        if (r.left < b.left) r.OffsetRect(b.left - r.left, 0);
        if (r.top < b.top) r.OffsetRect(0, b.top - r.top);
    }
    return r;
}

}  // namespace SOUI
