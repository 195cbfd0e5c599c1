// Skins: the pool's lookup by name and scale with the fall-back to 100,
// frames and state maps, the button skin's border colours, skins made in
// code with SetImage, the animated image's frames, QR codes read back by a
// scanner, and the built-in skins that controls without a skin draw with.
#include <gtest/gtest.h>

#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/sskin.h"
#include "tests/support/qrdecode.h"
#include "ui_fixture.h"

using namespace SOUI;

class Skin : public UiTest {
protected:
    COLORREF DrawState(SSkinObj* s, int state, CSize sz = CSize(20, 10)) {
        SAutoRefPtr<IRenderTarget> rt;
        rt.Attach(Factory()->CreateRenderTarget(sz.cx, sz.cy));
        s->Draw(rt, CRect(0, 0, sz.cx, sz.cy), state);
        return rt->GetPixel(sz.cx / 2, sz.cy / 2);
    }
};

TEST_F(Skin, PoolLooksUpByScaleAndFallsBackTo100) {
    SSkinObj* s100 = GetSkinByName(L"skin_btn", 100);
    SSkinObj* s150 = GetSkinByName(L"skin_btn", 150);
    ASSERT_TRUE(s100 && s150);
    EXPECT_NE(s100, s150);
    EXPECT_EQ(s150->GetSkinSize(), CSize(30, 15));
    EXPECT_EQ(s100->GetSkinSize(), CSize(20, 10));
    // No copy at 150 (nor at 125): the plain skin's image drawn at that
    // scale, one copy kept for each scale.
    SSkinObj* frame150 = GetSkinByName(L"skin_frame", 150);
    ASSERT_TRUE(frame150);
    EXPECT_NE(frame150, GetSkinByName(L"skin_frame", 100));
    EXPECT_EQ(GetSkinByName(L"skin_frame", 150), frame150);
    EXPECT_EQ(frame150->GetScale(), 150);
    SSkinObj* btn125 = GetSkinByName(L"skin_btn", 125);
    ASSERT_TRUE(btn125);
    EXPECT_NE(btn125, s100);
    EXPECT_EQ(btn125->GetSkinSize(), CSize(25, 13));  // 20 x 10 at 125, rounded
    EXPECT_EQ(GetSkinByName(L"nosuch", 100), nullptr);
}

TEST_F(Skin, StatesAndStateMaps) {
    SSkinObj* btn = GetSkinByName(L"skin_btn", 100);
    const COLORREF plain[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(128, 128, 128)};
    for (int st = 0; st < 4; ++st) EXPECT_EQ(DrawState(btn, st), plain[st]) << st;
    // Past the last frame draws the last frame.
    EXPECT_EQ(DrawState(btn, 9), plain[3]);
    // "3-0-1-2": state 0 draws frame 3, and so on.
    SSkinObj* mapped = GetSkinByName(L"skin_mapped", 100);
    for (int st = 0; st < 4; ++st) EXPECT_EQ(DrawState(mapped, st), plain[(st + 3) % 4]) << st;
    EXPECT_EQ(StateFromWndState(WndState_Hover | WndState_PushDown), 2);
    EXPECT_EQ(StateFromWndState(WndState_Disable | WndState_Hover), 3);

    auto* list = static_cast<SSkinImgList*>(mapped);
    EXPECT_EQ(list->SetAttribute(SStringW(L"stateMap"), SStringW(L"0-x"), FALSE), E_INVALIDARG);
    EXPECT_EQ(list->FrameOfState(0), 3);  // unchanged by the refused value
}

TEST_F(Skin, AnImageIsDecodedWhenFirstMeasuredOrDrawnAndItsScaledCopiesShareIt) {
    SAutoRefPtr<SSkinImgList> list;
    list.Attach(new SSkinImgList);
    const size_t before = GetLiveImageBytes();
    ASSERT_EQ(list->SetAttribute(SStringW(L"src"), SStringW(L"IMG:btn4"), FALSE), S_FALSE);
    list->SetStates(4);
    // Loading the skin decodes nothing; a resource that is not there is
    // refused when the skin loads all the same.
    EXPECT_EQ(GetLiveImageBytes(), before);
    EXPECT_EQ(list->SetAttribute(SStringW(L"src"), SStringW(L"IMG:nosuch"), FALSE), E_INVALIDARG);
    EXPECT_EQ(GetLiveImageBytes(), before);

    SAutoRefPtr<SSkinObj> scaled;
    scaled.Attach(list->MakeScaledCopy(150));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(GetLiveImageBytes(), before);
    EXPECT_EQ(list->GetSkinSize(), CSize(20, 10));
    const size_t decoded = GetLiveImageBytes();
    EXPECT_GT(decoded, before);
    // The copy draws the image its source decoded: no second one.
    EXPECT_EQ(scaled->GetSkinSize(), CSize(30, 15));
    EXPECT_EQ(DrawState(scaled, 1, CSize(30, 15)), RGB(0, 255, 0));
    EXPECT_EQ(GetLiveImageBytes(), decoded);
}

