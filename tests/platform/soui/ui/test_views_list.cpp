// Multi-column list views over adapters: row locators (fixed and measured
// heights, dividers, segments), panels only for the rows that show while a
// 10,000-row list scrolls end to end, selection by mouse and keys with the
// cancellable changing event, a data set that shrinks under the selection,
// header columns dragged (with a handler that cancels), swapped, fixed and
// clicked for sorting, events of row windows passed on to the host, and
// renders at 100 and 150 per cent.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "input_script.h"
#include "platform/soui/core/sbackend.h"
#include "platform/soui/ui/smclistview.h"
#include "views_fixture.h"

using namespace SOUI;

namespace {

// Row i shows "row i", i * 3 and an "open" button; the button's click is
// recorded and answered as handled or not.
class CRowsAdapter : public SMcAdapterBase {
public:
    explicit CRowsAdapter(int n) : count(n) {}
    int getCount() override { return count; }
    void getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) override {
        if (!pItem->GetChildrenCount()) pItem->InitFromXml(xmlTemplate);
        SStringW t;
        t.Format(L"row %d", position);
        pItem->FindChildByName(L"col1")->SetWindowText(t);
        t.Format(L"%d", position * 3);
        pItem->FindChildByName(L"col2")->SetWindowText(t);
        SWindow* open = pItem->FindChildByName(L"col3");
        open->SetUserData(static_cast<ULONG_PTR>(position));
        open->GetEventSet()->subscribeEvent(EventCmd::EventID, Subscriber(&CRowsAdapter::OnOpen, this));
        ++binds;
    }
    SStringW GetColumnName(int iCol) const override {
        SStringW s;
        s.Format(L"col%d", iCol + 1);
        return s;
    }
    bool OnSort(int iCol, SHDSORTFLAG* flags, int nCols) override {
        sortedColumn = iCol;
        for (int i = 0; i < nCols; ++i)
            flags[i] = i == iCol ? (flags[i] == ST_UP ? ST_DOWN : ST_UP) : ST_NULL;
        return true;
    }
    bool OnOpen(EventCmd* e) {
        opened.push_back(static_cast<int>(static_cast<SWindow*>(e->sender)->GetUserData()));
        return handleOpen;
    }

    int count;
    int binds = 0;
    int sortedColumn = -1;
    bool handleOpen = false;
    std::vector<int> opened;
};

SStringW CellText(SItemPanel* p, const wchar_t* col) {
    return p ? p->FindChildByName(col)->GetWindowText() : SStringW(L"<no panel>");
}

}  // namespace

class Lists : public ViewsTest {
protected:
    SMCListView* OpenList(int rows, int scale = 100) {
        if (!Open(L"LAYOUT:XML_LIST", scale)) return nullptr;
        list = Find<SMCListView>(L"list");
        adapter = new CRowsAdapter(rows);
        EXPECT_TRUE(list->SetAdapter(adapter));
        adapter->Release();  // the view keeps it
        host->UpdateWindow();
        return list;
    }
    int RowY(int row) { return list->OnItemGetRect(row).CenterPoint().y; }
    // The cursor shape over a point, with the pointer moved there by the
    // input layer.
    HCURSOR CursorAt(int x, int y) {
        if (!host->IsWindowVisible()) host->ShowWindow(SW_SHOW);
        SInput::MouseMove(soui_test::ToScreen(*host, CPoint(x, y)));
        soui_test::Pump();
        return GetOffscreenBackend().GetCursorOf(*host);
    }

    SMCListView* list = nullptr;
    CRowsAdapter* adapter = nullptr;
};

TEST(Locators, FixedRowsWithDividers) {
    SAutoRefPtr<CRowsAdapter> a;
    a.Attach(new CRowsAdapter(5));
    SListViewItemLocatorFix fix(SLayoutSize(20, SLayoutSize::dp), SLayoutSize(1, SLayoutSize::dp));
    fix.SetAdapter(a);
    EXPECT_EQ(fix.GetTotalHeight(), 5 * 20 + 4);
    EXPECT_EQ(fix.Item2Position(2), 42);
    struct {
        int pos, row;
    } cases[] = {{0, 0}, {19, 0}, {20, 0}, {21, 1}, {103, 4}, {104, -1}, {-1, -1}};
    for (auto c : cases) EXPECT_EQ(fix.Position2Item(c.pos), c.row) << c.pos;
    fix.SetScale(150);
    EXPECT_EQ(fix.GetTotalHeight(), 5 * 30 + 4 * 2);
}

