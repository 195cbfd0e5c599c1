// Panels and scroll views: positions clamped into their range for every
// scroll code, wheel steps (partial notches kept), the scroll bar worked by
// the mouse (arrows that repeat while held, the rail, the dragged thumb),
// and a scroll view whose children move with its origin, drawn at 100 and
// 150 per cent.
#include <gtest/gtest.h>

#include "platform/soui/ui/spanel.h"
#include "views_fixture.h"

using namespace SOUI;

class Panels : public ViewsTest {};

TEST_F(Panels, PositionsStayInTheirRange) {
    SAutoRefPtr<SPanel> p;
    p.Attach(new SPanel);
    struct Case {
        int nMin, nMax;
        UINT nPage;
        int pos, expect;
    } cases[] = {
        {0, 99, 10, 95, 90},                      // the last page starts at nMax - nPage + 1
        {0, 99, 10, -5, 0},   {0, 99, 0, 50, 0},  // no page: no position
        {10, 20, 30, 15, 10},                     // a page larger than the range
        {0, 99, 100, 1, 0},   {-50, 50, 20, -60, -50},
    };
    for (const Case& c : cases) {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        si.nMin = c.nMin, si.nMax = c.nMax, si.nPage = c.nPage, si.nPos = c.pos;
        p->SetScrollInfo(si, TRUE);
        EXPECT_EQ(p->GetScrollPos(TRUE), c.expect) << c.nMin << ".." << c.nMax << " page " << c.nPage;
        // Without a page the info resets the position, but a position set
        // on its own may go up to nMax (as in Windows).
        if (c.nPage == 0) continue;
        p->SetScrollPos(TRUE, c.pos, FALSE);
        EXPECT_EQ(p->GetScrollPos(TRUE), c.expect);
    }

    // Every code from position 50 of 0..199 with a page of 50 (a line is
    // 10 px at scale 100).
    struct Step {
        UINT code;
        int nPos, expect;
        BOOL moved;
    } steps[] = {
        {SB_LINEUP, 0, 40, TRUE},
        {SB_LINEDOWN, 0, 60, TRUE},
        {SB_PAGEUP, 0, 0, TRUE},
        {SB_PAGEDOWN, 0, 100, TRUE},
        {SB_TOP, 0, 0, TRUE},
        {SB_BOTTOM, 0, 150, TRUE},
        {SB_THUMBTRACK, 300, 150, TRUE},
        {SB_THUMBPOSITION, -3, 0, TRUE},
        {SB_ENDSCROLL, 0, 50, FALSE},
        {SB_THUMBPOSITION, 50, 50, FALSE},
    };
    for (const Step& s : steps) {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        si.nMax = 199, si.nPage = 50, si.nPos = 50;
        p->SetScrollInfo(si, TRUE);
        EXPECT_EQ(p->OnScroll(TRUE, s.code, s.nPos), s.moved) << "code " << s.code;
        EXPECT_EQ(p->GetScrollPos(TRUE), s.expect) << "code " << s.code;
    }
}

TEST_F(Panels, ScrollViewMovesItsChildrenWithTheOrigin) {
    ASSERT_TRUE(Open(L"LAYOUT:XML_SCROLL"));
    auto* sv = Find<SScrollView>(L"sv");
    ASSERT_TRUE(sv);
    // Three 100 px rows in 150 px: a vertical bar only, and the rows keep to
    // the client width.
    EXPECT_TRUE(sv->HasScrollBar(TRUE));
    EXPECT_FALSE(sv->HasScrollBar(FALSE));
    EXPECT_EQ(sv->GetViewSize(), CSize(184, 300));
    EXPECT_EQ(sv->GetClientRect(), CRect(0, 0, 184, 150));
    EXPECT_EQ(sv->GetScrollMaxPos(TRUE), 150);

    sv->SetViewOrigin(CPoint(0, 100));
    EXPECT_EQ(sv->GetViewOrigin(), CPoint(0, 100));
    EXPECT_EQ(host->FindChildByName(L"middle")->GetWindowRect(), CRect(0, 0, 184, 100));
    host->UpdateWindow();
    EXPECT_EQ(RT()->GetPixel(10, 10), RGB(0, 255, 0));
    EXPECT_EQ(RT()->GetPixel(10, 120), RGB(0, 0, 255));
    // The mouse finds the child that shows there.
    EXPECT_EQ(host->GetRoot()->SwndFromPoint(CPoint(10, 120)), host->FindChildByName(L"bottom"));
    // A point on the bar belongs to the view, not to the child under it.
    EXPECT_EQ(host->GetRoot()->SwndFromPoint(CPoint(190, 20)), sv);

    // Past the end it stops at the last page; the scroll bar's position
    // and the origin agree.
    sv->SetViewOrigin(CPoint(40, 400));
    EXPECT_EQ(sv->GetViewOrigin(), CPoint(0, 150));
    EXPECT_EQ(sv->GetScrollPos(TRUE), 150);
    EXPECT_TRUE(sv->SetScrollPos(TRUE, 20, TRUE));
    EXPECT_EQ(sv->GetViewOrigin(), CPoint(0, 20));
    EXPECT_EQ(host->FindChildByName(L"top")->GetWindowRect().top, -20);
}

