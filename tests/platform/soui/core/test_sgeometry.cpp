// Rectangles and colours.
#include <gtest/gtest.h>

#include "platform/soui/core/scolor.h"
#include "platform/soui/core/sgeometry.h"

using namespace SOUI;

TEST(Geometry, RectangleOperations) {
    CRect r(10, 20, 110, 70);
    EXPECT_EQ(r.Width(), 100);
    // Right and bottom are exclusive, so the size is a plain difference: 110 - 10 = 100 and 70 -
    // 20 = 50.
    EXPECT_EQ(r.Height(), 50);
    EXPECT_EQ(r.CenterPoint(), CPoint(60, 45));
    EXPECT_EQ(CRect(-5, -5, 0, 0).CenterPoint(), CPoint(-2, -2));  // truncated toward zero
    EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
    EXPECT_FALSE(r.PtInRect(CPoint(110, 20)));  // right edge is outside
    EXPECT_FALSE(r.PtInRect(CPoint(10, 70)));
    CRect d = r;
    // Each side moves by the given amount, so the size changes by twice that: 100 wide becomes 94,
    // then 96 after inflating by 1. The three steps build on the same rectangle.
    d.DeflateRect(3, 3);
    EXPECT_EQ(d, CRect(13, 23, 107, 67));
    d.InflateRect(1, 1);
    EXPECT_EQ(d, CRect(12, 22, 108, 68));
    d.OffsetRect(-12, -22);
    EXPECT_EQ(d, CRect(0, 0, 96, 46));
    CRect i;
    EXPECT_TRUE(i.IntersectRect(r, CRect(100, 60, 200, 200)));
    EXPECT_EQ(i, CRect(100, 60, 110, 70));
    // A failed intersection also clears the target, so the result of the previous call does not
    // linger.
    EXPECT_FALSE(i.IntersectRect(r, CRect(110, 20, 120, 70)));  // touching only
    EXPECT_TRUE(i.IsRectNull());
    CRect u;
    // An empty rectangle adds nothing to a union; otherwise its origin would stretch the result to
    // start at 0, 0.
    EXPECT_TRUE(u.UnionRect(CRect(0, 0, 0, 0), r));
    EXPECT_EQ(u, r);
    // A right edge left of the left edge counts as empty even though the height is positive.
    EXPECT_TRUE(CRect(5, 5, 4, 10).IsRectEmpty());
}

TEST(Colour, ReaderTable) {
    // Stands in for a colour table. ParseColor strips "@color/" before asking, so both spellings
    // arrive here as "theme".
    auto named = [](const SStringW& name, COLORREF& c) {
        if (name != L"theme") return false;
        c = RGBA(1, 2, 3, 4);
        return true;
    };
    struct {
        const wchar_t* text;
        bool ok;
        COLORREF want;
    } cases[] = {
        {L"#ff0000", true, 0xFF0000FFu},  // red in the low byte, opaque
        {L"#00FF00", true, 0xFF00FF00u},
        {L"#0000ff80", true, 0x80FF0000u},  // alpha last
        {L"#ffffff00", true, 0x00FFFFFFu},  // fully transparent = the "not set" value
        {L"  #5760c9 ", true, RGB(0x57, 0x60, 0xc9)},
        {L"theme", true, RGBA(1, 2, 3, 4)},
        {L"@color/theme", true, RGBA(1, 2, 3, 4)},
        {L"#fff", false, 0},
        {L"#ff00zz", false, 0},
        {L"#ff00ff0", false, 0},
        {L"ff0000", false, 0},
        {L"", false, 0},
        {L"@color/", false, 0},
    };
    for (const auto& c : cases) {
        // A refused text must leave the output as it was, which this marker shows.
        COLORREF got = 0x12345678;
        EXPECT_EQ(ParseColor(c.text, got, named), c.ok) << WideToUtf8(c.text);
        EXPECT_EQ(got, c.ok ? c.want : 0x12345678u) << WideToUtf8(c.text);
    }
    COLORREF got;
    EXPECT_FALSE(ParseColor(L"theme", got));  // no table given
    EXPECT_EQ(CR_INVALID, RGBA(255, 255, 255, 0));
    // Alpha is written even when the colour is opaque, in the same order that ParseColor reads.
    EXPECT_EQ(ColorToString(RGBA(0x12, 0xab, 0, 0xff)), L"#12ab00ff");
}