TEST(Locators, MeasuredRowsInSegments) {
    SAutoRefPtr<CRowsAdapter> a;
    a.Attach(new CRowsAdapter(2));
    SListViewItemLocatorFlex flex(SLayoutSize(30, SLayoutSize::dp));
    flex.SetAdapter(a);
    flex.SetItemHeight(1, 40);
    EXPECT_EQ(flex.Position2Item(29), 0);
    EXPECT_EQ(flex.Position2Item(30), 1);
    EXPECT_EQ(flex.Position2Item(69), 1);
    EXPECT_EQ(flex.Position2Item(70), -1);

    // 120 rows of 10 with a divider of 2; row 75 (second segment) measured
    // at 100.
    SListViewItemLocatorFlex rows(SLayoutSize(10, SLayoutSize::px), SLayoutSize(2, SLayoutSize::px));
    a->count = 120;
    rows.SetAdapter(a);
    rows.SetItemHeight(75, 100);
    EXPECT_EQ(rows.GetTotalHeight(), 119 * 10 + 100 + 119 * 2);
    EXPECT_EQ(rows.Item2Position(50), 50 * 12);
    EXPECT_EQ(rows.Item2Position(76), 75 * 12 + 102);
    EXPECT_EQ(rows.Position2Item(75 * 12 + 101), 75);  // its divider
    EXPECT_EQ(rows.Position2Item(75 * 12 + 102), 76);
    EXPECT_EQ(rows.GetItemHeight(75), 100);
    // The data changed: measured heights are gone.
    a->count = 60;
    rows.OnDataSetChanged();
    EXPECT_EQ(rows.GetTotalHeight(), 60 * 10 + 59 * 2);
}

TEST_F(Lists, TenThousandRowsKeepPanelsOnlyForTheRowsThatShow) {
    ASSERT_TRUE(OpenList(10000));
    CRect rows = list->GetClientRect();
    rows.top += list->GetHeaderHeight();
    // 176 px of 20 px rows: 9 rows at a row boundary, 10 in between.
    int most = (rows.Height() + 19) / 20 + 1;
    EXPECT_EQ(list->GetVisibleItemCount(), 9);
    EXPECT_EQ(CellText(list->GetItemPanel(0), L"col1"), L"row 0");
    EXPECT_EQ(CellText(list->GetItemPanel(8), L"col2"), L"24");
    EXPECT_TRUE(list->HasScrollBar(TRUE));
    EXPECT_FALSE(list->HasScrollBar(FALSE));

    int pages = 0;
    while (list->OnScroll(TRUE, SB_PAGEDOWN, 0)) {
        ++pages;
        ASSERT_LE(list->GetPanelCount(), most) << "page " << pages;
        int first = list->GetFirstVisibleItem();
        SStringW want;
        want.Format(L"row %d", first);
        ASSERT_EQ(CellText(list->GetItemPanel(first), L"col1"), want);
    }
    EXPECT_EQ(pages, (10000 * 20 - rows.Height() + rows.Height() - 1) / rows.Height());
    EXPECT_EQ(list->GetFirstVisibleItem() + list->GetVisibleItemCount() - 1, 9999);
    EXPECT_EQ(list->OnItemGetRect(9999).bottom, rows.bottom);
    // Line steps and thumb tracking back to the top reuse the same panels.
    for (int i = 0; i < 25; ++i) list->OnScroll(TRUE, SB_LINEUP, 0);
    list->OnScroll(TRUE, SB_THUMBTRACK, 100000);
    list->OnScroll(TRUE, SB_THUMBTRACK, 0);
    EXPECT_LE(list->GetPanelCount(), most);
    EXPECT_EQ(list->GetFirstVisibleItem(), 0);
}

