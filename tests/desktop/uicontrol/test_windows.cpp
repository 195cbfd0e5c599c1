// Window bases that follow the monitor's scale, toasts, the message box and
// the tooltip window, driven offscreen on the fake clock.
#include <gtest/gtest.h>

#include "desktop/uicontrol/shostscale.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/stipctrlex.h"
#include "desktop/uicontrol/stoast.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class Windows : public UiControlTest {};

// One monitor of 1920 x 1080 whose work area ends 40 pixels above the bottom. The centre of that
// work area is (960, 520), which the check of the long message box counts on.
void OneMonitor(int scale) {
    SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
}

}  // namespace

TEST_F(Windows, TheBasesApplyOnly100And150AroundTheWindowCentre) {
    // Only 100 and 150 come out as window scales: 125 and 200 fall to 100, 175 to 150. The size is
    // the template's 300 x 200 times that scale.
    struct Case {
        int monitor;
        int scale;  // the window's scale afterwards
        CSize size;
    } cases[] = {{100, 100, {300, 200}},
                 {150, 150, {450, 300}},
                 {125, 100, {300, 200}},
                 {200, 100, {300, 200}},
                 {175, 150, {450, 300}}};
    for (const Case& c : cases) {
        OneMonitor(c.monitor);
        SHostScaleWnd wnd(L"LAYOUT:XML_SCALE");
        // At 100 percent the window covers (500, 400) to (800, 600). At 150 percent it grows to
        // 450 x 300 and must move to (425, 350) to keep its centre.
        ASSERT_TRUE(wnd.Create(nullptr, 500, 400, 0, 0));
        CRect rc;
        wnd.GetWindowRect(&rc);
        EXPECT_EQ(wnd.GetScale(), c.scale) << c.monitor;
        EXPECT_EQ(rc.Size(), c.size) << c.monitor;
        // Scaled around the old centre (650, 500).
        EXPECT_EQ(rc.CenterPoint(), CPoint(650, 500)) << c.monitor;
        wnd.DestroyWindow();
    }
    // The rectangle rule: 301 pixels centred at 500 to 150 percent.
    EXPECT_EQ(ScaleRectAroundCenter(CRect(350, 0, 651, 10), 150).left, 275);
    // 301 * 1.5 is 451.5, cut to 451. Half of it, 225, lies left of the centre 500, which gives
    // 275, and 275 + 451 is 726.
    EXPECT_EQ(ScaleRectAroundCenter(CRect(350, 0, 651, 10), 150).right, 726);
}

TEST_F(Windows, AScaleChangeIsAppliedOnlyFor100And150) {
    OneMonitor(150);
    SHostScaleDialog dlg(L"LAYOUT:XML_SCALE");
    ASSERT_TRUE(dlg.Create(nullptr, 100, 100, 0, 0));
    ASSERT_EQ(dlg.GetScale(), 150);
    // 300 x 200, the template's size at 100 percent, at a place other than the window's own. Both
    // its size and its position thus show whether the message was followed.
    CRect suggested(10, 20, 310, 220);
    // 120 DPI (125 %): ignored, the suggested rectangle too.
    dlg.SendMessage(WM_DPICHANGED, MAKELONG(120, 120), reinterpret_cast<LPARAM>(&suggested));
    CRect rc;
    dlg.GetWindowRect(&rc);
    EXPECT_EQ(dlg.GetScale(), 150);
    // Still the size at 150 percent; had the suggested rectangle been used, this would be 300 x
    // 200.
    EXPECT_EQ(rc.Size(), CSize(450, 300));
    // 96 DPI: scale 100 at the suggested rectangle.
    dlg.SendMessage(WM_DPICHANGED, MAKELONG(96, 96), reinterpret_cast<LPARAM>(&suggested));
    dlg.GetWindowRect(&rc);
    EXPECT_EQ(dlg.GetScale(), 100);
    // Compares position as well as size: here the rectangle is taken as it was sent, not worked
    // out around the old centre.
    EXPECT_EQ(rc, suggested);
    dlg.DestroyWindow();
}

