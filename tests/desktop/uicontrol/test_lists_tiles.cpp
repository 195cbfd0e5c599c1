// The carousel tab control (slides on the fake clock's frames, arrows that
// wrap round, refusals, vertical slides, resizes that end a slide) and the
// grouped tile view: its locator on the reference configuration across
// widths (narrower than a tile: no empty first row; heights past the groups
// give the last position), keys, clicks, shrinking data, panels while
// scrolling, and a window of all the list controls rendered at 100 and
// 150 per cent.
#include <gtest/gtest.h>

#include "desktop/uicontrol/scomboboxex.h"
#include "desktop/uicontrol/smclistviewmuex.h"
#include "desktop/uicontrol/stabctrlex.h"
#include "desktop/uicontrol/stileviewex.h"
#include "desktop/uicontrol/streectrlex.h"
#include "lists_fixture.h"

using namespace SOUI;

// ---- tab control ----

class Carousel : public ListsTest {
protected:
    STabCtrlEx* OpenTabs() {
        if (!Open(L"LAYOUT:XML_TABSEX")) return nullptr;
        tab = Find<STabCtrlEx>(L"tabctrl");
        if (tab)
            tab->GetEventSet()->subscribeEvent(EventTabSelChanging::EventID,
                                               Subscriber(&Carousel::OnChanging, this));
        return tab;
    }
    bool OnChanging(EventTabSelChanging* e) {
        asked.push_back(e->uNewSel);
        e->bCancel = cancel;
        return true;
    }
    void Finish() { Tick(100); }

    STabCtrlEx* tab = nullptr;
    bool cancel = false;
    std::vector<int> asked;
};

TEST_F(Carousel, SlidesOverItsStepsAndRefusesTheCurrentPage) {
    ASSERT_TRUE(OpenTabs());
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_FALSE(tab->SetCurSel(0));  // the page shown: refused, no event
    EXPECT_FALSE(tab->SetCurSel(-1));
    EXPECT_FALSE(tab->SetCurSel(4));
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(tab->SetCurSel(1));
    STabSlider* slider = tab->GetSlider();
    ASSERT_TRUE(slider);
    EXPECT_TRUE(slider->IsClass(L"tabsliderex"));
    EXPECT_EQ(slider->GetOffset(), 0);
    EXPECT_FALSE(tab->GetItem(1)->IsVisible());
    Tick(10);
    EXPECT_EQ(slider->GetOffset(), 50);
    EXPECT_EQ(PixelAt(140, 50), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(160, 50), RGB(0, 255, 0));
    Tick(40);  // four steps, then the frame that ends it
    EXPECT_FALSE(tab->GetSlider());
    EXPECT_TRUE(tab->GetItem(1)->IsVisible());
    // Backward: the new page comes in from the left.
    tab->SetCurSel(3);
    Finish();
    ASSERT_TRUE(tab->SetCurSel(0));
    EXPECT_EQ(tab->GetSlider()->GetOffset(), 200);
    Tick(20);
    EXPECT_EQ(tab->GetSlider()->GetOffset(), 100);
    // A resize ends the slide with the new page shown.
    tab->SetAttribute(SStringW(L"pos"), SStringW(L"0,0,@180,@100"), FALSE);
    host->UpdateWindow();
    Tick(10);
    EXPECT_FALSE(tab->GetSlider());
    EXPECT_TRUE(tab->GetItem(0)->IsVisible());
    EXPECT_EQ(host->Count(EventTabSelChanged::EventID), 3);
}

TEST_F(Carousel, ArrowsWrapRoundAndCancelAsksAgain) {
    ASSERT_TRUE(OpenTabs());
    tab->SetFocus();
    struct {
        UINT vk;
        int page;
    } steps[] = {{VK_LEFT, 3}, {VK_RIGHT, 0}, {VK_DOWN, 1}, {VK_UP, 0},
                 {VK_END, 3},  {VK_RIGHT, 0}, {VK_HOME, 0}};
    for (auto s : steps) {
        Key(s.vk);
        Finish();
        EXPECT_EQ(tab->GetCurSel(), s.page) << s.vk;
    }
    // Cancelling the first change: the wrap-around target is asked next.
    tab->SetCurSel(1);
    Finish();
    asked.clear();
    cancel = true;
    Key(VK_LEFT);
    EXPECT_EQ(asked, (std::vector<int>{0, 3}));
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_FALSE(tab->GetSlider());
    cancel = false;
}