TEST_F(Lists, SelectionByMouseAndKeysWithCancel) {
    ASSERT_TRUE(OpenList(1000));
    Click(20, RowY(2));
    EXPECT_EQ(list->GetSel(), 2);
    EXPECT_EQ(host->Count(EventLVSelChanging::EventID), 1);
    EXPECT_EQ(host->Count(EventLVSelChanged::EventID), 1);
    EXPECT_TRUE(list->GetItemPanel(2)->GetState() & WndState_Check);
    EXPECT_TRUE(list->IsFocused());
    // Clicking the selected row again changes nothing.
    Click(20, RowY(2));
    EXPECT_EQ(host->Count(EventLVSelChanging::EventID), 1);

    struct Canceller {
        bool on = true;
        bool Handle(EventLVSelChanging* e) {
            e->bCancel = on;
            return true;
        }
    } canceller;
    list->GetEventSet()->subscribeEvent(EventLVSelChanging::EventID,
                                        Subscriber(&Canceller::Handle, &canceller));
    Click(20, RowY(5));
    EXPECT_EQ(list->GetSel(), 2);
    EXPECT_EQ(host->Count(EventLVSelChanged::EventID), 1);
    EXPECT_FALSE(list->GetItemPanel(5)->GetState() & WndState_Check);
    canceller.on = false;

    Key(VK_DOWN);
    EXPECT_EQ(list->GetSel(), 3);
    Key(VK_END);
    EXPECT_EQ(list->GetSel(), 999);
    EXPECT_EQ(list->GetFirstVisibleItem() + list->GetVisibleItemCount() - 1, 999);
    Key(VK_UP);
    EXPECT_EQ(list->GetSel(), 998);
    Key(VK_HOME);
    EXPECT_EQ(list->GetSel(), 0);
    EXPECT_EQ(list->GetScrollPos(TRUE), 0);
    Key(VK_UP);
    EXPECT_EQ(list->GetSel(), 0);
    // Selecting a row that does not show scrolls it into view.
    list->SetSel(500);
    list->EnsureVisible(500);
    EXPECT_TRUE(list->GetItemPanel(500));
    EXPECT_TRUE(list->GetItemPanel(500)->GetState() & WndState_Check);
}

TEST_F(Lists, ShrinkingDataKeepsSelectionAndPositionInRange) {
    ASSERT_TRUE(OpenList(10000));
    list->SetSel(9000);
    list->EnsureVisible(9000);
    adapter->count = 100;
    adapter->notifyDataSetChanged();
    EXPECT_EQ(list->GetSel(), -1);
    EXPECT_EQ(list->GetScrollPos(TRUE), list->GetScrollMaxPos(TRUE));
    EXPECT_EQ(list->GetFirstVisibleItem() + list->GetVisibleItemCount() - 1, 99);
    EXPECT_LE(list->GetPanelCount(), 10);

    list->SetSel(50);
    adapter->count = 80;
    adapter->notifyDataSetChanged();
    EXPECT_EQ(list->GetSel(), 50);
    adapter->count = 0;
    adapter->notifyDataSetChanged();
    EXPECT_EQ(list->GetSel(), -1);
    EXPECT_EQ(list->GetVisibleItemCount(), 0);
    EXPECT_FALSE(list->HasScrollBar(TRUE));
}