TEST_F(Windows, ToastSizeAlphaAndImageFollowTheCaller) {
    // The rule of the size, as a table (scale, text size -> toast size).
    EXPECT_EQ(ToastSize(150, CSize(300, 20), CSize(281, 75)), CSize(390, 75));
    // The width is the text plus 60 pixels at 100 percent, 90 at 150, but not less than the base
    // width. So 300 + 90 gives 390, 50 + 60 = 110 is raised to 187, and 400 + 60 gives 460. The
    // height is that of the base.
    EXPECT_EQ(ToastSize(100, CSize(50, 16), CSize(187, 50)), CSize(187, 50));
    EXPECT_EQ(ToastSize(100, CSize(400, 16), CSize(187, 50)), CSize(460, 50));

    // Type 7 stands for a value outside the known ones; it gets the same skin as type 1.
    struct Case {
        int type;
        const wchar_t* skin;
    } cases[] = {{0, L"skin_toast_success"}, {1, L"skin_fail"}, {2, L"skin_toast_info"}, {7, L"skin_fail"}};
    for (const Case& c : cases) {
        // Made with new and not deleted here, because ending the window deletes the object. The
        // pointer must not be used after DestroyWindow.
        auto* toast = new SToastImpl;
        ASSERT_TRUE(toast->Create(nullptr, 0, 0, 0, 0));
        toast->Show(nullptr, L"已保存", 100, c.type);
        if (c.type == 0) toast->RenderToPng(PngPath("toast_100.png"));
        SWindow* img = toast->FindChildByName(L"img");
        ASSERT_TRUE(img && img->GetSkin());
        EXPECT_EQ(img->GetSkin()->GetName(), SStringW(c.skin)) << c.type;
        CRect rc;
        toast->GetWindowRect(&rc);
        // The short text needs less than the base width, so the toast keeps the smallest size.
        EXPECT_EQ(rc.Size(), CSize(187, 50));
        EXPECT_EQ(toast->GetAlpha(), 255);
        // Topmost and centred on the screen without a parent.
        EXPECT_TRUE(toast->IsTopMost());
        EXPECT_EQ(rc.CenterPoint().x, 960);
        toast->DestroyWindow();  // the toast deletes itself
    }
    auto* big = new SToastImpl;
    ASSERT_TRUE(big->Create(nullptr, 0, 0, 0, 0));
    big->Show(nullptr, L"网络错误，请稍后重试", 150, 1);
    CRect rc;
    big->GetWindowRect(&rc);
    EXPECT_EQ(rc.Height(), 75);
    // The exact width depends on how wide the font draws the text, so only the lower bound, 281 at
    // 150 percent, is checked.
    EXPECT_GE(rc.Width(), 281);
    // The full alpha depends on the scale: 255 at 100 percent, 220 at 150. The fade below starts
    // from the same two values.
    EXPECT_EQ(big->GetAlpha(), 220);
    EXPECT_EQ(big->GetScale(), 150);
    ASSERT_TRUE(big->RenderToPng(PngPath("toast_150.png")));
    big->DestroyWindow();
}

TEST_F(Windows, ToastFadesOnTheClockAndEndsItself) {
    // The alphas of the fade from base 255 and 220.
    int ticks = 60, base = 255;
    std::vector<int> alphas;
    while (ticks > 0) alphas.push_back(ToastFadeStep(ticks, base));
    ASSERT_EQ(alphas.size(), 60u);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(alphas[static_cast<size_t>(i)], -1) << i;  // ticks 59..41
    EXPECT_EQ(alphas[19], 255);                                                       // tick 40
    EXPECT_EQ(std::vector<int>(alphas.begin() + 20, alphas.begin() + 24),
              (std::vector<int>{242, 230, 219, 207}));
    EXPECT_EQ(alphas.back(), 6);
    // ticks is 0 after the first loop and has to be set again, or the second loop would not run at
    // all.
    ticks = 60, base = 220;
    std::vector<int> alphas150;
    while (ticks > 0) alphas150.push_back(ToastFadeStep(ticks, base));
    EXPECT_EQ(std::vector<int>(alphas150.begin() + 19, alphas150.begin() + 24),
              (std::vector<int>{220, 208, 197, 186, 176}));

    OneMonitor(100);
    auto* toast = new SToastImpl;
    ASSERT_TRUE(toast->Create(nullptr, 0, 0, 0, 0));
    // The handle is kept apart from the object, so that IsWindow can still be asked once the toast
    // has deleted itself.
    HWND h = toast->m_hWnd;
    toast->Show(nullptr, L"删除成功", 100, 0);
    EXPECT_TRUE(IsWindowVisible(h));
    // The toast ticks every 50 ms, counting down from 60: 950 ms are 19 ticks, which leaves 41,
    // the last one before the fade begins.
    Advance(950);
    EXPECT_EQ(toast->GetAlpha(), 255);
    Advance(1000);  // tick 21
    EXPECT_LT(toast->GetAlpha(), 255);
    Advance(1000);  // 2950 ms: tick 1
    // An ASSERT, as the next line reads the object, which is gone if the window has already ended.
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(toast->GetAlpha(), 6);
    // The last tick falls at 3000 ms, and 2950 + 60 is just past it.
    Advance(60);
    EXPECT_FALSE(IsWindow(h));  // destroyed and deleted with its window
}

