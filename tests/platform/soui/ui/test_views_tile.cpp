// Tile views: the tile locator for several widths, a tile view that fills
// its width (narrowed by its scroll bar), keeps panels only for the rows
// that show, selects by click and by the arrows (rows up and down), and
// lays its tiles out again when it is resized.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "platform/soui/ui/stileview.h"
#include "views_fixture.h"

using namespace SOUI;

namespace {

class CTilesAdapter : public SAdapterBase {
public:
    explicit CTilesAdapter(int n) : count(n) {}
    int getCount() override { return count; }
    void getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) override {
        if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
        SStringW t;
        t.Format(L"%d", position);
        pItem->FindChildByName(L"label")->SetWindowText(t);
    }
    int count;
};

}  // namespace

class Tiles : public ViewsTest {};

TEST(TileLocator, RowsFillTheWidth) {
    SAutoRefPtr<CTilesAdapter> a;
    a.Attach(new CTilesAdapter(10));
    STileViewItemLocator loc(SLayoutSize(40, SLayoutSize::dp), SLayoutSize(60, SLayoutSize::dp),
                             SLayoutSize(10, SLayoutSize::dp));
    loc.SetAdapter(a);
    struct Case {
        int width, perRow;
        CRect tile5;
        int total;
    } cases[] = {
        {300, 4, CRect(80, 60, 140, 100), 10 + 3 * 50},  // 4 * 70 fits in 290
        {289, 3, CRect(150, 60, 210, 100), 10 + 4 * 50},
        {150, 2, CRect(80, 110, 140, 150), 10 + 5 * 50},
        {40, 1, CRect(10, 260, 70, 300), 10 + 10 * 50},  // narrower than a tile: one a row
    };
    for (const Case& c : cases) {
        loc.SetTileViewWidth(c.width);
        EXPECT_EQ(loc.GetCountInRow(), c.perRow) << c.width;
        EXPECT_EQ(loc.GetItemRect(5), c.tile5) << c.width;
        EXPECT_EQ(loc.GetTotalHeight(), c.total) << c.width;
        EXPECT_EQ(loc.Position2Item(c.tile5.top), 5 / c.perRow * c.perRow) << c.width;
    }
    loc.SetTileViewWidth(300);
    EXPECT_EQ(loc.GetUpItem(1), 1);
    EXPECT_EQ(loc.GetUpItem(5), 1);
    EXPECT_EQ(loc.GetDownItem(5), 9);
    EXPECT_EQ(loc.GetDownItem(7), 9);  // above the shorter last row
    EXPECT_EQ(loc.GetDownItem(9), 9);
    EXPECT_EQ(loc.Position2Item(loc.GetTotalHeight()), -1);
    loc.SetScale(150);
    EXPECT_EQ(loc.GetItemRect(0), CRect(15, 15, 105, 75));
}

TEST_F(Tiles, TilesFillTheWidthSelectAndRecycle) {
    ASSERT_TRUE(Open(L"LAYOUT:XML_TILES"));
    auto* tv = Find<STileView>(L"tiles");
    ASSERT_TRUE(tv);
    auto* a = new CTilesAdapter(30);
    ASSERT_TRUE(tv->SetAdapter(a));
    a->Release();
    host->UpdateWindow();
    // 30 tiles at four a row need a bar, which leaves room for three.
    EXPECT_TRUE(tv->HasScrollBar(TRUE));
    EXPECT_EQ(tv->GetItemLocator()->GetCountInRow(), 3);
    EXPECT_EQ(tv->GetVisibleItemCount(), 12);  // four rows start above 200
    EXPECT_EQ(tv->GetItemPanel(4)->GetItemRect(), CRect(80, 60, 140, 100));

    Click(110, 80);
    EXPECT_EQ(tv->GetSel(), 4);
    EXPECT_EQ(host->Count(EventLVSelChanged::EventID), 1);
    Key(VK_RIGHT);
    EXPECT_EQ(tv->GetSel(), 5);
    Key(VK_DOWN);
    EXPECT_EQ(tv->GetSel(), 8);
    Key(VK_UP);
    Key(VK_LEFT);
    EXPECT_EQ(tv->GetSel(), 4);
    Key(VK_END);
    EXPECT_EQ(tv->GetSel(), 29);
    EXPECT_TRUE(tv->GetItemPanel(29));
    EXPECT_LE(tv->GetPanelCount(), 15);
    Key(VK_HOME);
    EXPECT_EQ(tv->GetSel(), 0);
    host->UpdateWindow();
    Save("views_tiles_100.png");
    CRect t0 = tv->GetItemPanel(0)->GetItemRect();
    EXPECT_EQ(RT()->GetPixel(t0.left + 3, t0.top + 3), RGB(0x30, 0x60, 0xc0));
    CRect t1 = tv->GetItemPanel(1)->GetItemRect();
    EXPECT_EQ(RT()->GetPixel(t1.left + 3, t1.top + 3), RGB(0xd0, 0xd0, 0xd0));

    // Wider: five a row; the rows and the bar follow.
    host->SetWindowPos(nullptr, 0, 0, 400, 200, SWP_NOMOVE | SWP_NOZORDER);
    host->UpdateWindow();
    EXPECT_EQ(tv->GetItemLocator()->GetCountInRow(), 5);
    EXPECT_EQ(tv->GetItemPanel(6)->GetItemRect(), CRect(80, 60, 140, 100));
    // Shrinking the data past the selection clears it.
    tv->SetSel(20);
    a->count = 10;
    a->notifyDataSetChanged();
    EXPECT_EQ(tv->GetSel(), -1);
    EXPECT_FALSE(tv->HasScrollBar(TRUE));
}

TEST_F(Tiles, RendersAtBothScales) {
    for (int scale : {100, 150}) {
        ASSERT_TRUE(Open(L"LAYOUT:XML_TILES", scale));
        auto* tv = Find<STileView>(L"tiles");
        auto* a = new CTilesAdapter(8);
        ASSERT_TRUE(tv->SetAdapter(a));
        a->Release();
        tv->SetSel(2);
        host->UpdateWindow();
        Save("views_tiles_" + std::to_string(scale) + ".png");
        // Eight tiles fit without a bar: four a row, 60 x 40 dp with 10 dp
        // gaps.
        EXPECT_FALSE(tv->HasScrollBar(TRUE)) << scale;
        CRect t2 = tv->GetItemPanel(2)->GetItemRect();
        int k = scale;
        EXPECT_EQ(t2, CRect(150 * k / 100, 10 * k / 100, 210 * k / 100, 50 * k / 100)) << scale;
        EXPECT_EQ(RT()->GetPixel(t2.left + 2, t2.top + 2), RGB(0x30, 0x60, 0xc0)) << scale;
        CRect t5 = tv->GetItemPanel(5)->GetItemRect();
        EXPECT_EQ(RT()->GetPixel(t5.left + 2, t5.top + 2), RGB(0xd0, 0xd0, 0xd0)) << scale;
        EXPECT_EQ(RT()->GetPixel(t5.left - 2, t5.top + 2), RGB(255, 255, 255)) << scale;  // the gap
    }
}