TEST_F(Lists, HeaderDragResizesColumnsAndHonoursCancel) {
    ASSERT_TRUE(OpenList(100));
    SHeaderCtrl* hdr = list->GetHeaderCtrl();
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->GetTotalWidth(), 300);
    EXPECT_EQ(hdr->GetItemData(1), 7);
    SItemPanel* row = list->GetItemPanel(0);
    EXPECT_EQ(row->FindChildByName(L"col2")->GetWindowRect(), CRect(100, 0, 180, 20));

    // The resize cursor over a column's right edge only.
    EXPECT_EQ(CursorAt(100, 10), IDC_SIZEWE);
    EXPECT_EQ(CursorAt(50, 10), IDC_ARROW);
    Down(100, 10);
    EXPECT_EQ(hdr->GetResizingItem(), 0);
    Move(130, 10, MK_LBUTTON);
    Up(130, 10);
    EXPECT_EQ(hdr->GetItemWidth(0), 130);
    EXPECT_GE(host->Count(EventHeaderItemChanging::EventID), 1);
    EXPECT_EQ(host->Count(EventHeaderItemChanged::EventID), 1);
    EXPECT_EQ(row->FindChildByName(L"col2")->GetWindowRect(), CRect(130, 0, 210, 20));
    EXPECT_EQ(row->GetWindowRect().Width(), 330);
    EXPECT_TRUE(list->HasScrollBar(FALSE));  // 330 columns in 304 px

    // A handler that cancels keeps the width (and the cells) as they were.
    struct Veto {
        bool Handle(EventHeaderItemChanging* e) {
            if (e->nWidth > 130) e->bCancel = TRUE;
            return true;
        }
    } veto;
    hdr->GetEventSet()->subscribeEvent(EventHeaderItemChanging::EventID, Subscriber(&Veto::Handle, &veto));
    Down(130, 10);
    Move(170, 10, MK_LBUTTON);
    Up(170, 10);
    EXPECT_EQ(hdr->GetItemWidth(0), 130);
    EXPECT_EQ(row->FindChildByName(L"col2")->GetWindowRect().left, 130);

    // A fixed header does not resize; the press on the edge is a click.
    hdr->SetFixWidth(TRUE);
    EXPECT_EQ(CursorAt(130, 10), IDC_ARROW);
    Down(130, 10);
    EXPECT_EQ(hdr->GetResizingItem(), -1);
    Move(100, 10, MK_LBUTTON);
    Up(100, 10);
    EXPECT_EQ(hdr->GetItemWidth(0), 130);
}

TEST_F(Lists, HeaderSwapsColumnsAndSortsThroughTheAdapter) {
    ASSERT_TRUE(OpenList(100));
    SHeaderCtrl* hdr = list->GetHeaderCtrl();
    // Column 0 dragged past the middle of column 1.
    Down(40, 10);
    Move(80, 10, MK_LBUTTON);
    Move(150, 10, MK_LBUTTON);
    Up(150, 10);
    EXPECT_EQ(host->Count(EventHeaderItemSwap::EventID), 1);
    EXPECT_EQ(hdr->GetOriItemIndex(0), 1);
    EXPECT_EQ(hdr->GetOriItemIndex(1), 0);
    EXPECT_EQ(hdr->GetItemRect(0), CRect(80, 0, 180, 24));
    SItemPanel* row = list->GetItemPanel(0);
    EXPECT_EQ(row->FindChildByName(L"col2")->GetWindowRect().left, 0);
    EXPECT_EQ(row->FindChildByName(L"col1")->GetWindowRect().left, 80);
    EXPECT_EQ(host->Count(EventHeaderClick::EventID), 0);

    // A click sorts by the column's display position and rebinds the rows.
    int binds = adapter->binds;
    Click(20, 10);
    EXPECT_EQ(host->Count(EventHeaderClick::EventID), 1);
    EXPECT_EQ(adapter->sortedColumn, 0);
    EXPECT_EQ(hdr->GetItemSort(1), ST_UP);
    EXPECT_EQ(hdr->GetItemSort(0), ST_NULL);
    EXPECT_GT(adapter->binds, binds);
}

TEST_F(Lists, RowWindowEventsReachTheAdapterThenTheHost) {
    ASSERT_TRUE(OpenList(100));
    CRect open = list->GetItemPanel(3)->FindChildByName(L"col3")->GetWindowRect();
    CRect row = list->OnItemGetRect(3);
    CPoint pt(row.left + open.CenterPoint().x, row.top + open.CenterPoint().y);
    Click(pt.x, pt.y);
    ASSERT_EQ(adapter->opened.size(), 1u);
    EXPECT_EQ(adapter->opened[0], 3);
    EXPECT_EQ(list->GetSel(), 3);  // the press selected the row
    // Left unhandled, the click goes on to the host wrapped.
    EXPECT_EQ(host->CountOfPanel(EventCmd::EventID), 1);
    // The panel's click event was handled by the view (the selection).
    EXPECT_EQ(host->CountOfPanel(EventItemPanelClick::EventID), 0);

    adapter->handleOpen = true;
    Click(pt.x, pt.y);
    EXPECT_EQ(adapter->opened.size(), 2u);
    EXPECT_EQ(host->CountOfPanel(EventCmd::EventID), 1);  // handled: it stops there

    // The tip of a row's window, over it, in the host's coordinates.
    SWindow* name = list->GetItemPanel(3)->FindChildByName(L"col1");
    name->SetToolTipText(L"row three");
    CPoint over(row.left + 10, row.top + 5);
    Move(over.x, over.y);
    SwndToolTipInfo info;
    ASSERT_TRUE(list->OnUpdateToolTip(over, info));
    EXPECT_EQ(info.strTip, L"row three");
    EXPECT_EQ(info.swnd, name);
    EXPECT_EQ(info.rcTarget, CRect(row.left, row.top, row.left + 100, row.bottom));
    EXPECT_EQ(info.dwCookie, 3u);
}