TEST_F(Windows, ShowToastIsFireAndForgetOverItsParent) {
    CTestHost owner(L"LAYOUT:XML_SCALE");
    ASSERT_TRUE(owner.Create(nullptr, 100, 100, 0, 0));
    owner.ShowWindow(SW_SHOW);
    EXPECT_FALSE(ShowToast(owner.m_hWnd, L"设置已保存", 100, 0));
    // Shown without taking the activation from the window it reports on.
    EXPECT_EQ(GetForegroundWindow(), owner.m_hWnd);
    // The 60 ticks of 50 ms take 3000 ms, so the toast has ended by itself before its owner is
    // destroyed.
    Advance(3100, 50);
    owner.DestroyWindow();
}

TEST_F(Windows, ToastsWithoutAParentEndWhenAskedAndFadedOnesAreNotCounted) {
    EXPECT_FALSE(ShowToast(nullptr, L"登录已过期", 100, 2));
    EXPECT_FALSE(ShowToast(nullptr, L"登录已过期", 150, 2));
    // The result is the number of toasts ended by the call, which makes it a count of those still
    // alive.
    EXPECT_EQ(DestroyAllToasts(), 2);
    EXPECT_EQ(DestroyAllToasts(), 0) << "each ended toast left the set";
    EXPECT_FALSE(ShowToast(nullptr, L"设置已保存", 100, 0));
    Advance(3100, 50);
    EXPECT_EQ(DestroyAllToasts(), 0) << "a toast that faded out ended by itself";
}

TEST_F(Windows, MessageBoxButtonSetsTextsAndResults) {
    // page is the tab that holds the buttons, one less than their number; ids are their results in
    // order from the first button to the last. The row with MB_ICONERROR shows that the icon bits
    // do not disturb the choice of the buttons.
    struct Case {
        UINT type;
        int page;
        std::vector<int> ids;
    } cases[] = {{MB_OK, 0, {IDOK}},
                 {MB_OKCANCEL, 1, {IDOK, IDCANCEL}},
                 {MB_ABORTRETRYIGNORE, 2, {IDABORT, IDRETRY, IDIGNORE}},
                 {MB_YESNOCANCEL, 2, {IDYES, IDNO, IDCANCEL}},
                 {MB_YESNO, 1, {IDYES, IDNO}},
                 {MB_RETRYCANCEL, 1, {IDRETRY, IDCANCEL}},
                 {MB_OK | MB_ICONERROR, 0, {IDOK}}};
    for (const Case& c : cases) {
        SMsgBoxParams p;
        p.text = L"It cannot be restored after deletion.";
        p.type = c.type;
        SMessageBoxExImpl box(p);
        // The script has to be filled before Run, which blocks until the box ends; its steps run
        // inside the box's own message loop.
        IdleScript script;
        int last = c.ids.back();
        script.Then([&] {
            auto* tabs = box.FindChildByName2<STabCtrl>(L"btnSwitch");
            ASSERT_TRUE(tabs);
            EXPECT_EQ(tabs->GetCurSel(), c.page) << c.type;
            STabPage* page = tabs->GetItem(c.page);
            const wchar_t* names[] = {L"button1st", L"button2nd", L"button3rd"};
            for (size_t i = 0; i < c.ids.size(); ++i) {
                // Searched below the chosen page and not from the box, because the pages use the
                // same button names.
                SWindow* b = page->FindChildByName(names[i]);
                ASSERT_TRUE(b);
                EXPECT_EQ(b->GetID(), c.ids[i]);
            }
            // The same icon is expected in each row, also in the one that asks for MB_ICONERROR.
            EXPECT_EQ(box.FindChildByName(L"msgicon")->GetSkin()->GetName(), SStringW(L"skin_warning"));
            // The last button is clicked, so Run must answer the last id of the row. Window
            // rectangles here are relative to the box, hence the change to screen coordinates
            // before the click.
            SInput::Click([&] {
                CPoint pt = page->FindChildByName(names[c.ids.size() - 1])->GetWindowRect().CenterPoint();
                box.ClientToScreen(&pt);
                return pt;
            }());
        });
        EXPECT_EQ(box.Run(nullptr), last) << c.type;
    }
}

