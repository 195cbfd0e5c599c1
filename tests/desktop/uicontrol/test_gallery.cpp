// The gallery: every control and skin of the set in one window, rendered at
// 100 and 150 percent into the build folder (uicontrol-png/) for review, with
// a few probes that the images came out as drawn.
#include <gtest/gtest.h>

#include "desktop/uicontrol/scheckboxex.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

TEST_F(UiControlTest, GalleryRendersAtBothScales) {
    for (int scale : {100, 150}) {
        CTestHost host(L"LAYOUT:XML_GALLERY");
        host.SetScale(scale);
        ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
        auto* partly = host.FindChildByName2<SCheckBoxEx>(L"g_check2");
        ASSERT_TRUE(partly);
        partly->SetCheckState(SCheckBoxEx::PartlyChecked);
        auto* full = host.FindChildByName2<SCheckBoxEx>(L"g_check3");
        full->SetCheckState(SCheckBoxEx::Checked);
        std::string name = "gallery_" + std::to_string(scale) + ".png";
        ASSERT_TRUE(host.RenderToPng(PngPath(name)));
        CRect rc;
        host.GetClientRect(&rc);
        EXPECT_EQ(rc.Width(), 760 * scale / 100);
        IRenderTarget* rt = host.GetMemRenderTarget();
        // The accent of the first button's skin sits in its middle.
        SWindow* card = host.FindChildByName(L"g_card1");
        CRect c = card->GetWindowRect();
        EXPECT_TRUE(Near(rt->GetPixel(c.left + 1, c.CenterPoint().y), RGB(0x57, 0x60, 0xc9), 40)) << scale;
        host.DestroyWindow();
    }
}