TEST_F(Lists, MeasuredRowsFollowWhatTheAdapterAsks) {
    ASSERT_TRUE(Open(L"LAYOUT:XML_LIST"));
    ASSERT_TRUE(host->GetRoot()->CreateChildren(
        L"<mclistview name='flex' pos='0,0,-0,-0'><header><items><item width='300'>A</item></items></header>"
        L"<template defHeight='30'><text name='col1'/></template></mclistview>"));
    host->UpdateWindow();
    auto* flex = Find<SMCListView>(L"flex");
    ASSERT_TRUE(flex);
    struct CTall : CRowsAdapter {
        CTall() : CRowsAdapter(200) {}
        void getView(int, SItemPanel* p, pugi::xml_node tpl) override {
            if (!p->GetChildrenCount()) p->InitFromXml(tpl);
        }
        CSize getViewDesiredSize(int position, SItemPanel*, const CRect& rc) override {
            return CSize(rc.Width(), 20 + (position % 3) * 10);
        }
    };
    auto* a = new CTall;
    ASSERT_TRUE(flex->SetAdapter(a));
    a->Release();
    IListViewItemLocator* loc = flex->GetItemLocator();
    ASSERT_FALSE(loc->IsFixHeight());
    // The rows that showed were measured: 20, 30, 40, 20, 30, 40, ...
    EXPECT_EQ(loc->GetItemHeight(0), 20);
    EXPECT_EQ(loc->GetItemHeight(2), 40);
    EXPECT_EQ(loc->Item2Position(3), 90);
    EXPECT_EQ(flex->OnItemGetRect(4).top, 110);
    // Rows further down keep the default until they show.
    EXPECT_EQ(loc->GetItemHeight(150), 30);
    // At the end the last rows are measured; a second step settles the
    // range on their heights.
    flex->OnScroll(TRUE, SB_BOTTOM, 0);
    flex->OnScroll(TRUE, SB_BOTTOM, 0);
    EXPECT_EQ(loc->GetItemHeight(199), 20 + (199 % 3) * 10);
    EXPECT_EQ(flex->OnItemGetRect(199).bottom, flex->GetClientRect().bottom);
}

TEST_F(Lists, RendersRowsHeaderAndSelection) {
    for (int scale : {100, 150}) {
        ASSERT_TRUE(OpenList(50, scale));
        list->SetSel(1);
        host->UpdateWindow();
        Save("views_list_" + std::to_string(scale) + ".png");
        CRect r1 = list->OnItemGetRect(1);
        // The selected row's background, away from its text.
        EXPECT_EQ(RT()->GetPixel(r1.left + 95 * scale / 100, r1.top + 2), RGB(0x30, 0x60, 0xc0)) << scale;
        CRect r0 = list->OnItemGetRect(0);
        EXPECT_EQ(RT()->GetPixel(r0.left + 95 * scale / 100, r0.top + 2), RGB(255, 255, 255)) << scale;
        // Text ink in the first row's first cell and in the header.
        bool ink = false, hdrInk = false;
        for (int y = r0.top; y < r0.bottom; ++y)
            for (int x = r0.left; x < r0.left + 60 * scale / 100; ++x)
                ink |= GetRValue(RT()->GetPixel(x, y)) < 100;
        for (int y = 0; y < 24 * scale / 100; ++y)
            for (int x = 0; x < 60 * scale / 100; ++x) hdrInk |= GetRValue(RT()->GetPixel(x, y)) < 100;
        EXPECT_TRUE(ink) << scale;
        EXPECT_TRUE(hdrInk) << scale;
        EXPECT_EQ(r0.Height(), 20 * scale / 100);
        EXPECT_EQ(list->GetHeaderCtrl()->GetTotalWidth(), 300 * scale / 100);
    }
}
