// The render target over cairo and pango: colours, shapes, clipping,
// viewport, bitmaps with nine-patch and tiling, alpha blits, images of
// every format, and text (prefix rule, ellipsis, wrapping, fonts) checked
// by pixels.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/soui/ui/srender.h"
#include "ui_fixture.h"

using namespace SOUI;

namespace {

SAutoRefPtr<IRenderTarget> NewTarget(SRenderFactory* f, int cx, int cy, COLORREF bg = RGB(255, 255, 255)) {
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(f->CreateRenderTarget(cx, cy));
    rt->Clear(bg);
    return rt;
}

bool IsInk(COLORREF c) {
    return GetRValue(c) < 160 && GetAValue(c) == 255;
}

// The bounding box of dark pixels inside rc.
CRect InkBox(IRenderTarget* rt, const CRect& rc) {
    CRect box(rc.right, rc.bottom, rc.left, rc.top);
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            if (IsInk(rt->GetPixel(x, y))) {
                box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

int InkCount(IRenderTarget* rt, const CRect& rc) {
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) n += IsInk(rt->GetPixel(x, y)) ? 1 : 0;
    return n;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(FontDesc, ParsesTheGrammar) {
    SFontDesc d = SFontDesc::Parse(L"face:Noto Sans,size:16,adding:-2,bold:1,italic:1,underline:1");
    EXPECT_EQ(d.face, L"Noto Sans");
    EXPECT_EQ(d.size, 16);
    EXPECT_EQ(d.adding, -2);
    EXPECT_TRUE(d.bold && d.italic && d.underline);
    EXPECT_FALSE(d.strike);
    EXPECT_EQ(d.PixelSize(100), 14);
    EXPECT_EQ(d.PixelSize(150), 21);
    SFontDesc e = SFontDesc::Parse(L"adding:+9,size:x,bogus");
    EXPECT_EQ(e.adding, 9);
    EXPECT_EQ(e.size, 0);
    SFontDesc def = SFontDesc::Parse(L"face:微软雅黑,size:14");
    EXPECT_EQ(e.WithDefaults(def).size, 14);
    EXPECT_EQ(e.WithDefaults(def).face, L"微软雅黑");
    EXPECT_EQ(e.WithDefaults(def).PixelSize(100), 23);
}

class Render : public UiTest {};

TEST_F(Render, FontsNameTheCjkFamilyAndScale) {
    SAutoRefPtr<IFont> f;
    f.Attach(Factory()->CreateFont(L"adding:-2,bold:1", 150));
    EXPECT_EQ(f->PixelSize(), 18);  // (14 - 2) * 1.5
    EXPECT_NE(f->PangoDescription().Find("WenQuanYi Micro Hei"), -1);
    EXPECT_NE(f->PangoDescription().Find("Bold"), -1);
}

TEST_F(Render, ShapesColoursClipAndViewport) {
    auto rt = NewTarget(Factory(), 100, 60);
    rt->FillSolidRect(CRect(0, 0, 50, 30), RGB(255, 0, 0));
    EXPECT_EQ(rt->GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(rt->GetPixel(49, 29), RGB(255, 0, 0));
    EXPECT_EQ(rt->GetPixel(50, 30), RGB(255, 255, 255));
    EXPECT_EQ(rt->GetPixel(100, 0), CR_INVALID);
    EXPECT_EQ(rt->GetPixel(-1, 0), CR_INVALID);

    // Half-transparent blue over white.
    rt->FillSolidRect(CRect(60, 0, 70, 10), RGBA(0, 0, 255, 128));
    COLORREF c = rt->GetPixel(65, 5);
    EXPECT_NEAR(GetRValue(c), 127, 2);
    EXPECT_EQ(GetBValue(c), 255);

    // Clipping: nothing outside the pushed rectangle, everything after pop.
    rt->PushClipRect(CRect(0, 40, 10, 60));
    EXPECT_EQ(rt->GetClipBox(), CRect(0, 40, 10, 60));
    rt->FillSolidRect(CRect(0, 40, 100, 60), RGB(0, 255, 0));
    rt->PopClip();
    EXPECT_EQ(rt->GetPixel(5, 50), RGB(0, 255, 0));
    EXPECT_EQ(rt->GetPixel(20, 50), RGB(255, 255, 255));
    rt->PopClip();  // an unbalanced pop is harmless
    EXPECT_EQ(rt->GetClipBox(), CRect(0, 0, 100, 60));

    // The viewport origin moves drawing and reading alike.
    rt->SetViewportOrg(CPoint(80, 40));
    rt->FillSolidRect(CRect(0, 0, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(rt->GetPixel(0, 0), RGB(0, 0, 0));
    rt->SetViewportOrg(CPoint(0, 0));
    EXPECT_EQ(rt->GetPixel(80, 40), RGB(0, 0, 0));
    EXPECT_EQ(rt->GetPixel(79, 40), RGB(255, 255, 255));

    // A vertical gradient runs from the top colour to the bottom one.
    auto g = NewTarget(Factory(), 10, 100);
    g->GradientFill(CRect(0, 0, 10, 100), RGB(0, 0, 0), RGB(255, 255, 255));
    EXPECT_LT(GetRValue(g->GetPixel(5, 1)), 10);
    EXPECT_GT(GetRValue(g->GetPixel(5, 98)), 245);
    EXPECT_NEAR(GetRValue(g->GetPixel(5, 50)), 128, 6);
}

TEST_F(Render, RoundedShapesLinesAndRegions) {
    auto rt = NewTarget(Factory(), 40, 40);
    rt->FillRoundRect(CRect(0, 0, 40, 40), CPoint(10, 10), RGB(0, 0, 0));
    EXPECT_EQ(rt->GetPixel(0, 0), RGB(255, 255, 255));  // the corner is cut
    EXPECT_EQ(rt->GetPixel(20, 0), RGB(0, 0, 0));
    EXPECT_EQ(rt->GetPixel(20, 20), RGB(0, 0, 0));

    SAutoRefPtr<IPen> pen;
    pen.Attach(Factory()->CreatePen(PS_SOLID, RGB(255, 0, 0), 1));
    auto r2 = NewTarget(Factory(), 20, 20);
    SAutoRefPtr<IPen> old = r2->SelectObject(pen);
    CPoint line[] = {CPoint(0, 10), CPoint(19, 10)};
    r2->DrawLines(line, 2);
    r2->DrawRectangle(CRect(0, 0, 20, 20));
    r2->SelectObject(old);
    EXPECT_EQ(r2->GetPixel(5, 10), RGB(255, 0, 0));  // a crisp 1-px line
    EXPECT_EQ(r2->GetPixel(5, 11), RGB(255, 255, 255));
    EXPECT_EQ(r2->GetPixel(0, 5), RGB(255, 0, 0));  // the outline lies inside
    EXPECT_EQ(r2->GetPixel(19, 5), RGB(255, 0, 0));

    SAutoRefPtr<IRegion> rgn;
    rgn.Attach(Factory()->CreateRegion());
    rgn->CombineRoundRect(CRect(0, 0, 40, 40), CPoint(10, 10));
    EXPECT_FALSE(rgn->PtInRegion(CPoint(0, 0)));
    EXPECT_TRUE(rgn->PtInRegion(CPoint(20, 0)));
    EXPECT_FALSE(rgn->PtInRegion(CPoint(40, 20)));
    EXPECT_EQ(rgn->GetRgnBox(), CRect(0, 0, 40, 40));
    auto r3 = NewTarget(Factory(), 40, 40);
    r3->PushClipRegion(rgn);
    r3->FillSolidRect(CRect(0, 0, 40, 40), RGB(0, 0, 255));
    r3->PopClip();
    EXPECT_EQ(r3->GetPixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(r3->GetPixel(20, 20), RGB(0, 0, 255));
}

TEST_F(Render, NinePatchTilingAndAlphaBlits) {
    SAutoRefPtr<IBitmap> nine;
    nine.Attach(LoadImageResource(L"IMG:frame9"));
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->Size(), CSize(12, 12));
    auto rt = NewTarget(Factory(), 40, 30);
    rt->DrawBitmap9(CRect(0, 0, 40, 30), nine, CRect(0, 0, 12, 12), CRect(3, 3, 3, 3),
                    MakeExpandMode(EM_STRETCH, kFilterNone));
    struct {
        int x, y;
        COLORREF c;
    } probes[] = {{0, 0, RGB(255, 0, 0)},   {2, 2, RGB(255, 0, 0)},   {39, 29, RGB(255, 0, 0)},
                  {37, 0, RGB(255, 0, 0)},  {20, 0, RGB(0, 255, 0)},  {0, 15, RGB(0, 255, 0)},
                  {39, 15, RGB(0, 255, 0)}, {20, 29, RGB(0, 255, 0)}, {3, 3, RGB(0, 0, 255)},
                  {20, 15, RGB(0, 0, 255)}, {36, 26, RGB(0, 0, 255)}};
    for (auto& p : probes) EXPECT_EQ(rt->GetPixel(p.x, p.y), p.c) << p.x << "," << p.y;

    // A destination smaller than the corners shrinks them, never inverts.
    auto small = NewTarget(Factory(), 4, 4);
    small->DrawBitmap9(CRect(0, 0, 4, 4), nine, CRect(0, 0, 12, 12), CRect(3, 3, 3, 3), EM_STRETCH);
    EXPECT_EQ(small->GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(small->GetPixel(3, 3), RGB(255, 0, 0));

    // Tiling repeats the source from the destination's corner.
    auto tiled = NewTarget(Factory(), 30, 12);
    tiled->DrawBitmapEx(CRect(0, 0, 30, 12), nine, CRect(0, 0, 12, 12), MakeExpandMode(EM_TILE, kFilterNone));
    EXPECT_EQ(tiled->GetPixel(12, 0), RGB(255, 0, 0));
    EXPECT_EQ(tiled->GetPixel(18, 6), RGB(0, 0, 255));

    // Alpha: a half-transparent image and a constant alpha multiply.
    SAutoRefPtr<IBitmap> half;
    half.Attach(LoadImageResource(L"halfwhite"));
    ASSERT_TRUE(half);
    EXPECT_NEAR(GetAValue(half->GetPixel(0, 0)), 128, 1);
    auto black = NewTarget(Factory(), 4, 4, RGB(0, 0, 0));
    black->DrawBitmap(CRect(0, 0, 4, 4), half, 0, 0, 255);
    EXPECT_NEAR(GetRValue(black->GetPixel(1, 1)), 128, 2);

    auto src = NewTarget(Factory(), 10, 10, RGB(255, 255, 255));
    auto dst = NewTarget(Factory(), 10, 10, RGB(0, 0, 0));
    dst->AlphaBlend(CRect(0, 0, 10, 10), src, CRect(0, 0, 10, 10), 64);
    EXPECT_NEAR(GetRValue(dst->GetPixel(5, 5)), 64, 2);
    dst->BitBlt(CRect(0, 0, 5, 5), src, 0, 0);
    EXPECT_EQ(dst->GetPixel(2, 2), RGB(255, 255, 255));
    EXPECT_NEAR(GetRValue(dst->GetPixel(7, 7)), 64, 2);

    // The native context draws with the target's origin.
    dst->SetViewportOrg(CPoint(5, 5));
    cairo_t* cr = dst->GetDC();
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 2, 2);
    cairo_fill(cr);
    dst->ReleaseDC(cr);
    dst->SetViewportOrg(CPoint(0, 0));
    EXPECT_EQ(dst->GetPixel(5, 5), RGB(255, 0, 0));
}

TEST_F(Render, DecodesImagesOfEveryFormatAndRefusesGarbage) {
    // PNG from a file, GIF frames with delays.
    SAutoRefPtr<IBitmap> png;
    png.Attach(Factory()->LoadBitmapFromFile(FixtureDir() + "/img/btn4.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->Size(), CSize(80, 10));
    EXPECT_EQ(png->GetPixel(25, 5), RGB(0, 255, 0));
    SImageFrames frames;
    ASSERT_TRUE(Factory()->LoadFramesFromMemory(ReadFile(FixtureDir() + "/img/loading.gif"), frames));
    ASSERT_EQ(frames.frames.size(), 2u);
    EXPECT_EQ(frames.delays[0], 50);
    EXPECT_EQ(frames.frames[0]->GetPixel(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(frames.frames[1]->GetPixel(1, 1), RGB(0, 0, 255));

    // A 2x1 24-bit BMP (bottom-up, BGR, rows padded to 4 bytes).
    std::string bmp =
        std::string("BM") + std::string(4, '\0') + std::string(4, '\0') + std::string("\x36\0\0\0", 4);
    const unsigned char info[40] = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
    bmp += std::string(reinterpret_cast<const char*>(info), 40);
    bmp += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);  // red, green, padding
    SAutoRefPtr<IBitmap> b;
    b.Attach(Factory()->LoadBitmapFromMemory(bmp));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetPixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(b->GetPixel(1, 0), RGB(0, 255, 0));

    // Garbage, truncated data and absurd sizes are refused.
    std::string truncated = ReadFile(FixtureDir() + "/img/btn4.png").substr(0, 30);
    SAutoRefPtr<IBitmap> none;
    none.Attach(Factory()->LoadBitmapFromMemory(truncated));
    EXPECT_FALSE(none);
    none.Attach(Factory()->LoadBitmapFromMemory("not an image"));
    EXPECT_FALSE(none);
    none.Attach(Factory()->LoadBitmapFromMemory(""));
    EXPECT_FALSE(none);
    // A header that claims a huge image is refused before decoding.
    std::string huge = bmp;
    huge[18] = '\xff', huge[19] = '\xff', huge[20] = '\x00';
    huge[22] = '\xff', huge[23] = '\xff', huge[24] = '\x00';
    none.Attach(Factory()->LoadBitmapFromMemory(huge));
    EXPECT_FALSE(none);
    none.Attach(LoadImageResource(L"IMG:nosuch"));
    EXPECT_FALSE(none);
}

TEST_F(Render, TextPrefixEllipsisWrappingAndMeasuring) {
    auto rt = NewTarget(Factory(), 300, 120);
    rt->SetTextColor(RGB(0, 0, 0));
    // "&&" shows as one "&": the same width as the text written with one.
    CSize one = rt->MeasureText(L"A&B", -1);
    CRect calc(0, 0, 300, 100);
    rt->DrawText(L"A&&B", -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(calc.Width(), one.cx);
    CRect calcNoPrefix(0, 0, 300, 100);
    rt->DrawText(L"A&&B", -1, &calcNoPrefix, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    EXPECT_GT(calcNoPrefix.Width(), one.cx);
    EXPECT_GT(one.cy, 10);

    // Text is drawn where the format puts it, in the text colour.
    CRect rc(0, 0, 300, 30);
    rt->DrawText(L"WWW", -1, &rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    CRect ink = InkBox(rt, CRect(0, 0, 300, 30));
    EXPECT_NEAR((ink.left + ink.right) / 2, 150, 3);
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 15, 3);

    // Ellipsis: the text ends inside the box with dots, much flatter than
    // the letters the clipped text would show up to the edge.
    const wchar_t* longText = L"WWWWWWWWWWWWWWWWWWWWWWWWWW";
    CRect box(0, 40, 80, 60);
    CRect measured = box;
    rt->DrawText(longText, -1, &measured, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_LE(measured.Width(), 80);
    rt->DrawText(longText, -1, &box, DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER);
    CRect dots = InkBox(rt, CRect(0, 40, 300, 60));
    EXPECT_LE(dots.right, 80);
    CRect tail(dots.right - 6, 40, dots.right, 60);
    CRect tailInk = InkBox(rt, tail);
    CRect headInk = InkBox(rt, CRect(0, 40, 10, 60));
    EXPECT_LT(tailInk.Height() * 2, headInk.Height());

    // Wrapping breaks into lines inside the width.
    CRect wrap(0, 0, 60, 0);
    rt->DrawText(L"one two three four five", -1, &wrap, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_LE(wrap.Width(), 60);
    EXPECT_GE(wrap.Height(), 3 * one.cy);
    auto rt2 = NewTarget(Factory(), 100, 120);
    rt2->SetTextColor(RGB(0, 0, 0));
    CRect wr(0, 0, 60, 120);
    rt2->DrawText(L"one two three four five", -1, &wr, DT_WORDBREAK);
    EXPECT_LE(InkBox(rt2, CRect(0, 0, 100, 120)).right, 60);
    EXPECT_GT(InkCount(rt2, CRect(0, 2 * one.cy, 60, 3 * one.cy)), 0);

    // CJK text draws with the named family (ink present, not boxes of the
    // same shape for different characters).
    auto cjk = NewTarget(Factory(), 100, 30);
    cjk->SetTextColor(RGB(0, 0, 0));
    CRect c1(0, 0, 30, 30), c2(50, 0, 80, 30);
    cjk->DrawText(L"文", -1, &c1, DT_SINGLELINE);
    cjk->DrawText(L"本", -1, &c2, DT_SINGLELINE);
    int n1 = InkCount(cjk, CRect(0, 0, 30, 30)), n2 = InkCount(cjk, CRect(50, 0, 80, 30));
    EXPECT_GT(n1, 10);
    EXPECT_GT(n2, 10);
    EXPECT_NE(n1, n2);

    // A larger font measures larger; selecting answers the old font.
    SAutoRefPtr<IFont> big;
    big.Attach(Factory()->CreateFont(L"size:28", 100));
    SAutoRefPtr<IFont> old = rt->SelectObject(big);
    EXPECT_EQ(rt->GetCurrentFont(), big.get());
    EXPECT_GT(rt->MeasureText(L"A&B").cx, one.cx);
    EXPECT_EQ(rt->SelectObject(old).get(), big.get());
    EXPECT_EQ(rt->GetCurrentFont(), old.get());
}

TEST_F(Render, SavesPng) {
    auto rt = NewTarget(Factory(), 8, 8, RGB(1, 2, 3));
    std::string path = testing::TempDir() + "/soui_render_save.png";
    ASSERT_TRUE(rt->SaveToPng(path));
    SAutoRefPtr<IBitmap> back;
    back.Attach(Factory()->LoadBitmapFromFile(path));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetPixel(4, 4), RGB(1, 2, 3));
    std::remove(path.c_str());
    EXPECT_FALSE(rt->SaveToPng("/nonexistent-dir/x.png"));
}

// The render-memory counter follows the pixels of targets and bitmaps as
// they come and go; a display takes the target's own pixels, no copy.
TEST_F(Render, LiveImageBytesFollowTargetsAndBitmaps) {
    const size_t base = GetLiveImageBytes();
    auto rt = NewTarget(Factory(), 100, 50);
    EXPECT_EQ(GetLiveImageBytes(), base + 100 * 50 * 4);
    EXPECT_EQ(cairo_image_surface_get_width(rt->GetSurface()), 100);
    EXPECT_EQ(GetLiveImageBytes(), base + 100 * 50 * 4);
    {
        SAutoRefPtr<IBitmap> copy;
        copy.Attach(rt->GetCurrentBitmap());
        ASSERT_TRUE(copy);
        EXPECT_EQ(GetLiveImageBytes(), base + 2 * 100 * 50 * 4);
    }
    EXPECT_EQ(GetLiveImageBytes(), base + 100 * 50 * 4);
    ASSERT_TRUE(rt->Resize(20, 10));
    EXPECT_EQ(GetLiveImageBytes(), base + 20 * 10 * 4);
    rt = nullptr;
    EXPECT_EQ(GetLiveImageBytes(), base);
}