TEST_F(Skin, ButtonSkinBordersPerState) {
    auto* b = dynamic_cast<SSkinButton*>(GetSkinByName(L"skin_tran_edit", 100));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->BorderColor(2), RGB(0x57, 0x60, 0xc9));
    EXPECT_EQ(b->BorderColor(1), RGB(0xdd, 0xdd, 0xdd));
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(Factory()->CreateRenderTarget(20, 20));
    b->Draw(rt, CRect(0, 0, 20, 20), 2);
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
    EXPECT_EQ(DrawState(frame, 0, CSize(30, 30)), RGB(0, 0, 255));
    EXPECT_EQ(frame->GetSkinSize(), CSize(12, 12));

    SAutoRefPtr<SSkinScrollbar> sb;
    sb.Attach(new SSkinScrollbar);
    SAutoRefPtr<IBitmap> bar;
    bar.Attach(Factory()->CreateBitmap(50, 80));
    sb->SetImage(bar);
    EXPECT_EQ(sb->PartRect(SB_PART_THUMB, 2, true), CRect(20, 30, 30, 40));
    EXPECT_EQ(sb->PartRect(SB_PART_LINEUP, 0, false), CRect(0, 40, 10, 50));
}

TEST_F(Skin, GifFramesAndDelays) {
    auto* gif = dynamic_cast<SSkinGif*>(GetSkinByName(L"skin_loading", 100));
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->GetStates(), 2);
    EXPECT_EQ(gif->GetFrameDelay(0), 50);
    EXPECT_EQ(gif->GetFrameDelay(5), 0);
    EXPECT_EQ(DrawState(gif, 1, CSize(4, 4)), RGB(0, 0, 255));
}

// A strip cut into frames: each frame is the strip's cell of its number
// (as the image list of the same picture draws it), with the strip's delay,
// whichever order the attributes come in.
TEST_F(Skin, GifStripIsCutIntoDelayedFrames) {
    SSkinObj* cells = GetSkinByName(L"skin_btn", 100);
    ASSERT_TRUE(cells);
    for (const wchar_t* name : {L"skin_strip", L"skin_strip_src_last"}) {
        SCOPED_TRACE(SStringW(name).c_str());
        auto* strip = dynamic_cast<SSkinGif*>(GetSkinByName(name, 100));
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->GetSkinSize(), cells->GetSkinSize());
        ASSERT_EQ(strip->GetStates(), 4);
        for (int frame = 0; frame < 4; ++frame) {
            EXPECT_EQ(strip->GetFrameDelay(frame), 70);
            EXPECT_EQ(DrawState(strip, frame), DrawState(cells, frame)) << frame;
        }
    }
}

TEST_F(Skin, QrCodeReadsBackAsItsTextAtBothScales) {
    // The layout's skin is one object at every scale: it draws anew at the
    // size asked for.
    auto* pooled = dynamic_cast<SSkinQrCode*>(GetSkinByName(L"skin_code", 100));
    ASSERT_TRUE(pooled);
    EXPECT_EQ(GetSkinByName(L"skin_code", 150), pooled);

    const std::string longUrl = "https://www.example.test/print?" + std::string(280, 'q');
    struct Case {
        const char* label;
        std::string text;
        CRect rc;  // where it is drawn, not square and not at the origin
    } cases[] = {
        {"url at 150 dp, 100 %", "https://www.example.test/app?from=skin", CRect(3, 7, 153, 160)},
        {"url at 150 dp, 150 %", "https://www.example.test/app?from=skin", CRect(5, 2, 230, 240)},
        {"chinese text at 160 dp, 100 %", "岚柯 打印 https://例子.test/", CRect(0, 0, 170, 160)},
        {"long url at 160 dp, 150 %", longUrl, CRect(0, 0, 240, 240)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SAutoRefPtr<SSkinQrCode> skin;
        skin.Attach(new SSkinQrCode);
        ASSERT_EQ(skin->SetAttribute(SStringW(L"text"), SStringW(c.text.c_str()), FALSE), S_FALSE);
        SAutoRefPtr<IRenderTarget> rt;
        rt.Attach(Factory()->CreateRenderTarget(c.rc.right + 4, c.rc.bottom + 4));
        rt->Clear(RGB(0xf0, 0xf0, 0xf0));
        skin->Draw(rt, c.rc, 0);
        EXPECT_EQ(testsupport::DecodeQrCodes(rt->GetSurface()), std::vector<std::string>{c.text});
        // Every module is whole pixels: nothing in the drawn square is
        // blurred between dark and light.
        const int side = std::min(c.rc.Width(), c.rc.Height());
        const CRect square(
            CPoint(c.rc.left + (c.rc.Width() - side) / 2, c.rc.top + (c.rc.Height() - side) / 2),
            CSize(side, side));
        int blurred = 0;
        for (int y = square.top; y < square.bottom; ++y)
            for (int x = square.left; x < square.right; ++x) {
                const COLORREF px = rt->GetPixel(x, y);
                blurred += px != RGB(255, 255, 255) && px != RGB(0, 0, 0);
            }
        EXPECT_EQ(blurred, 0);
    }

    // More than the largest code holds: refused, and only the white square
    // is drawn.
    SAutoRefPtr<SSkinQrCode> tooLong;
    tooLong.Attach(new SSkinQrCode);
    EXPECT_EQ(tooLong->SetAttribute(SStringW(L"text"), SStringW(std::string(3000, 'x').c_str()), FALSE),
              E_INVALIDARG);
    EXPECT_EQ(tooLong->GetModules(), 0);
    EXPECT_EQ(DrawState(tooLong, 0, CSize(40, 40)), RGB(255, 255, 255));
}

namespace {

bool Near(COLORREF a, COLORREF b, int tol = 8) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tol && std::abs(GetGValue(a) - GetGValue(b)) <= tol &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tol;
}

// Pixels of rc in rt further than 40 from colour in any channel.
int CountUnlike(IRenderTarget* rt, const CRect& rc, COLORREF colour) {
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) n += Near(rt->GetPixel(x, y), colour, 40) ? 0 : 1;
    return n;
}

}  // namespace

