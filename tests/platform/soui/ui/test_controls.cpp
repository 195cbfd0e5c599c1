// The simple controls and the host services around them: text colours per
// state, links, wrapped text limited by maxWidth, progress, images with
// keepAspect, translated texts after the language message, window regions,
// a control's own message map receiving the wheel, drawing outside a
// paint, host alpha, partial repaints and calls through WM_UI_CALL.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/soui/core/stranslator.h"
#include "platform/soui/ui/shostwnd.h"
#include "ui_fixture.h"

using namespace SOUI;

namespace {

// A custom control with its own message map: counts the wheel.
class CWheelCounter : public SWindow {
    SOUI_CLASS_NAME(CWheelCounter, SWindow, L"wheelcounter")

public:
    int ticks = 0;

protected:
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
        MESSAGE_HANDLER_EX(WM_MOUSEWHEEL, OnWheel)
        return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
    LRESULT OnWheel(UINT, WPARAM wp, LPARAM) {
        ticks += static_cast<short>(HIWORD(wp)) / 120;
        return TRUE;
    }
};

bool HasInk(IRenderTarget* rt, const CRect& rc, COLORREF color, int tolerance = 60) {
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x) {
            COLORREF c = rt->GetPixel(x, y);
            if (GetAValue(c) > 64 && std::abs(GetRValue(c) - GetRValue(color)) < tolerance &&
                std::abs(GetGValue(c) - GetGValue(color)) < tolerance &&
                std::abs(GetBValue(c) - GetBValue(color)) < tolerance)
                return true;
        }
    return false;
}

}  // namespace

class Controls : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        app->RegisterFactory(TplSObjectFactory<CWheelCounter>());
        host = std::make_unique<SHostWnd>(L"LAYOUT:XML_CONTROLS");
        ASSERT_TRUE(host->Create(nullptr));
        host->RenderToPng(testing::TempDir() + "/soui_controls.png");
    }
    void TearDown() override {
        host.reset();
        UiTest::TearDown();
    }
    IRenderTarget* RT() { return host->GetMemRenderTarget(); }
    SWindow* W(const wchar_t* name) { return host->FindChildByName(name); }
    std::unique_ptr<SHostWnd> host;
};

TEST_F(Controls, TextColoursPerStateAndLinks) {
    CRect g = W(L"greeting")->GetWindowRect();
    EXPECT_TRUE(HasInk(RT(), g, RGB(0, 0, 0)));
    EXPECT_FALSE(HasInk(RT(), g, RGB(255, 0, 0)));
    W(L"greeting")->ModifyState(WndState_Hover, 0);
    host->UpdateWindow();
    EXPECT_TRUE(HasInk(RT(), g, RGB(255, 0, 0)));

    // A link takes the mouse (text does not) and underlines while hovered.
    CRect l = W(L"site")->GetWindowRect();
    host->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(l.left + 2, l.top + 2));
    EXPECT_EQ(host->GetHover(), W(L"site"));
    host->UpdateWindow();
    int underline = 0;
    for (int y = l.top; y < l.bottom; ++y) {
        int run = 0;
        for (int x = l.left; x < l.right; ++x)
            run += HasInk(RT(), CRect(x, y, x + 1, y + 1), RGB(0x1e, 0x78, 0xd5)) ? 1 : 0;
        underline = std::max(underline, run);
    }
    EXPECT_GE(underline, l.Width() - 3);  // a full-width row of ink
    host->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(host->GetHover(), host->GetRoot());  // plain text is transparent to the mouse
}

TEST_F(Controls, WrappedTextKeepsToMaxWidth) {
    CRect p = W(L"para")->GetWindowRect();
    EXPECT_LE(p.Width(), 60);
    EXPECT_GT(p.Height(), 40);  // several lines
    EXPECT_TRUE(HasInk(RT(), CRect(p.left, p.bottom - 12, p.right, p.bottom), RGB(0, 0, 0)));
}

TEST_F(Controls, ProgressImagesAndIcons) {
    auto* prog = host->FindChildByName2<SProgress>(L"prog");
    ASSERT_TRUE(prog);
    EXPECT_EQ(RT()->GetPixel(20, 65), RGB(0, 255, 0));  // 50 of 200: a quarter
    EXPECT_EQ(RT()->GetPixel(30, 65), RGB(0xdd, 0xdd, 0xdd));
    prog->SetValue(500);
    EXPECT_EQ(prog->GetValue(), 200);
    host->UpdateWindow();
    EXPECT_EQ(RT()->GetPixel(98, 65), RGB(0, 255, 0));
    prog->SetValue(-5);
    EXPECT_EQ(prog->GetValue(), 0);

    // The icon draws frame 2 of its skin, at the skin's size.
    EXPECT_EQ(W(L"icon")->GetWindowRect(), CRect(50, 80, 70, 90));
    EXPECT_EQ(RT()->GetPixel(55, 85), RGB(0, 0, 255));
    EXPECT_FALSE(host->FindChildByName2<SImageWnd>(L"icon")->SetIcon(4));

    // keepAspect fits a 80x10 image into 40x20: 40x5, centred.
    auto* pic = host->FindChildByName2<SImageWnd>(L"pic");
    SAutoRefPtr<IBitmap> bmp;
    bmp.Attach(LoadImageResource(L"btn4"));
    pic->SetImage(bmp, kFilterNone);
    host->UpdateWindow();
    EXPECT_EQ(RT()->GetPixel(2, 90), RGB(255, 0, 0));
    EXPECT_EQ(GetAValue(RT()->GetPixel(2, 83)), 0);  // translucent host: nothing above
    pic->ClearImage();
    host->UpdateWindow();
    EXPECT_EQ(GetAValue(RT()->GetPixel(2, 90)), 0);
}

