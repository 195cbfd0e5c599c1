// The gallery: every control and skin of the set in one window, rendered at
// 100 and 150 percent into the build folder (uicontrol-png/) for review, with
// a few probes that the images came out as drawn.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/uicontrol/scheckboxex.h"
#include "desktop/uicontrol/spreviewctrl.h"
#include "desktop/uicontrol/streectrlex.h"
#include "module/componentmodule.h"
#include "platform/soui/core/sconv.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

TEST_F(UiControlTest, GalleryRendersAtBothScales) {
    // The preview shows a real page drawn by the document component.
    CComponentModule module(SOUI::Utf8ToWide(BuildDir() + "/bin"));
    ASSERT_TRUE(module.IsAvailable());
    ASSERT_EQ(module.LoadDocument(
                  SOUI::Utf8ToWide(SourceDir() + "/tests/fixtures/component/minimal.pdf").c_str(), L""),
              0);
    for (int scale : {100, 150}) {
        CTestHost host(L"LAYOUT:XML_GALLERY");
        host.SetScale(scale);
        ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
        auto* partly = host.FindChildByName2<SCheckBoxEx>(L"g_check2");
        ASSERT_TRUE(partly);
        partly->SetCheckState(SCheckBoxEx::PartlyChecked);
        auto* full = host.FindChildByName2<SCheckBoxEx>(L"g_check3");
        full->SetCheckState(SCheckBoxEx::Checked);
        auto* preview = host.FindChildByName2<SPreviewCtrl>(L"g_preview");
        ASSERT_TRUE(preview);
        preview->SetComponentModule(&module);
        preview->SetZoom(0.9f);
        auto* tree = host.FindChildByName2<STreeCtrlEx>(L"g_tree");
        ASSERT_TRUE(tree);
        HSTREEITEM sales = tree->GetChildItem(STVI_ROOT);
        HSTREEITEM first = tree->GetChildItem(sales);
        tree->SetCheckState(first, TRUE);
        host.UpdateWindow();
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
        // The colour plane reaches its right edge at both scales (288dp is
        // no multiple of 94 strips at 150 %).
        CRect plane = host.FindChildByName(L"g_colorpick")->GetClientRect();
        EXPECT_TRUE(Near(rt->GetPixel(plane.right - 4, plane.top + 4), RGB(255, 0, 0), 30)) << scale;
        // The tree's check boxes come from the program's own skin: the
        // accent shows in the partly checked parent and the checked child,
        // not in the unchecked one.
        auto accentIn = [&](HSTREEITEM item) {
            CRect r;
            if (!tree->GetItemRect(item, r)) return -1;
            int n = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < std::min(r.right, r.left + 3 * r.Height()); ++x)
                    n += Near(rt->GetPixel(x, y), RGB(0x57, 0x60, 0xc9), 30);
            return n;
        };
        EXPECT_GT(accentIn(sales), 0) << scale;
        EXPECT_GT(accentIn(first), accentIn(sales)) << scale;
        EXPECT_EQ(accentIn(tree->GetNextSiblingItem(first)), 0) << scale;
        host.DestroyWindow();
    }
}