TEST_F(Windows, MessageBoxCustomTextsCaptionPlacementAndScale) {
    SMsgBoxParams big;
    big.text = L"The files haven't been printed yet.";
    big.type = MB_OKCANCEL;
    big.scale = 150;
    SMessageBoxExImpl scaled(big);
    IdleScript script;
    script.Then([&] {
        CRect rc;
        scaled.GetWindowRect(&rc);
        EXPECT_EQ(rc.Size(), CSize(633, 315));  // 422 x 210 dp at 150 %
        scaled.RenderToPng(PngPath("msgbox_150.png"));
        // The close button of the caption ends the box with 8.
        SWindow* close = scaled.FindChildByID(IDCLOSE);
        ASSERT_TRUE(close);
        CPoint pt = close->GetWindowRect().CenterPoint();
        scaled.ClientToScreen(&pt);
        SInput::Click(pt);
    });
    EXPECT_EQ(scaled.Run(nullptr), IDCLOSE);

    // Texts: the custom one as it stands, the other the template's,
    // translated; a null caption keeps the template's title (translated).
    SMsgBoxParams p;
    p.text = L"text";
    p.type = MB_OKCANCEL;
    p.buttonText[0] = L"Exit and terminate the print job";
    // x and y name the centre of the box, not its corner: with 422 x 210 at 100 percent the corner
    // is at (500 - 211, 400 - 105) = (289, 295).
    p.x = 500;
    p.y = 400;
    SMessageBoxExImpl box(p);
    IdleScript s2;
    s2.Then([&] {
        auto* tabs = box.FindChildByName2<STabCtrl>(L"btnSwitch");
        STabPage* page = tabs->GetItem(1);
        EXPECT_EQ(page->FindChildByName(L"button1st")->GetWindowText(TRUE),
                  SStringW(L"Exit and terminate the print job"));
        // Only the first button text was given, so the second comes from the template, in its
        // translated form.
        EXPECT_EQ(page->FindChildByName(L"button2nd")->GetWindowText(TRUE), SStringW(L"取消"));
        EXPECT_EQ(box.FindChildByName(L"msgtitle")->GetWindowText(TRUE), SStringW(L"提示"));
        CRect rc;
        box.GetWindowRect(&rc);
        EXPECT_EQ(rc.TopLeft(), CPoint(289, 295));
        box.RenderToPng(PngPath("msgbox_100.png"));
        box.EndDialog(IDOK);
    });
    EXPECT_EQ(box.Run(nullptr), IDOK);
}