TEST_F(Skin, SystemSkinsAtBothScalesOutliveANewUiDefinition) {
    const wchar_t* names[] = {kSysSkinCheckBox,  kSysSkinRadioBox, kSysSkinButton,   kSysSkinTabItem,
                              kSysSkinProgBkgnd, kSysSkinProgBar,  kSysSkinScrollbar};
    for (int pass = 0; pass < 2; ++pass) {
        for (const wchar_t* name : names)
            for (int scale : {100, 150}) {
                SSkinObj* s = GetSkinByName(name, scale);
                ASSERT_TRUE(s) << SStringA(WideToUtf8(name)).c_str() << " " << scale;
                EXPECT_EQ(s->GetScale(), scale);
                EXPECT_FALSE(s->GetSkinSize().cx == 0 || s->GetSkinSize().cy == 0);
            }
        ASSERT_TRUE(app->LoadUIDef(L"UIDEF:XML_INIT"));  // the second pass looks again after a reload
    }
    EXPECT_EQ(app->GetSysSkinCount(), 28u);  // fourteen skins at two scales
    EXPECT_EQ(GetSkinByName(kSysSkinCheckBox, 100)->GetSkinSize(), CSize(13, 13));
    EXPECT_EQ(GetSkinByName(kSysSkinCheckBox, 150)->GetSkinSize(), CSize(20, 20));
    EXPECT_EQ(GetSkinByName(kSysSkinCheckBox, 100)->GetStates(), 8);
    EXPECT_EQ(GetSkinByName(kSysSkinButton, 150)->GetStates(), 4);
    EXPECT_EQ(GetSkinByName(kSysSkinScrollbar, 100)->GetStates(), 5);
}

TEST_F(Skin, SystemCheckAndRadioFramesPerState) {
    struct Case {
        int frame;
        COLORREF fill;  // inside the box, away from the mark
        bool marked;
    };
    const Case cases[] = {
        {0, RGB(255, 255, 255), false},    {1, RGB(0xe5, 0xf1, 0xfb), false},
        {2, RGB(0xcc, 0xe4, 0xf7), false}, {3, RGB(0xf0, 0xf0, 0xf0), false},
        {4, RGB(255, 255, 255), true},     {5, RGB(0xe5, 0xf1, 0xfb), true},
        {6, RGB(0xcc, 0xe4, 0xf7), true},  {7, RGB(0xf0, 0xf0, 0xf0), true},
    };
    for (int scale : {100, 150}) {
        for (const wchar_t* name : {kSysSkinCheckBox, kSysSkinRadioBox}) {
            SSkinObj* s = GetSkinByName(name, scale);
            ASSERT_TRUE(s);
            CSize sz = s->GetSkinSize();
            for (const Case& c : cases) {
                SAutoRefPtr<IRenderTarget> rt;
                rt.Attach(Factory()->CreateRenderTarget(sz.cx, sz.cy));
                s->Draw(rt, CRect(CPoint(), sz), c.frame);
                bool radio = name == kSysSkinRadioBox;
                // The radio's fill is probed left of the dot, the box's in its top-left corner.
                CPoint probe = radio ? CPoint(sz.cx / 5, sz.cy / 2) : CPoint(sz.cx / 6 + 1, sz.cy / 6 + 1);
                EXPECT_TRUE(Near(rt->GetPixel(probe.x, probe.y), c.fill))
                    << scale << " frame " << c.frame << " radio " << radio;
                // The border, at the middle of the left edge, is darker than the fill.
                COLORREF edge = rt->GetPixel(0, sz.cy / 2);
                EXPECT_LT(GetRValue(edge), GetRValue(c.fill) - 20) << scale << " frame " << c.frame;
                CRect inner(sz.cx * 3 / 8, sz.cy * 3 / 8, sz.cx * 5 / 8 + 1, sz.cy * 5 / 8 + 1);
                EXPECT_EQ(CountUnlike(rt, inner, c.fill) > 0, c.marked)
                    << scale << " frame " << c.frame << " radio " << radio;
            }
        }
    }
}