TEST_F(Panels, WheelScrollsThreeLinesPerNotchAndKeepsPartialNotches) {
    ASSERT_TRUE(Open(L"LAYOUT:XML_SCROLL"));
    auto* sv = Find<SScrollView>(L"sv");
    Wheel(50, 50, -120);
    EXPECT_EQ(sv->GetViewOrigin().y, 30);
    Wheel(50, 50, -60);
    EXPECT_EQ(sv->GetViewOrigin().y, 30);  // half a notch waits
    Wheel(50, 50, -60);
    EXPECT_EQ(sv->GetViewOrigin().y, 60);
    for (int i = 0; i < 10; ++i) Wheel(50, 50, -120);
    EXPECT_EQ(sv->GetViewOrigin().y, 150);
    Wheel(50, 50, 240);
    EXPECT_EQ(sv->GetViewOrigin().y, 90);

    // A panel without bars leaves the wheel to its parent.
    SAutoRefPtr<SPanel> bare;
    bare.Attach(new SPanel);
    EXPECT_EQ(bare->SDispatchMessage(WM_MOUSEWHEEL, MAKELPARAM(0, -120), 0), 0);
}

TEST_F(Panels, ScrollBarArrowsRailAndThumbFollowTheMouse) {
    ASSERT_TRUE(Open(L"LAYOUT:XML_SCROLL"));
    auto* sv = Find<SScrollView>(L"sv");
    CRect down = sv->GetSbPartRect(TRUE, SB_LINEDOWN);
    CRect rail = sv->GetSbRailwayRect(TRUE);
    EXPECT_EQ(down, CRect(184, 134, 200, 150));
    EXPECT_EQ(rail, CRect(184, 16, 200, 134));

    // The arrow scrolls a line at the press and repeats while held: first
    // after 300 ms, then every 50 ms.
    Down(down.CenterPoint().x, down.CenterPoint().y);
    EXPECT_EQ(sv->GetViewOrigin().y, 10);
    EXPECT_EQ(sv->GetSbPressedPart(), static_cast<int>(SB_LINEDOWN));
    Tick(290);
    EXPECT_EQ(sv->GetViewOrigin().y, 10);
    Tick(20);
    EXPECT_EQ(sv->GetViewOrigin().y, 20);
    Tick(100);
    EXPECT_EQ(sv->GetViewOrigin().y, 40);
    Up(down.CenterPoint().x, down.CenterPoint().y);
    Tick(200);
    EXPECT_EQ(sv->GetViewOrigin().y, 40);
    EXPECT_EQ(sv->GetSbPressedPart(), kSbPartNone);

    // The rail below the thumb scrolls a page.
    CRect thumb = sv->GetSbPartRect(TRUE, SB_THUMBTRACK);
    Click(thumb.CenterPoint().x, rail.bottom - 2);
    EXPECT_EQ(sv->GetViewOrigin().y, 150);  // 40 + a page of 150, clamped

    // The thumb dragged to the top and back half way.
    thumb = sv->GetSbPartRect(TRUE, SB_THUMBTRACK);
    CPoint grab = thumb.CenterPoint();
    Down(grab.x, grab.y);
    EXPECT_TRUE(sv->IsThumbDragging(TRUE));
    Move(grab.x, grab.y - 200, MK_LBUTTON);
    EXPECT_EQ(sv->GetViewOrigin().y, 0);
    int travel = rail.Height() - thumb.Height();
    Move(grab.x, grab.y - 200 + 200 - travel / 2, MK_LBUTTON);
    EXPECT_NEAR(sv->GetViewOrigin().y, 75, 2);
    Up(grab.x, grab.y);
    EXPECT_FALSE(sv->IsThumbDragging(TRUE));
}

TEST_F(Panels, ThumbTrackingRepaintsAtMostEvery40Ms) {
    ASSERT_TRUE(Open(L"LAYOUT:XML_SCROLL"));
    auto* sv = Find<SScrollView>(L"sv");
    CPoint grab = sv->GetSbPartRect(TRUE, SB_THUMBTRACK).CenterPoint();
    Down(grab.x, grab.y);
    // The moves come faster than the interval: the first repaints the host
    // at once, the others wait (their paint stays queued).
    int before = host->paints;
    for (int dy = 4; dy <= 40; dy += 4) Move(grab.x, grab.y + dy, MK_LBUTTON);
    EXPECT_EQ(host->paints, before + 1);
    clock.Advance(39);
    Move(grab.x, grab.y + 44, MK_LBUTTON);
    EXPECT_EQ(host->paints, before + 1);
    clock.Advance(1);
    Move(grab.x, grab.y + 48, MK_LBUTTON);
    EXPECT_EQ(host->paints, before + 2);
    Up(grab.x, grab.y + 48);
    EXPECT_GT(sv->GetViewOrigin().y, 0);
}

TEST_F(Panels, BarsDrawAtBothScales) {
    for (int scale : {100, 150}) {
        ASSERT_TRUE(Open(L"LAYOUT:XML_SCROLL", scale));
        auto* sv = Find<SScrollView>(L"sv");
        EXPECT_EQ(sv->GetSbWidth(), 16 * scale / 100) << scale;
        Save("views_scroll_" + std::to_string(scale) + ".png");
        CRect thumb = sv->GetSbPartRect(TRUE, SB_THUMBTRACK);
        CRect rail = sv->GetSbRailwayRect(TRUE);
        ASSERT_FALSE(thumb.IsRectEmpty());
        // Half the content shows: the thumb is half the rail, at its top.
        EXPECT_NEAR(thumb.Height(), rail.Height() / 2, 1);
        EXPECT_EQ(thumb.top, rail.top);
        // The thumb's face and the rail differ; the content stops at the bar.
        EXPECT_NE(RT()->GetPixel(thumb.CenterPoint().x, thumb.CenterPoint().y),
                  RT()->GetPixel(rail.CenterPoint().x, rail.bottom - 2));
        EXPECT_EQ(RT()->GetPixel(rail.left - 1, 10), RGB(255, 0, 0));
        EXPECT_NE(RT()->GetPixel(rail.left + 1, rail.bottom - 2), RGB(255, 0, 0));
    }
}