TEST_F(Carousel, SwitchesAtOnceWhenItCannotSlide) {
    ASSERT_TRUE(OpenTabs());
    tab->SetAttribute(SStringW(L"animateSteps"), SStringW(L"0"), FALSE);
    ASSERT_TRUE(tab->SetCurSel(2));
    EXPECT_FALSE(tab->GetSlider());
    EXPECT_TRUE(tab->GetItem(2)->IsVisible());
    tab->SetAttribute(SStringW(L"animateSteps"), SStringW(L"4"), FALSE);
    tab->GetParent()->SetVisible(FALSE);  // a hidden parent
    ASSERT_TRUE(tab->SetCurSel(3));
    EXPECT_FALSE(tab->GetSlider());
    tab->GetParent()->SetVisible(TRUE);
    // Tabs at the left slide vertically.
    auto* side = Find<STabCtrlEx>(L"side");
    ASSERT_TRUE(side->SetCurSel(1));
    ASSERT_TRUE(side->GetSlider());
    EXPECT_EQ(side->GetSlider()->GetOffset(), 0);
    Tick(10);
    EXPECT_EQ(side->GetSlider()->GetOffset(), 20);  // half of the 40 px page area
    // Pages inserted and removed around the current one.
    EXPECT_EQ(tab->InsertItem(SStringW(L"<page title='e' colorBkgnd='#000000'/>"), 0), 0);
    EXPECT_EQ(tab->GetCurSel(), 4);
    EXPECT_TRUE(tab->RemoveItem(4, 1));
    EXPECT_EQ(tab->GetCurSel(), 1);
}

// ---- tile view ----

namespace {

// Position types: a header (0) then n tiles (1), per group.
std::vector<int> Groups(std::initializer_list<int> tiles) {
    std::vector<int> t;
    for (int n : tiles) {
        t.push_back(0);
        t.insert(t.end(), static_cast<size_t>(n), 1);
    }
    return t;
}

STileViewExItemLocator::Margins Reference() {
    auto dp = [](int v) { return SLayoutSize(static_cast<float>(v), SLayoutSize::dp); };
    return {dp(20), dp(20), dp(0), dp(20), dp(0), dp(33), dp(0)};
}

}  // namespace