// A message longer than the template's room makes the box taller, about the
// same centre, at 100 and 150 %: every line of it is shown.
TEST_F(Windows, ALongMessageMakesTheBoxTallerInPlaceOfCuttingIt) {
    OneMonitor(100);
    for (int scale : {100, 150}) {
        SMsgBoxParams p;
        p.text =
            L"The virtual printer could not be added: this account may not install a print "
            L"driver. Ask the computer's administrator to run, once, as root:\n"
            L"sudo /opt/zarix/ZarixPrinter/zarix-setup --install-backend\n"
            L"then open the setup again; your documents stay as they were.";
        p.type = MB_OK;
        p.scale = scale;
        SMessageBoxExImpl box(p);
        IdleScript script;
        script.Then([&] {
            SWindow* text = box.FindChildByName(L"msgtext");
            ASSERT_TRUE(text);
            // The message's rectangle is cut down by those of all its parents in turn. If any
            // parent is too small for the text, the result differs from the whole rectangle.
            const CRect whole = text->GetWindowRect();
            CRect shown = whole;
            for (SWindow* w = text->GetParent(); w; w = w->GetParent())
                shown.IntersectRect(shown, w->GetWindowRect());
            EXPECT_EQ(shown, whole) << scale << " %: the message is cut";
            CRect rc;
            box.GetWindowRect(&rc);
            // 210 is the template's height at 100 percent, so the box must be taller than 210 and
            // 315 pixels.
            EXPECT_GT(rc.Height(), 210 * scale / 100) << scale << " %";
            // 520 is the middle of the 1040 pixel high work area; the 2 pixels allow for rounding
            // when the height is halved.
            EXPECT_NEAR(rc.CenterPoint().y, 520, 2) << "the box stays centred";
            box.RenderToPng(PngPath("msgbox_long_" + std::to_string(scale) + ".png"));
            box.EndDialog(IDOK);
        });
        EXPECT_EQ(box.Run(nullptr), IDOK);
    }
}

TEST_F(Windows, ABoxOpenedFromAnotherBoxKeepsBothBoxesParameters) {
    SMsgBoxParams outer;
    outer.text = L"outer question";
    outer.type = MB_YESNO;
    SMessageBoxExImpl box(outer);
    IdleScript script;
    int innerResult = 0;
    script.Then([&] {
        // A box opened inside the first one's loop, with other parameters.
        IdleScript inner;
        // Queued before ShowMessageBox, which blocks, so this step runs in the inner box's loop
        // while the outer step is still waiting.
        inner.Then([&] {
            HWND fg = GetForegroundWindow();
            // The inner box must be in front by now; otherwise the cancel posted next would go to
            // the outer one.
            EXPECT_NE(fg, box.m_hWnd);
            PostMessage(fg, WM_COMMAND, IDCANCEL, 0);
        });
        innerResult = ShowMessageBox(box.m_hWnd, L"inner notice", nullptr, MB_OK, 100);
        EXPECT_EQ(box.FindChildByName(L"msgtext")->GetWindowText(TRUE), SStringW(L"outer question"));
        auto* tabs = box.FindChildByName2<STabCtrl>(L"btnSwitch");
        // The outer box still shows the page of its two buttons; the page for the inner box's
        // single OK would be 0.
        EXPECT_EQ(tabs->GetCurSel(), 1);
        box.EndDialog(IDNO);
    });
    EXPECT_EQ(box.Run(nullptr), IDNO);
    EXPECT_EQ(innerResult, IDOK);  // Esc on a lone OK
}

