// Skins: the pool's lookup by name and scale with the fall-back to 100,
// frames and state maps, the button skin's border colours, skins made in
// code with SetImage, and the animated image's frames.
#include <gtest/gtest.h>

#include "platform/soui/sskin.h"
#include "ui_fixture.h"

using namespace SOUI;

class Skin : public UiTest {
protected:
    // Draws one state over the whole of a new target and returns its middle pixel, (10, 5) at the
    // default size, so edges and borders do not influence the result.
    COLORREF DrawState(SSkinObj* s, int state, CSize sz = CSize(20, 10)) {
        SAutoRefPtr<IRenderTarget> rt;
        rt.Attach(Factory()->CreateRenderTarget(sz.cx, sz.cy));
        s->Draw(rt, CRect(0, 0, sz.cx, sz.cy), state);
        return rt->GetPixel(sz.cx / 2, sz.cy / 2);
    }
};

// The copy for 150 is told from the plain one by its size, 30x15 against 20x10. A request for 125
// gets the 100 skin although 150 is nearer, and an unknown name gives null.
TEST_F(Skin, PoolLooksUpByScaleAndFallsBackTo100) {
    SSkinObj* s100 = GetSkinByName(L"skin_btn", 100);
    SSkinObj* s150 = GetSkinByName(L"skin_btn", 150);
    ASSERT_TRUE(s100 && s150);
    EXPECT_NE(s100, s150);
    EXPECT_EQ(s150->GetSkinSize(), CSize(30, 15));
    EXPECT_EQ(s100->GetSkinSize(), CSize(20, 10));
    // No copy at 150 (nor at 125): the plain skin serves.
    EXPECT_EQ(GetSkinByName(L"skin_frame", 150), GetSkinByName(L"skin_frame", 100));
    EXPECT_EQ(GetSkinByName(L"skin_btn", 125), s100);
    EXPECT_EQ(GetSkinByName(L"nosuch", 100), nullptr);
}

TEST_F(Skin, StatesAndStateMaps) {
    SSkinObj* btn = GetSkinByName(L"skin_btn", 100);
    // The fill colours of frames 0 to 3 in order; the mapped skin below is expected to show the
    // same four.
    const COLORREF plain[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(128, 128, 128)};
    for (int st = 0; st < 4; ++st) EXPECT_EQ(DrawState(btn, st), plain[st]) << st;
    // Past the last frame draws the last frame.
    EXPECT_EQ(DrawState(btn, 9), plain[3]);
    // "3-0-1-2": state 0 draws frame 3, and so on.
    SSkinObj* mapped = GetSkinByName(L"skin_mapped", 100);
    // The map read as arithmetic: state 0 gives (0 + 3) % 4 = 3, state 1 gives 0, state 2 gives 1
    // and state 3 gives 2.
    for (int st = 0; st < 4; ++st) EXPECT_EQ(DrawState(mapped, st), plain[(st + 3) % 4]) << st;
    // With several bits set, one state must win: pushed beats hover, and disabled beats hover.
    EXPECT_EQ(StateFromWndState(WndState_Hover | WndState_PushDown), 2);
    EXPECT_EQ(StateFromWndState(WndState_Disable | WndState_Hover), 3);

    auto* list = static_cast<SSkinImgList*>(mapped);
    // The map's first entry is valid, so a parser that stored entries as it went would leave state
    // 0 at frame 0. A refused map must change nothing.
    EXPECT_EQ(list->SetAttribute(SStringW(L"stateMap"), SStringW(L"0-x"), FALSE), E_INVALIDARG);
    EXPECT_EQ(list->FrameOfState(0), 3);  // unchanged by the refused value
}

TEST_F(Skin, ButtonSkinBordersPerState) {
    // A missing name and a skin of another class both end as null here, so the assertion below
    // covers the two cases.
    auto* b = dynamic_cast<SSkinButton*>(GetSkinByName(L"skin_tran_edit", 100));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->BorderColor(2), RGB(0x57, 0x60, 0xc9));
    EXPECT_EQ(b->BorderColor(1), RGB(0xdd, 0xdd, 0xdd));
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(Factory()->CreateRenderTarget(20, 20));
    b->Draw(rt, CRect(0, 0, 20, 20), 2);
    // Column 0 lies on the left border, while (10, 10) is the interior, which stays white.
    EXPECT_EQ(rt->GetPixel(0, 10), RGB(0x57, 0x60, 0xc9));
    EXPECT_EQ(rt->GetPixel(10, 10), RGB(255, 255, 255));
}

TEST_F(Skin, ImageFrameMadeInCodeAndScrollbarParts) {
    SAutoRefPtr<SSkinImgFrame> frame;
    frame.Attach(new SSkinImgFrame);
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(Factory()->CreateRenderTarget(10, 10));
    frame->Draw(rt, CRect(0, 0, 10, 10), 0);  // no image: draws nothing
    EXPECT_EQ(GetAValue(rt->GetPixel(5, 5)), 0);
    SAutoRefPtr<IBitmap> img;
    img.Attach(LoadImageResource(L"frame9"));
    frame->SetImage(img);
    frame->SetMargin(CRect(3, 3, 3, 3));
    // At 30x30 the sampled point (15, 15) lies well inside the 3-pixel margins, so it shows the
    // stretched middle part. The skin's own size stays that of the image, 12x12, whatever size it
    // was drawn at.
    EXPECT_EQ(DrawState(frame, 0, CSize(30, 30)), RGB(0, 0, 255));
    EXPECT_EQ(frame->GetSkinSize(), CSize(12, 12));

    SAutoRefPtr<SSkinScrollbar> sb;
    sb.Attach(new SSkinScrollbar);
    SAutoRefPtr<IBitmap> bar;
    bar.Attach(Factory()->CreateBitmap(50, 80));
    sb->SetImage(bar);
    // The state picks the column in steps of 10 pixels: state 2 starts at x = 20, state 0 at x =
    // 0. The part and the flag choose the row.
    EXPECT_EQ(sb->PartRect(SB_PART_THUMB, 2, true), CRect(20, 30, 30, 40));
    EXPECT_EQ(sb->PartRect(SB_PART_LINEUP, 0, false), CRect(0, 40, 10, 50));
}

TEST_F(Skin, GifFramesAndDelays) {
    auto* gif = dynamic_cast<SSkinGif*>(GetSkinByName(L"skin_loading", 100));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->GetStates(), 2);
    EXPECT_EQ(gif->GetFrameDelay(0), 50);
    // With two frames the valid indexes are 0 and 1; an index past them yields a delay of 0.
    EXPECT_EQ(gif->GetFrameDelay(5), 0);
    EXPECT_EQ(DrawState(gif, 1, CSize(4, 4)), RGB(0, 0, 255));
}