TEST_F(Skin, UnskinnedControlsDrawTheSystemLook) {
    for (int scale : {100, 150}) {
        SHostWnd host(L"LAYOUT:XML_PLAIN");
        ASSERT_TRUE(host.Create(nullptr));
        if (scale != 100) host.GetRoot()->SDispatchMessage(2024, scale, 0);
        host.UpdateWindow();
        IRenderTarget* rt = host.GetMemRenderTarget();
        auto* off = host.FindChildByName2<SCheckBox>(L"off");
        auto* on = host.FindChildByName2<SCheckBox>(L"on");
        auto* dot = host.FindChildByName2<SRadioBox>(L"dot");
        ASSERT_TRUE(off && on && dot);
        int box = scale == 100 ? 13 : 20;
        EXPECT_EQ(off->GetCheckRect().Size(), CSize(box, box)) << scale;

        auto centre = [](const CRect& rc) {
            CRect r(rc.left + rc.Width() * 3 / 8, rc.top + rc.Height() * 3 / 8, 0, 0);
            r.right = rc.left + rc.Width() * 5 / 8 + 1, r.bottom = rc.top + rc.Height() * 5 / 8 + 1;
            return r;
        };
        CRect rOff = off->GetCheckRect(), rOn = on->GetCheckRect(), rDot = dot->GetCheckRect();
        // A framed white box, empty while unchecked and marked once checked.
        EXPECT_EQ(CountUnlike(rt, centre(rOff), RGB(255, 255, 255)), 0) << scale;
        EXPECT_GT(CountUnlike(rt, centre(rOn), RGB(255, 255, 255)), 0) << scale;
        EXPECT_GT(CountUnlike(rt, centre(rDot), RGB(255, 255, 255)), 0) << scale;
        EXPECT_LT(GetRValue(rt->GetPixel(rOff.left, rOff.top + rOff.Height() / 2)), 0xa0) << scale;

        // Clicking toggles the drawing; disabling greys the box.
        off->SetCheck(TRUE);
        on->SetCheck(FALSE);
        host.UpdateWindow();
        EXPECT_GT(CountUnlike(rt, centre(rOff), RGB(255, 255, 255)), 0) << scale;
        EXPECT_EQ(CountUnlike(rt, centre(rOn), RGB(255, 255, 255)), 0) << scale;
        on->EnableWindow(FALSE, TRUE);
        host.UpdateWindow();
        EXPECT_TRUE(Near(rt->GetPixel(rOn.left + box / 2, rOn.top + box / 2), RGB(0xf0, 0xf0, 0xf0)))
            << scale;

        // The button's face follows its state; the progress shows its bar.
        auto* btn = host.FindChildByName(L"btn");
        CRect rb = btn->GetWindowRect();
        CPoint mid = rb.CenterPoint();
        EXPECT_TRUE(Near(rt->GetPixel(mid.x, mid.y), RGB(0xe1, 0xe1, 0xe1))) << scale;
        btn->ModifyState(WndState_Hover, 0, TRUE);
        host.UpdateWindow();
        EXPECT_TRUE(Near(rt->GetPixel(mid.x, mid.y), RGB(0xe5, 0xf1, 0xfb))) << scale;
        btn->ModifyState(WndState_PushDown, 0, TRUE);
        host.UpdateWindow();
        EXPECT_TRUE(Near(rt->GetPixel(mid.x, mid.y), RGB(0xcc, 0xe4, 0xf7))) << scale;
        CRect rp = host.FindChildByName(L"prog")->GetWindowRect();
        int y = rp.top + rp.Height() / 2;
        EXPECT_TRUE(Near(rt->GetPixel(rp.left + rp.Width() / 4, y), RGB(0x06, 0xb0, 0x25))) << scale;
        EXPECT_TRUE(Near(rt->GetPixel(rp.right - rp.Width() / 4, y), RGB(0xe6, 0xe6, 0xe6))) << scale;
    }
}