TEST_F(Windows, TooltipFontWrapDelayAndDuration) {
    CTestHost host(L"LAYOUT:XML_SCALE");
    ASSERT_TRUE(host.Create(nullptr, 100, 100, 0, 0));
    host.ShowWindow(SW_SHOW);
    SToolTipFactory factory;
    factory.AddRef();
    auto* tip = dynamic_cast<STipCtrlEx*>(factory.CreateToolTip(host.m_hWnd));
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->GetFontPixels(), 12);
    // The font grows with the scale from 12 pixels: 12 * 1.25 = 15 and 12 * 1.5 = 18. The row for
    // 100 stands last to show that it also shrinks back.
    struct Scale {
        int scale, px;
    } scales[] = {{125, 15}, {150, 18}, {100, 12}};
    int id = 1;
    for (const Scale& s : scales) {
        // Each call needs a new id, as a tip with the id already shown keeps its state and would
        // not take the new scale.
        tip->UpdateTip(TIPID{static_cast<DWORD>(id++), 0}, CRect(0, 0, 100, 100), L"tip", s.scale);
        EXPECT_EQ(tip->GetFontPixels(), s.px) << s.scale;
    }
    tip->UpdateTip(TIPID{50, 0}, CRect(10, 10, 110, 60), L"Scan QR code\\nand print quickly", 100);
    // The text passed in holds a backslash and an n as two characters; the tip turns them into a
    // real line break.
    EXPECT_EQ(tip->GetText(), SStringW(L"Scan QR code\nand print quickly"));
    // The same id again keeps the state.
    tip->UpdateTip(TIPID{50, 0}, CRect(0, 0, 1, 1), L"other", 100);
    EXPECT_EQ(tip->GetText(), SStringW(L"Scan QR code\nand print quickly"));
    // The point is relative to the host, whose corner is at (100, 100), so the pointer is at (120,
    // 130) on the screen. With the 24 pixels added below it, the tip stands at (120, 154).
    MSG move{host.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 30), 0};
    tip->RelayEvent(&move);
    // The delay is 500 ms: at 490 the tip is still hidden, at 510 it shows.
    Advance(490);
    EXPECT_FALSE(tip->IsWindowVisible());
    Advance(20);
    ASSERT_TRUE(tip->IsWindowVisible());
    CRect rc;
    tip->GetWindowRect(&rc);
    EXPECT_EQ(rc.TopLeft(), CPoint(120, 154));  // the pointer on the screen, 24 lower
    const int tall100 = rc.Height();
    ASSERT_TRUE(tip->RenderToPng(PngPath("tooltip_100.png")));
    EXPECT_TRUE(Near(tip->GetRenderTarget()->GetPixel(0, 0), RGB(0xDD, 0xDD, 0xDD), 8));
    // What a display shows of the window: the tip's own pixels, not nothing.
    SHostFrame frame;
    EXPECT_EQ(SendMessage(tip->m_hWnd, UM_GETHOSTFRAME, 0, reinterpret_cast<LPARAM>(&frame)), 1);
    EXPECT_EQ(frame.image, tip->GetRenderTarget());
    // Double clicks keep it; a click hides it.
    MSG dbl{host.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(20, 30), 0};
    tip->RelayEvent(&dbl);
    EXPECT_TRUE(tip->IsWindowVisible());
    MSG click{host.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(20, 30), 0};
    tip->RelayEvent(&click);
    EXPECT_FALSE(tip->IsWindowVisible());
    // The click drops the text too, not just the window.
    EXPECT_TRUE(tip->GetText().IsEmpty());

    // A long text wraps at 500 pixels; near the right edge it moves back.
    SStringW longText;
    for (int i = 0; i < 60; ++i) longText += L"word ";
    tip->UpdateTip(TIPID{51, 0}, CRect(0, 0, 400, 100), longText, 100);
    MSG edge{host.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(390, 10), 0};
    // The screen is made 800 wide: the pointer is at 100 + 390 = 490, where a tip of about 500
    // pixels would reach past the edge. It is therefore moved left until its right side is at 800.
    SVirtualScreen::SetMonitors({{CRect(0, 0, 800, 600), CRect(0, 0, 800, 560), 100}});
    tip->RelayEvent(&edge);
    Advance(510);
    ASSERT_TRUE(tip->IsWindowVisible());
    tip->GetWindowRect(&rc);
    // 500 pixels of wrapped text, with 12 more allowed for the space around it.
    EXPECT_LE(rc.Width(), 512);
    EXPECT_GT(rc.Height(), 40);
    EXPECT_EQ(rc.right, 800);
    // No message is relayed meanwhile, so the tip has to hide on its own timer.
    Advance(5000);
    EXPECT_FALSE(tip->IsWindowVisible());

    // At 150 % the two lines are 18 px high: a box half as tall again.
    tip->UpdateTip(TIPID{52, 0}, CRect(10, 10, 110, 60), L"Scan QR code\\nand print quickly", 150);
    tip->RelayEvent(&move);
    Advance(510);
    ASSERT_TRUE(tip->IsWindowVisible());
    tip->GetWindowRect(&rc);
    // The text lines grow by half; asking for only a quarter more leaves room for parts of the
    // height that do not grow as much.
    EXPECT_GE(rc.Height(), tall100 * 5 / 4);
    ASSERT_TRUE(tip->RenderToPng(PngPath("tooltip_150.png")));
    // The tip goes back to the factory that made it, and Pump lets waiting messages run while the
    // host still exists.
    factory.DestroyToolTip(tip);
    Pump();
    host.DestroyWindow();
}