TEST_F(Controls, LanguageMessageTranslatesAgain) {
    EXPECT_EQ(W(L"greeting")->GetWindowText(), L"Cancel");
    STranslator cn;
    ASSERT_TRUE(cn.LoadFromNode(pugi::xml_node()) == false);
    pugi::xml_document doc;
    doc.load_string(
        "<language name='cn'><context name='main'><item src='Cancel' dst='取消'/></context></language>");
    ASSERT_TRUE(cn.LoadFromNode(doc.document_element()));
    SAutoRefPtr<STranslatorMgr> mgr;
    mgr.Attach(new STranslatorMgr);
    mgr->InstallTranslator(cn);
    app->SetTranslator(mgr);
    EXPECT_EQ(W(L"greeting")->GetWindowText(), L"Cancel");  // until the message
    host->SendMessage(UM_SETLANGUAGE, 0, 0);
    EXPECT_EQ(W(L"greeting")->GetWindowText(), L"取消");
    EXPECT_EQ(W(L"greeting")->GetWindowText(TRUE), L"Cancel");
    app->SetTranslator(nullptr);
}

TEST_F(Controls, RegionsLimitHitsAndDrawing) {
    SWindow* round = W(L"round");
    SAutoRefPtr<IRegion> rgn;
    rgn.Attach(Factory()->CreateRegion());
    rgn->CombineRoundRect(CRect(0, 0, 40, 40), CPoint(20, 20));
    round->SetWindowRgn(rgn);
    EXPECT_EQ(host->GetRoot()->SwndFromPoint(CPoint(101, 81)), host->GetRoot());
    EXPECT_EQ(host->GetRoot()->SwndFromPoint(CPoint(120, 100)), round);
    host->UpdateWindow();
    EXPECT_EQ(GetAValue(RT()->GetPixel(100, 80)), 0);
    EXPECT_EQ(RT()->GetPixel(120, 100), RGB(0, 0, 0));
}

TEST_F(Controls, WheelGoesToTheControlsOwnMapAndBubbles) {
    auto* wheel = host->FindChildByName2<CWheelCounter>(L"wheel");
    ASSERT_TRUE(wheel);
    host->SendMessage(WM_MOUSEWHEEL, MAKELPARAM(0, 240), MAKELPARAM(160, 90));
    EXPECT_EQ(wheel->ticks, 2);
    // The focus takes the wheel when the host does not send it to the hover.
    W(L"prog")->SetFocus();
    host->SendMessage(WM_MOUSEWHEEL, MAKELPARAM(0, 120), MAKELPARAM(160, 90));
    EXPECT_EQ(wheel->ticks, 2);
    W(L"prog")->KillFocus();
    EXPECT_FALSE(W(L"prog")->IsFocused());
}

TEST_F(Controls, DrawingOutsideAPaintAlphaAndPartialRepaint) {
    SWindow* round = W(L"round");
    IRenderTarget* rt = round->GetRenderTarget(CRect(100, 80, 110, 90));
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->GetClipBox(), CRect(100, 80, 110, 90));
    rt->FillSolidRect(CRect(0, 0, 240, 160), RGB(255, 0, 0));
    round->ReleaseRenderTarget(rt);
    EXPECT_EQ(RT()->GetPixel(105, 85), RGB(255, 0, 0));
    EXPECT_EQ(RT()->GetPixel(115, 95), RGB(0, 0, 0));   // outside the rectangle
    EXPECT_EQ(RT()->GetPixel(20, 65), RGB(0, 255, 0));  // the rest untouched

    // A repaint of one window leaves the others as they were.
    W(L"prog")->Invalidate();
    host->UpdateWindow();
    EXPECT_EQ(RT()->GetPixel(105, 85), RGB(255, 0, 0));

    host->SetAlpha(128);
    host->RenderToPng(testing::TempDir() + "/soui_alpha.png");
    COLORREF c = RT()->GetPixel(20, 65);
    EXPECT_NEAR(GetAValue(c), 128, 2);
    EXPECT_EQ(GetGValue(c), 255);
}

TEST_F(Controls, UiCallsRunOnTheHostThread) {
    std::thread::id ran;
    std::atomic<bool> done{false}, ok{false};
    HWND h = *host;
    std::thread worker([&] {
        ok = SendUiCall(h, [&] { ran = std::this_thread::get_id(); });
        done = true;
        PostMessage(h, WM_NULL);  // wakes the loop below
    });
    SMessageLoop::GetCurrent()->Run([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(ran, std::this_thread::get_id());
}