TEST(TileLocator, ReferenceConfigurationAcrossWidths) {
    SAutoRefPtr<CTilesAdapter> a;
    a.Attach(new CTilesAdapter(Groups({5, 0, 2})));
    auto dp = [](int v) { return SLayoutSize(static_cast<float>(v), SLayoutSize::dp); };
    STileViewExItemLocator loc(dp(240), dp(70), dp(16), Reference());
    loc.SetAdapter(a);
    loc.SetViewWidth(800);
    loc.RebuildGroups();
    ASSERT_EQ(loc.GetGroups().size(), 3u);
    EXPECT_EQ(loc.GetGroups()[0].rows, (std::vector<int>{3, 2}));
    EXPECT_EQ(loc.GetGroups()[0].height, 33 + 16 + 20 + 2 * 90 - 20);  // 229
    EXPECT_EQ(loc.GetGroups()[1].height, 33 + 16);                     // no tiles
    struct {
        int position;
        CRect rect;
    } rects[] = {
        {0, CRect(0, 0, 800, 16)},     {1, CRect(0, 36, 240, 106)},  {2, CRect(260, 36, 500, 106)},
        {3, CRect(520, 36, 760, 106)}, {4, CRect(0, 126, 240, 196)}, {6, CRect(0, 229, 800, 245)},
        {7, CRect(0, 278, 800, 294)},  {8, CRect(0, 314, 240, 384)},
    };
    for (auto r : rects) EXPECT_EQ(loc.GetItemRect(r.position), r.rect) << r.position;
    EXPECT_TRUE(loc.IsRowEnd(3));
    EXPECT_FALSE(loc.IsRowEnd(2));
    EXPECT_TRUE(loc.IsRowEnd(6));  // a header, and the last position of its group
    EXPECT_TRUE(loc.IsGroupEnd(6));
    EXPECT_EQ(loc.GapAfter(6), 33);
    EXPECT_EQ(loc.GapAfter(0), 20);
    EXPECT_EQ(loc.GapAfter(3), 20);
    EXPECT_TRUE(loc.IsGroupEnd(5));
    int total = 229 + 49 + (33 + 16 + 20 + 70);
    EXPECT_EQ(loc.GetTotalHeight(), total);
    struct {
        int y, position;
    } hits[] = {
        {0, 0},           {16, 0},  {17, 1},  {36, 1},  {125, 4}, {200, 6},  // bottom margin: the next header
        {229, 6},         {245, 6}, {260, 7}, {278, 7}, {300, 8}, {total - 1, 9},
        {total + 500, 9},  // below the last group: the last position
    };
    for (auto h : hits) EXPECT_EQ(loc.Position2Item(h.y), h.position) << h.y;
    EXPECT_EQ(loc.Item2Position(10), -1);  // not a position
    EXPECT_EQ(loc.Item2Position(-1), -1);

    // margin-x 10: the wrap test counts it twice, two tiles in 760 px.
    STileViewExItemLocator::Margins m = Reference();
    m.x = dp(10);
    STileViewExItemLocator loc2(dp(240), dp(70), dp(16), m);
    loc2.SetAdapter(a);
    loc2.SetViewWidth(760);
    loc2.RebuildGroups();
    EXPECT_EQ(loc2.GetGroups()[0].rows, (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(loc2.GetItemRect(2).left, 10 + 240 + 20);

    // Narrower than a tile: a row per tile, the first one in the group's
    // first row (no empty row before it).
    loc.SetViewWidth(200);
    loc.RebuildGroups();
    EXPECT_EQ(loc.GetGroups()[0].rows, (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(loc.GetItemRect(1).top, 36);
    EXPECT_EQ(loc.GetGroups()[0].height, 33 + 16 + 20 + 5 * 90 - 20);

    // An adapter without positions.
    a->types.clear();
    loc.RebuildGroups();
    EXPECT_EQ(loc.GetTotalHeight(), 0);
    EXPECT_EQ(loc.Position2Item(0), -1);
}

class TileView : public ListsTest {
protected:
    STileViewEx* OpenTiles(std::vector<int> types, int scale = 100) {
        adapter = new CTilesAdapter(std::move(types));
        return view = OpenWithAdapter<STileViewEx>(L"LAYOUT:XML_TILESEX", L"tv_advan", adapter, scale);
    }
    STileViewEx* view = nullptr;
    CTilesAdapter* adapter = nullptr;
};

TEST_F(TileView, KeysMoveByOnePositionWithoutEvents) {
    ASSERT_TRUE(OpenTiles(Groups({5, 0, 3})));
    view->SetFocus();
    EXPECT_EQ(view->GetSel(), -1);
    Key(VK_RIGHT);
    EXPECT_EQ(view->GetSel(), 0);
    struct {
        UINT vk;
        int sel;
    } steps[] = {{VK_LEFT, 0}, {VK_DOWN, 1}, {VK_RIGHT, 2}, {VK_UP, 1}, {VK_END, -2}, {VK_RIGHT, -3}};
    for (auto s : steps) {
        Key(s.vk);
        int want = s.sel;
        if (want == -2 || want == -3) want = view->GetFirstVisibleItem() + view->GetVisibleItemCount() - 1;
        EXPECT_EQ(view->GetSel(), want) << s.vk;
    }
    EXPECT_EQ(view->GetSel(), 10);  // the last position
    EXPECT_EQ(host->Count(EventLVSelChanging::EventID), 0);
    Key(VK_HOME);
    EXPECT_EQ(view->GetSel(), 0);
    EXPECT_EQ(view->GetScrollPos(TRUE), 0);
    EXPECT_EQ(host->Count(EventLVSelChanged::EventID), 0);
    // Clicks raise the notices, but not for the selected tile.
    CRect tile2 = view->OnItemGetRect(2);
    Click(tile2.CenterPoint().x, tile2.CenterPoint().y);
    EXPECT_EQ(view->GetSel(), 2);
    EXPECT_EQ(host->Count(EventLVSelChanging::EventID), 1);
    EXPECT_EQ(host->Count(EventLVSelChanged::EventID), 1);
    Click(tile2.CenterPoint().x, tile2.CenterPoint().y);
    EXPECT_EQ(host->Count(EventLVSelChanged::EventID), 1);
    // Data shrinking below the selection clears it.
    adapter->types = Groups({1});
    adapter->notifyDataSetChanged();
    EXPECT_EQ(view->GetSel(), -1);
}

TEST_F(TileView, PanelsOnlyForTheBandWhileScrolling) {
    std::initializer_list<int> sizes = {7, 3, 0, 12, 5, 9, 1, 4, 8, 6, 2, 11};
    ASSERT_TRUE(OpenTiles(Groups(sizes)));
    ASSERT_TRUE(view->HasScrollBar(TRUE));
    int most = 0;
    for (int i = 0; i < 200 && view->OnScroll(TRUE, SB_LINEDOWN, 0); ++i) {
        most = std::max(most, view->GetPanelCount());
        ASSERT_GE(view->GetFirstVisibleItem(), 0);
    }
    // Two tiles a row of 90 px, a 300 px view: about four rows and two
    // headers show; never a panel per position.
    EXPECT_LE(most, 16);
    EXPECT_LT(most, adapter->getCount());
    EXPECT_EQ(view->GetScrollPos(TRUE), view->GetScrollMaxPos(TRUE));
    // The last group's tiles show at the bottom.
    int last = adapter->getCount() - 1;
    ASSERT_TRUE(view->GetItemPanel(last));
    EXPECT_LE(view->OnItemGetRect(last).bottom, view->GetClientRect().bottom);
    SStringW want;
    want.Format(L"tile %d", last);
    EXPECT_EQ(view->GetItemPanel(last)->FindChildByName(L"title")->GetWindowText(), want);
}

TEST_F(TileView, NarrowViewKeepsTilesInTheirGroup) {
    ASSERT_TRUE(OpenTiles(Groups({2, 2})));
    host->SetWindowPos(nullptr, 0, 0, 200, 400, SWP_NOMOVE | SWP_NOZORDER);
    host->UpdateWindow();
    // One tile a row, starting right below the header band.
    EXPECT_EQ(view->OnItemGetRect(1).top, 16 + 20);
    EXPECT_EQ(view->OnItemGetRect(2).top, 16 + 20 + 90);
}

// ---- all the list controls in one window ----

TEST_F(TileView, GalleryRendersAtBothScales) {
    for (int scale : {100, 150}) {
        ASSERT_TRUE(Open(L"LAYOUT:XML_GALLERY", scale));
        auto* queue = Find<SMCListViewMuEx>(L"mclv_print_list");
        auto* q = new CQueueAdapter(30);
        queue->SetAdapter(q);
        q->Release();
        std::map<int, SStringW> sel = {{1, L""}, {2, L""}};
        queue->SetSelList(sel, false);
        auto* tiles = Find<STileViewEx>(L"tv_advan");
        auto* t = new CTilesAdapter(Groups({3, 2}));
        tiles->SetAdapter(t);
        t->Release();
        tiles->SetSel(2);
        auto* tree = Find<STreeCtrlEx>(L"company_tree");
        tree->SetCheckState(tree->GetChildItem(tree->GetChildItem(STVI_ROOT)), TRUE);
        Find<SComboBoxEx>(L"printer_combo")->SetCurSel(0);
        host->UpdateWindow();
        // Something of every control shows: the selected rows' colour, a
        // tile, the tree's partly checked box, the combo box's icon.
        CRect row1 = queue->OnItemGetRect(1);
        EXPECT_EQ(PixelAt(row1.right - 30, row1.CenterPoint().y), RGB(0xcf, 0xe0, 0xf8)) << scale;
        CRect tile = tiles->OnItemGetRect(2);
        EXPECT_EQ(PixelAt(tile.right - 4, tile.bottom - 4), RGB(0xc8, 0xd8, 0xf8)) << scale;
        Keep("gallery-" + std::to_string(scale));
    }
}
